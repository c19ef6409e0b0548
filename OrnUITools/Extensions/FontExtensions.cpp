/*
 * Looks up fonts for style keys. One checks first that the family is installed; the other defers
 * entirely to UIInfo.
 */
#include "OrnUITools/Extensions/FontExtensions.h"

#include "OrnUITools/UIInfo.h"

std::optional<QFont> fontFromUIKey(const UIKey& key) {
  const UIInfo& info = UIInfo::defaultInfo();
  const MyUI ui = info.myui(key);
  if (!info.fontFamilyInstalled(ui.fontName)) {
    return std::nullopt;
  }
  return ui.fontWith(true);
}

QFont getFont(const UIKey& key) {
  return UIInfo::defaultInfo().nsFont(key);
}
