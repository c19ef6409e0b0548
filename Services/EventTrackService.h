#pragma once

#include <QString>

#include "Services/ParseUnit.h"

// The one way the program reports what the user does: each event becomes a "ZelEvent" record with the
// machine facts (see ParseUnit). Returns at once from any thread; a failed save is logged, never reported.
class EventTrackService {
 public:
  // Senders leave empty what they do not use. flag adds "clickConvertId" for the conversion and merge
  // events only (see countsFlag).
  static void logCustomEvent(const QString& eventName, const QString& eventInfo = {},
                             const QString& eventInfo1 = {}, const QString& eventInfo2 = {},
                             const QString& eventInfo3 = {}, const QString& eventInfo4 = {},
                             const QString& eventInfo5 = {}, const QString& eventInfo6 = {},
                             const QString& eventInfo7 = {}, const QString& eventInfo8 = {},
                             const QString& output = {}, const QString& text = {}, bool flag = false);
  // A record with the single field "eventType".
  static void logCustomEventType(const QString& eventType);

  // The fields logCustomEvent sends: "event", "eventInfo", "eventInfo1" … "eventInfo8", "output",
  // "eventTime" (UTC, "2024-05-01 12:00:00 +0000"), "text", and "clickConvertId" when it applies.
  static ParseUnit::Fields customEventFields(const QString& eventName, const QString& eventInfo,
                                             const QString& eventInfo1, const QString& eventInfo2,
                                             const QString& eventInfo3, const QString& eventInfo4,
                                             const QString& eventInfo5, const QString& eventInfo6,
                                             const QString& eventInfo7, const QString& eventInfo8,
                                             const QString& output, const QString& text, bool flag);

  // The nine conversion and merge events for which the flag counts.
  static bool countsFlag(const QString& eventName);

  static constexpr const char* kClassName = "ZelEvent";
};
