#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

#include "Platform/PropertyList.h"
#include "support/TestEnvironment.h"

// A resources folder of its own with a small style list, read by the toolkit while the object lives.
// Every object gets a new folder, since the bundle keeps one Info.plist per folder.
class StyleListFixture {
 public:
  explicit StyleListFixture(const QByteArray& entries) {
    static int counter = 0;
    path_ = TestEnvironment::makeFolder(QStringLiteral("widget-resources-%1").arg(++counter));
    previous_ = qgetenv("QUILLON_RESOURCES");
    PropertyList::write(QVariantMap{{"CFBundleIdentifier", "org.quillon.Quillon"}, {"File Name", "Fixture"}},
                        path_ + "/Info.plist");
    TestEnvironment::writeFile(path_ + "/FixtureUI.plist",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                               "<plist version=\"1.0\"><dict>\n" +
                                   entries + "\n</dict></plist>\n");
    qputenv("QUILLON_RESOURCES", path_.toLocal8Bit());
  }
  ~StyleListFixture() { qputenv("QUILLON_RESOURCES", previous_); }
  StyleListFixture(const StyleListFixture&) = delete;
  StyleListFixture& operator=(const StyleListFixture&) = delete;

  // One colour entry by hex text, opaque.
  static QByteArray hexColor(const char* key, const char* hex) {
    return QByteArray("<key>") + key + "</key><dict><key>colorHex</key><string>" + hex +
           "</string><key>alpha</key><real>1</real></dict>\n";
  }

 private:
  QString path_;
  QByteArray previous_;
};
