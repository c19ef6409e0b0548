#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// A ".strings" table: `"key" = "value";` entries, the short form `"key";` (value = key), `//` and `/* */`
// comments, escapes \" \\ \n \t \r \Uxxxx (UTF-16 units, surrogate pairs joined). UTF-8, or UTF-16 with a
// BOM.
class StringTable {
 public:
  StringTable() = default;

  // A malformed table gives nothing and, in error, "line N: <what>".
  static std::optional<StringTable> parse(const QByteArray& bytes, QString* error = nullptr);
  static std::optional<StringTable> load(const QString& path, QString* error = nullptr);

  std::optional<QString> find(const QString& key) const;
  // The text of key, or key itself when the table lacks it.
  QString value(const QString& key) const;
  bool contains(const QString& key) const { return entries_.contains(key); }
  QStringList keys() const { return entries_.keys(); }
  int size() const { return static_cast<int>(entries_.size()); }
  // Each entry whose key an earlier entry already gave, as "key (line N)", in the order of the text. The
  // later entry wins, so an edit of the earlier one changes nothing on screen.
  QStringList repeatedKeys() const { return repeated_; }

 private:
  QHash<QString, QString> entries_;
  QStringList repeated_;
};
