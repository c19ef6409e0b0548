#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QVariantMap>
#include <cstdlib>

#include "Platform/PropertyList.h"
#include "support/TestEnvironment.h"

// A resources folder of its own for one test, with an Info.plist of the given entries; the bundle reads it
// while the object lives. Every object gets a new folder, since the bundle keeps one Info.plist per folder.
class ScopedResources {
 public:
  explicit ScopedResources(const QVariantMap& info = defaultInfo()) {
    static int counter = 0;
    path_ = TestEnvironment::makeFolder(QStringLiteral("resources-%1").arg(++counter));
    const char* previous = std::getenv("QUILLON_RESOURCES");
    previous_ = previous ? QByteArray(previous) : QByteArray();
    if (!info.isEmpty()) PropertyList::write(info, path_ + "/Info.plist");
    qputenv("QUILLON_RESOURCES", path_.toLocal8Bit());
  }
  ~ScopedResources() { qputenv("QUILLON_RESOURCES", previous_); }
  ScopedResources(const ScopedResources&) = delete;
  ScopedResources& operator=(const ScopedResources&) = delete;

  static QVariantMap defaultInfo() {
    return {{"CFBundleIdentifier", "org.quillon.Quillon"}, {"File Name", "Fixture"}};
  }

  QString path() const { return path_; }

  bool write(const QString& relative, const QByteArray& bytes) const {
    return TestEnvironment::writeFile(path_ + "/" + relative, bytes);
  }

  // The style list "FixtureUI.plist" from the members of a root dictionary, written as XML.
  bool writeStyleList(const QByteArray& dictionaryBody) const {
    return write("FixtureUI.plist",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                 "<plist version=\"1.0\"><dict>\n" +
                     dictionaryBody + "\n</dict></plist>\n");
  }

 private:
  QString path_;
  QByteArray previous_;
};
