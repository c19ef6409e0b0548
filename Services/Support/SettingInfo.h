#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Product texts, links and lists from the bundle's "Setting.plist". Every access looks at the file, so an
// edit is seen by the next lookup; the file is read and parsed again only when it changed, since rows look
// texts up at every progress line.
class SettingInfo {
 public:
  // Every entry whose value is text.
  static QHash<QString, QString> stringSettings();
  // Every entry whose value is a list, keeping only its text elements, in order.
  static QHash<QString, QStringList> arraySettings();

  // The text of key, or key itself when absent.
  static QString value(const QString& key);
  // The list of key, or a one-element list holding key when absent.
  static QStringList arrayValue(const QString& key);
};
