#pragma once

#include <QString>
#include <vector>

// A text for the screen that can be said again when the user picks another language: a key of the string
// tables, or a text that reads the same in every language (words from outside, the fixed English texts), with
// the values that fill its %1, %2, … (texts of the same kind, so that a word of ours inside another text
// follows the language too). Whoever shows it keeps it, not the words it made, and asks for its words again
// after a language switch. Any thread.
class LocalizedText {
 public:
  LocalizedText() = default;

  // The text of key in the language in force.
  static LocalizedText localized(const QString& key, std::vector<LocalizedText> values = {});
  // The text as written, in every language.
  static LocalizedText asWritten(const QString& text, std::vector<LocalizedText> values = {});

  // The words in the language in force, each %1 … %9 replaced by its value's words (a value's own "%1"
  // stays as it is). A marker without a value stays as written.
  QString text() const;

  bool isEmpty() const { return pattern_.isEmpty(); }
  bool isLocalized() const { return localized_; }
  bool operator==(const LocalizedText& other) const = default;

 private:
  LocalizedText(QString pattern, bool localized, std::vector<LocalizedText> values);

  QString pattern_;  // the key, or the text as written
  bool localized_ = false;
  std::vector<LocalizedText> values_;
};
