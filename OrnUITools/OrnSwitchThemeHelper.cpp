/*
 * Stores the user's theme choice as an integer in a defaults suite named from the host bundle, and
 * posts a notification when asked to change it. The key is derived once under a mutex and may be
 * replaced. Every read goes through integerValue, which accepts numbers, booleans and numeric text
 * alike.
 */
#include "OrnUITools/OrnSwitchThemeHelper.h"

#include <QMutex>
#include <QVariant>
#include <cmath>
#include <optional>

#include "Platform/Bundle.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"
#include "Platform/UserDefaults.h"

namespace {

QMutex& keyMutex() {
  static QMutex mutex;
  return mutex;
}

std::optional<QString>& themeKey() {
  static std::optional<QString> key;
  return key;
}

// Only its address matters; writable, so no linker folds it with another constant.
char kSenderToken = 0;

UserDefaults& store() {
  return UserDefaults::suite(OrnSwitchThemeHelper::identifier());
}

// The integer under key, 0 when absent. Numbers and numeric text count: the defaults file keeps text.
long long integerValue(const UserDefaults& defaults, const QString& key) {
  const QVariant v = defaults.object(key);
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
      return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      // Doubles truncate toward zero: 2.9 reads as 2 (Dark) and -0.5 as 0; not-a-number and
      // infinities read as 0 (Automatic).
      return std::isfinite(d) ? static_cast<long long>(d) : 0;
    }
    case QMetaType::QString: {
      bool ok = false;
      // Text tries an integer first, then a decimal: " 2 " gives 2, "1.5" gives 1, and "dark"
      // gives 0.
      const long long n = v.toString().trimmed().toLongLong(&ok);
      if (ok) return n;
      const double d = v.toString().trimmed().toDouble(&ok);
      return ok && std::isfinite(d) ? static_cast<long long>(d) : 0;
    }
    default:
      return 0;
  }
}

}  // namespace

QString OrnSwitchThemeHelper::identifier() {
  const QVariant host = Bundle::main().object(QStringLiteral("Host Bundle Identifier"));
  if (PropertyList::isString(host)) {
    return host.toString() + QStringLiteral(".UserDefaults");
  }
  return QStringLiteral("OrnSwitchThemeHelperIdentifier");
}

QString OrnSwitchThemeHelper::userThemeKey() {
  QMutexLocker lock(&keyMutex());
  if (!themeKey()) themeKey() = identifier() + QStringLiteral(".SwitchThemeService");
  return *themeKey();
}

void OrnSwitchThemeHelper::setUserThemeKey(const QString& key) {
  QMutexLocker lock(&keyMutex());
  themeKey() = key;
}

void OrnSwitchThemeHelper::initUserTheme() {
  UserDefaults& defaults = store();
  const QString key = userThemeKey();
  // Writing the value back turns whatever form was stored (text "2", a double) into a plain
  // integer, and creates the key with 0 on a first start.
  defaults.set(key, integerValue(defaults, key));
  defaults.synchronize();
}

OrnSwitchThemeHelper::CurrentTheme OrnSwitchThemeHelper::getCurrentTheme() {
  const long long value = integerValue(store(), userThemeKey());
  // Example: a stored 5 gives {5, Light}; the raw value stays for callers that tell it apart from
  // a real 1.
  return {value, ornThemeSetting(value).value_or(OrnThemeSetting::Light)};
}

void OrnSwitchThemeHelper::setUserTheme(long long value) {
  UserDefaults& defaults = store();
  const QString key = userThemeKey();
  // The comparison goes through integerValue, so a stored text "2" equals 2 and causes no write or
  // synchronize.
  if (integerValue(defaults, key) == value) return;
  defaults.set(key, value);
  defaults.synchronize();
}

void OrnSwitchThemeHelper::changeTheme(long long theme) {
  setUserTheme(theme);
  NotificationCenter::defaultCenter().post(QStringLiteral("OrnSwitchThemeNotification"),
                                           notificationSender());
}

const void* OrnSwitchThemeHelper::notificationSender() {
  return &kSenderToken;
}

void OrnSwitchThemeHelper::resetForTesting() {
  QMutexLocker lock(&keyMutex());
  themeKey().reset();
}
