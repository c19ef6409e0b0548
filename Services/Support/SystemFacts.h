#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

// Facts about this program and the machine that go with usage events and feedback. A fact that cannot be
// read is "Unkown", spelled as the backend's reports have always spelled it so that they group together.
class SystemFacts {
 public:
  static QString unknown();

  // The Info.plist value of key when it is text, otherwise unknown().
  static QString bundleText(const QString& key);

  // "Linux": the backend tells systems apart by this text.
  static QString operatingSystemName();

  // The model name the firmware reports (DMI product name), trimmed; unknown() when unreadable or empty.
  static QString deviceModel(
      const QString& productNamePath = QStringLiteral("/sys/class/dmi/id/product_name"));

  // Major, minor and patch of the distribution release: os-release's VERSION_ID with missing numbers taken
  // as 0 ("12" is 12.0.0, "22.04" is 22.4.0). None when the file or the field is missing or not numeric.
  static std::optional<std::array<int, 3>> osVersion();
  static std::optional<std::array<int, 3>> osVersion(const QByteArray& osRelease);

  // "12.0.0", or unknown().
  static QString osVersionText(const std::optional<std::array<int, 3>>& version = osVersion());
  // "OperatingSystemVersion(majorVersion: 12, minorVersion: 0, patchVersion: 0)", or unknown(): the shape
  // the backend has always received in "osVersion".
  static QString osVersionRecordText(const std::optional<std::array<int, 3>>& version = osVersion());

  // The system time zone's IANA name ("Europe/Berlin"), or unknown().
  static QString timeZoneIdentifier();
};
