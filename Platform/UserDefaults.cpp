#include "Platform/UserDefaults.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"

struct UserDefaults::Impl {
  mutable QMutex mutex;
  std::unique_ptr<QSettings> settings;
  QString path;
};

namespace {

QString bundleId() {
  const QString id = Bundle::main().bundleIdentifier();
  return id.isEmpty() ? QStringLiteral("org.quillon.Quillon") : id;
}

QString folder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/" + bundleId();
}

// Suite names become file names; anything that could leave the folder is replaced.
QString safeFileName(QString name) {
  for (QChar& c : name) {
    if (c == '/' || c == '\\' || c.unicode() < 0x20) c = '_';
  }
  if (name.startsWith('.')) name.prepend('_');
  return name;
}

}  // namespace

UserDefaults::UserDefaults(const QString& filePath) : impl_(std::make_unique<Impl>()) {
  impl_->path = filePath;
  QDir().mkpath(QFileInfo(filePath).absolutePath());
  impl_->settings = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard() {
  // Made on first use, after the environment (XDG_CONFIG_HOME) is in place; kept for the life of the process.
  static UserDefaults* instance = new UserDefaults(folder() + "/" + bundleId() + ".ini");
  return *instance;
}

UserDefaults& UserDefaults::suite(const QString& suiteName) {
  if (suiteName.isEmpty() || suiteName == bundleId()) {
    return standard();
  }
  static QMutex mutex;
  static QHash<QString, UserDefaults*> suites;  // kept for the life of the process
  QMutexLocker lock(&mutex);
  const QString path = folder() + "/" + safeFileName(suiteName) + ".ini";
  auto it = suites.find(path);
  if (it == suites.end()) {
    it = suites.insert(path, new UserDefaults(path));
  }
  return **it;
}

QVariant UserDefaults::object(const QString& key) const {
  QMutexLocker lock(&impl_->mutex);
  return impl_->settings->value(key);
}

std::optional<QString> UserDefaults::string(const QString& key) const {
  const QVariant v = object(key);
  if (v.typeId() != QMetaType::QString) {
    return std::nullopt;
  }
  return v.toString();
}

bool UserDefaults::contains(const QString& key) const {
  QMutexLocker lock(&impl_->mutex);
  return impl_->settings->contains(key);
}

void UserDefaults::set(const QString& key, const QVariant& value) {
  QMutexLocker lock(&impl_->mutex);
  impl_->settings->setValue(key, value);
}

void UserDefaults::remove(const QString& key) {
  QMutexLocker lock(&impl_->mutex);
  impl_->settings->remove(key);
}

void UserDefaults::synchronize() {
  QMutexLocker lock(&impl_->mutex);
  impl_->settings->sync();
}

void UserDefaults::synchronizeInBackground() {
  // A settings object of its own: Qt lets distinct objects on one file work in different threads, and the
  // values this object holds unwritten live in the file's shared cache, which that object writes. The
  // default queue's threads are waited for when the application object ends, so a write under way is
  // finished before the process exits.
  Dispatch::global(Dispatch::QoS::Default).async([path = impl_->path] {
    QSettings(path, QSettings::IniFormat).sync();
  });
}

QString UserDefaults::filePath() const {
  return impl_->path;
}
