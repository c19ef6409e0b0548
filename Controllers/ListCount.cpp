/*
 * Builds the count line under a record list from the localised item words, and adds the text of a
 * load under way or failed when a state is given.
 */
#include "Controllers/ListCount.h"

#include "Services/Support/SwitchLanguageUtil.h"

namespace ListCount {

QString itemsText(qsizetype count) {
  return QString::number(count) + QLatin1Char(' ') +
         SwitchLanguageUtil::localizedString(count == 1 ? "item_title" : "items_title");
}

QString text(qsizetype shown, const char* state) {
  if (!state) return itemsText(shown);
  const QString said = SwitchLanguageUtil::localizedString(state);
  return shown == 0 ? said : itemsText(shown) + QStringLiteral(" · ") + said;
}

}  // namespace ListCount
