#pragma once

#include <QString>
#include <QVariantMap>

#include "Services/Support/NetworkUtil.h"

// The fields the feedback screen sends through NetworkUtil: what the user wrote, optionally the log, and
// the facts about this program and system that the maker reads replies against.
class FeedbackForm {
 public:
  // "email", "content", "event" ("feedback"), "version", "os" ("Linux"), "os_version" ("12.0.0") and
  // "product" as texts; "file" as the bytes of the file at attachPath when attachPath is not empty and
  // the file can be read (an unreadable file leaves only that field out).
  static QVariantMap fields(const QString& email, const QString& content, const QString& attachPath = {});

  // The reply's "error" when the setting "feedback_local_link" is empty: this copy has nowhere to send to.
  static constexpr const char* notSetUp = "Feedback address not set";

  // Returns at once. Off the main thread, collects fields() (reading the log there) and posts them to the
  // setting "feedback_local_link"; completion gets NetworkUtil's reply map on the main thread. With no
  // address nothing is sent, and the reply is {"error": notSetUp}.
  static void send(const QString& email, const QString& content, const QString& attachPath,
                   NetworkUtil::Completion completion);
};
