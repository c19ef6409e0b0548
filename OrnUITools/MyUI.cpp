#include "OrnUITools/MyUI.h"

#include <QFontDatabase>
#include <cmath>

#include "OrnUITools/Extensions/ColorExtensions.h"

namespace OrnColor {

QColor make(double red, double green, double blue, double alpha) {
  const double a = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0);
  QColor color = QColor::fromRgbF(float(red), float(green), float(blue), float(a));
  if (!color.isValid()) {
    // A not-a-number component has no colour at all; black keeps the alpha visible to the caller.
    color = QColor::fromRgbF(0, 0, 0, float(a));
  }
  return color;
}

}  // namespace OrnColor

QFont MyUI::nsFont() const {
  return fontWith(QFontDatabase::hasFamily(fontName));
}

QFont MyUI::fontWith(bool familyInstalled) const {
  if (!familyInstalled) {
    return QFont();
  }
  QFont font(fontName);
  // Style sizes are logical pixels, as on the system the style list was drawn for; a point size would grow
  // with the screen's dpi and overflow the rows laid out for it.
  const long pixels = std::lround(size);
  if (pixels > 0) {
    font.setPixelSize(int(std::min<long>(pixels, 4096)));
  }
  return font;
}

QColor MyUI::nsColor() const {
  if (colorRed != 256.0) {
    return OrnColor::make(colorRed / 255.0, colorGreen / 255.0, colorBlue / 255.0, alpha);
  }
  if (!colorHex.isEmpty()) {
    return colorFromHex(colorHex, alpha);
  }
  return QColor::fromRgbF(0, 0, 0, 1);
}
