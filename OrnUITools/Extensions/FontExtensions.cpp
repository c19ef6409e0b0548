#include "OrnUITools/Extensions/FontExtensions.h"

#include <QFontDatabase>

#include "OrnUITools/UIInfo.h"

std::optional<QFont> fontFromUIKey(const UIKey& key) {
  const MyUI ui = UIInfo::defaultInfo().myui(key);
  if (!QFontDatabase::hasFamily(ui.fontName)) {
    return std::nullopt;
  }
  return ui.nsFont();
}

QFont getFont(const UIKey& key) {
  return UIInfo::defaultInfo().nsFont(key);
}
