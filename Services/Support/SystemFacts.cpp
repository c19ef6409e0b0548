/*
 * Gathers the facts reports carry from the bundle, files under /sys, os-release and the system
 * time zone, turning each unreadable or empty fact into unknown(). The os-release reading comes in
 * two overloads, one that finds the file and one that parses given text, and the two text
 * formatters take the parser's optional result.
 */
#include "Services/Support/SystemFacts.h"

#include <QFile>
#include <QList>
#include <QTimeZone>

#include "Platform/Bundle.h"

namespace {

QByteArray readSmallFile(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as empty, which every caller takes as missing; at most 64
  // KiB is read.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.read(64 * 1024);
}

// The value of one os-release assignment, without its quotes (the format allows both kinds, or none).
std::optional<QByteArray> osReleaseValue(const QByteArray& osRelease, const QByteArray& key) {
  // The '=' in the prefix keeps a longer key such as VERSION_ID_X from matching, and the first
  // matching line wins.
  const QByteArray prefix = key + '=';
  for (const QByteArray& rawLine : osRelease.split('\n')) {
    const QByteArray line = rawLine.trimmed();
    if (!line.startsWith(prefix)) continue;
    QByteArray value = line.mid(prefix.size());
    // Quotes go only when the same mark closes the value, so 22.04 in double quotes becomes 22.04,
    // while a value that is one quote character stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

QString SystemFacts::unknown() {
  return QStringLiteral("Unkown");
}

QString SystemFacts::bundleText(const QString& key) {
  const QVariant value = Bundle::main().object(key);
  // A missing key gives an invalid QVariant, which fails this check too.
  if (value.typeId() != QMetaType::QString) return unknown();
  return value.toString();
}

QString SystemFacts::operatingSystemName() {
  return QStringLiteral("Linux");
}

QString SystemFacts::deviceModel(const QString& productNamePath) {
  const QString model = QString::fromUtf8(readSmallFile(productNamePath)).trimmed();
  return model.isEmpty() ? unknown() : model;
}

std::optional<std::array<int, 3>> SystemFacts::osVersion() {
  // The file's two standard places, the first one winning.
  QByteArray osRelease = readSmallFile(QStringLiteral("/etc/os-release"));
  if (osRelease.isEmpty()) osRelease = readSmallFile(QStringLiteral("/usr/lib/os-release"));
  return osVersion(osRelease);
}

std::optional<std::array<int, 3>> SystemFacts::osVersion(const QByteArray& osRelease) {
  const std::optional<QByteArray> versionId = osReleaseValue(osRelease, "VERSION_ID");
  if (!versionId || versionId->isEmpty()) return std::nullopt;
  std::array<int, 3> numbers{0, 0, 0};
  // "22.04" splits into 22 and "04", which reads as 4, giving 22.4.0; parts past the third are
  // ignored, and an empty part, as at the end of "12.", fails toInt and voids the whole version.
  const QList<QByteArray> parts = versionId->split('.');
  for (qsizetype i = 0; i < parts.size() && i < 3; ++i) {
    bool ok = false;
    const int number = parts[i].toInt(&ok);
    if (!ok || number < 0) return std::nullopt;
    numbers[static_cast<size_t>(i)] = number;
  }
  return numbers;
}

QString SystemFacts::osVersionText(const std::optional<std::array<int, 3>>& version) {
  if (!version) return unknown();
  return QStringLiteral("%1.%2.%3").arg((*version)[0]).arg((*version)[1]).arg((*version)[2]);
}

QString SystemFacts::osVersionRecordText(const std::optional<std::array<int, 3>>& version) {
  if (!version) return unknown();
  return QStringLiteral("OperatingSystemVersion(majorVersion: %1, minorVersion: %2, patchVersion: %3)")
      .arg((*version)[0])
      .arg((*version)[1])
      .arg((*version)[2]);
}

QString SystemFacts::timeZoneIdentifier() {
  const QByteArray id = QTimeZone::systemTimeZoneId();
  return id.isEmpty() ? unknown() : QString::fromUtf8(id);
}
