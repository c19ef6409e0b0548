/*
 * Locates the application's resources folder and reads facts from its Info.plist. resourcePath is
 * worked out at each call from the environment or the executable's folder. path joins a resource
 * name onto that folder and returns the result only when it exists. Every Info.plist lookup goes
 * through one cached dictionary, tied to the folder it was read from.
 */
#include "Platform/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include "Platform/PropertyList.h"

namespace {

QString executableFolder() {
  if (QCoreApplication::instance()) {
    return QCoreApplication::applicationDirPath();
  }
  // applicationDirPath needs the application object, so before it exists the folder comes from
  // /proc/self/exe, which resolves only where procfs provides it.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// Info.plist is read once per resources folder; a test that switches folders gets the other file's facts.
QVariantMap cachedInfo(const QString& resourcePath) {
  static QMutex mutex;
  static QString cachedPath;
  static QVariantMap cached;
  static bool loaded = false;
  QMutexLocker lock(&mutex);
  // The file is read again only when the folder changes, so edits to Info.plist in the same folder
  // go unseen; the mutex keeps concurrent first calls from reading at once.
  if (!loaded || cachedPath != resourcePath) {
    cached = PropertyList::readDictionary(resourcePath + "/Info.plist");
    cachedPath = resourcePath;
    loaded = true;
  }
  // A copy is returned, so callers cannot alter the cached dictionary.
  return cached;
}

}  // namespace

const Bundle& Bundle::main() {
  static const Bundle bundle;
  return bundle;
}

QString Bundle::resourcePath() const {
  // A non-empty value wins even when no such folder exists; an empty one counts as unset.
  const QByteArray overridden = qgetenv("QUILLON_RESOURCES");
  if (!overridden.isEmpty()) {
    return QString::fromLocal8Bit(overridden);
  }
  const QString beside = executableFolder() + "/Resources";
  if (QFileInfo(beside).isDir()) {
    return beside;
  }
  // An executable in /usr/bin gives /usr/share/quillon/Resources once cleanPath removes the "..".
  return QDir::cleanPath(executableFolder() + "/../share/quillon/Resources");
}

QString Bundle::path(const QString& name, const QString& type) const {
  if (name.isEmpty()) {
    return {};
  }
  QString fileName = name;
  if (!type.isEmpty()) {
    fileName += "." + type;
  }
  // A name is a resource name, never a path: "../x" must not leave the resources folder.
  if (fileName.contains('/') || fileName == "." || fileName == "..") {
    return {};
  }
  const QString candidate = resourcePath() + "/" + fileName;
  // Only existence is checked, so folders pass as well as files.
  return QFileInfo::exists(candidate) ? candidate : QString();
}

QString Bundle::privateFrameworksPath() const {
  const QString folder = executableFolder() + "/Frameworks";
  return QFileInfo(folder).isDir() ? folder : QString();
}

QVariantMap Bundle::infoDictionary() const {
  return cachedInfo(resourcePath());
}

QVariant Bundle::object(const QString& infoKey) const {
  return infoDictionary().value(infoKey);
}

QString Bundle::bundleIdentifier() const {
  const QVariant v = object(QStringLiteral("CFBundleIdentifier"));
  // A value that is not a string reads as empty, just like an absent one.
  return PropertyList::isString(v) ? v.toString() : QString();
}

QString Bundle::shortVersion() const {
  const QVariant v = object(QStringLiteral("CFBundleShortVersionString"));
  return PropertyList::isString(v) ? v.toString() : QString();
}
