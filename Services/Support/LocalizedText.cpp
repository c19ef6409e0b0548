#include "Services/Support/LocalizedText.h"

#include "Services/Support/SwitchLanguageUtil.h"

LocalizedText::LocalizedText(QString pattern, bool localized, std::vector<LocalizedText> values)
    : pattern_(std::move(pattern)), localized_(localized), values_(std::move(values)) {}

LocalizedText LocalizedText::localized(const QString& key, std::vector<LocalizedText> values) {
  return LocalizedText(key, true, std::move(values));
}

LocalizedText LocalizedText::asWritten(const QString& text, std::vector<LocalizedText> values) {
  return LocalizedText(text, false, std::move(values));
}

QString LocalizedText::text() const {
  const QString pattern = localized_ ? SwitchLanguageUtil::localizedString(pattern_) : pattern_;
  if (values_.empty()) return pattern;
  // One pass over the pattern, never over what was put in: a value that holds "%1" (a title, a server's
  // words) is shown as it is, and never fills itself.
  QString out;
  out.reserve(pattern.size());
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern.at(i);
    if (c == u'%' && i + 1 < pattern.size()) {
      const int digit = pattern.at(i + 1).digitValue();
      if (digit >= 1 && size_t(digit) <= values_.size()) {
        out += values_[size_t(digit - 1)].text();
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}
