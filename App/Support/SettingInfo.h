#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// Product texts, links and lists from the bundle's "Setting.plist". Read afresh at every access: the file is
// small and the lookups happen while screens set up their texts, never in loops over data.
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
