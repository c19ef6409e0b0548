/*
 * Sends tracked events to ParseUnit: both public calls hand a set of named string fields to
 * ParseUnit::save under the class's name, and act on the result only by logging a failure, so no
 * caller learns whether the save worked. customEventFields builds the whole record for
 * logCustomEvent, and countsFlag decides whether that record also carries a clickConvertId.
 */
#include "Services/EventTrackService.h"

#include <QDateTime>

#include "Services/LogAt.h"
#include "Services/Support/DateStamp.h"

// The save's callback holds no caller state; on failure it logs the error text, or an empty text
// when none came back.
void EventTrackService::logCustomEvent(const QString& eventName, const QString& eventInfo,
                                       const QString& eventInfo1, const QString& eventInfo2,
                                       const QString& eventInfo3, const QString& eventInfo4,
                                       const QString& eventInfo5, const QString& eventInfo6,
                                       const QString& eventInfo7, const QString& eventInfo8,
                                       const QString& output, const QString& text, bool flag) {
  ParseUnit::save(
      QString::fromLatin1(kClassName),
      customEventFields(eventName, eventInfo, eventInfo1, eventInfo2, eventInfo3, eventInfo4, eventInfo5,
                        eventInfo6, eventInfo7, eventInfo8, output, text, flag),
      [](bool success, const std::optional<QString>& error) {
        if (success) return;
        LOG_ERROR_AT(
            "logCustomEvent(eventName:eventInfo:eventInfo1:eventInfo2:eventInfo3:eventInfo4:eventInfo5:"
            "eventInfo6:eventInfo7:eventInfo8:output:text:flag:)",
            error.value_or(QString()));
      });
}

void EventTrackService::logCustomEventType(const QString& eventType) {
  ParseUnit::save(QString::fromLatin1(kClassName), {{QStringLiteral("eventType"), eventType}},
                  [](bool success, const std::optional<QString>& error) {
                    if (!success) LOG_ERROR_AT("logCustomEventType(eventType:)", error.value_or(QString()));
                  });
}

// Building the record apart from the save lets it be made without sending it. Every field is
// present, empty strings included, and the event name goes under the key "event", not "eventName".
ParseUnit::Fields EventTrackService::customEventFields(const QString& eventName, const QString& eventInfo,
                                                       const QString& eventInfo1, const QString& eventInfo2,
                                                       const QString& eventInfo3, const QString& eventInfo4,
                                                       const QString& eventInfo5, const QString& eventInfo6,
                                                       const QString& eventInfo7, const QString& eventInfo8,
                                                       const QString& output, const QString& text,
                                                       bool flag) {
  // eventTime is the current UTC time; the pattern quotes "+0000", so that suffix is literal text
  // and never the local offset.
  ParseUnit::Fields fields{
      {QStringLiteral("event"), eventName},
      {QStringLiteral("eventInfo"), eventInfo},
      {QStringLiteral("eventInfo1"), eventInfo1},
      {QStringLiteral("eventInfo2"), eventInfo2},
      {QStringLiteral("eventInfo3"), eventInfo3},
      {QStringLiteral("eventInfo4"), eventInfo4},
      {QStringLiteral("eventInfo5"), eventInfo5},
      {QStringLiteral("eventInfo6"), eventInfo6},
      {QStringLiteral("eventInfo7"), eventInfo7},
      {QStringLiteral("eventInfo8"), eventInfo8},
      {QStringLiteral("output"), output},
      {QStringLiteral("eventTime"),
       QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss '+0000'"))},
      {QStringLiteral("text"), text},
  };
  // clickConvertId is added only when flag is set and the name is one of countsFlag's conversion
  // or merge events; with flag set for any other name, the record has no such field.
  if (flag && countsFlag(eventName)) fields.insert(QStringLiteral("clickConvertId"), DateStamp::milliStamp());
  return fields;
}

// Matching is exact and case-sensitive (QStringList::contains by default), so "clickConvert" does
// not count; the list is built once, on the first call.
bool EventTrackService::countsFlag(const QString& eventName) {
  static const QStringList kNames{QStringLiteral("ClickConvert"),    QStringLiteral("StartConvert"),
                                  QStringLiteral("ConvertSuccess"),  QStringLiteral("ConvertFailed"),
                                  QStringLiteral("CancelConvert"),   QStringLiteral("DeleteConvert"),
                                  QStringLiteral("MergeVideo"),      QStringLiteral("MergeVideoSuccess"),
                                  QStringLiteral("MergeVideoFailed")};
  return kNames.contains(eventName);
}
