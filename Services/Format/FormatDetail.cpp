/*
 * Converts one output format to and from the seven-key dictionary of the recent-format list, and
 * builds the fallback format and the label the format buttons show.
 */
#include "Services/Format/FormatDetail.h"

#include "Platform/PropertyList.h"

FormatDetail FormatDetail::builtInDefault() {
  // Width and height -1 keep the source's frame size.
  return FormatDetail{QStringLiteral("MP4"), QStringLiteral("Same as source"), -1, -1, 86018, 27,
                      QStringLiteral(".mp4")};
}

std::optional<FormatDetail> FormatDetail::fromDictionary(const QVariantMap& dictionary) {
  const QVariant categoryName = dictionary.value(QStringLiteral("categoryName"));
  const QVariant title = dictionary.value(QStringLiteral("title"));
  const QVariant width = dictionary.value(QStringLiteral("width"));
  const QVariant height = dictionary.value(QStringLiteral("height"));
  const QVariant audioID = dictionary.value(QStringLiteral("audioID"));
  const QVariant videoID = dictionary.value(QStringLiteral("videoID"));
  const QVariant suffix = dictionary.value(QStringLiteral("suffix"));
  using namespace PropertyList;
  // All seven keys are checked before any is read, so one wrong type gives no format at all rather
  // than one with defaults.
  if (!isString(categoryName) || !isString(title) || !isString(suffix) || !isInteger(width) ||
      !isInteger(height) || !isInteger(audioID) || !isInteger(videoID)) {
    return std::nullopt;
  }
  return FormatDetail{categoryName.toString(), title.toString(),     width.toLongLong(), height.toLongLong(),
                      audioID.toLongLong(),    videoID.toLongLong(), suffix.toString()};
}

QVariantMap FormatDetail::toDictionary() const {
  // The same seven keys fromDictionary reads, with the numbers stored as 64-bit integers.
  return {
      {QStringLiteral("categoryName"), categoryName},
      {QStringLiteral("title"), title},
      {QStringLiteral("width"), QVariant::fromValue<qint64>(width)},
      {QStringLiteral("height"), QVariant::fromValue<qint64>(height)},
      {QStringLiteral("audioID"), QVariant::fromValue<qint64>(audioID)},
      {QStringLiteral("videoID"), QVariant::fromValue<qint64>(videoID)},
      {QStringLiteral("suffix"), suffix},
  };
}

QString FormatDetail::displayName() const {
  // For example, categoryName "MP4" and title "Same as source" give "MP4 Same as source".
  return categoryName + QLatin1Char(' ') + title;
}
