#include "Controllers/Downloader/QualityText.h"

#include "App/Support/SwitchLanguageUtil.h"

namespace QualityText {

QString unknown() {
  return SwitchLanguageUtil::localizedString("unknown_title");
}

QString shown(const QString& stored) {
  if (stored.isEmpty()) return stored;
  // Only the digits it starts with count: "-1kbps" and "Unknown" hold no figure, "1080p HD" does.
  qsizetype digits = 0;
  while (digits < stored.size() && stored.at(digits) >= u'0' && stored.at(digits) <= u'9') ++digits;
  bool number = false;
  const qlonglong figure = stored.left(digits).toLongLong(&number);
  return number && figure > 0 ? stored : unknown();
}

}  // namespace QualityText
