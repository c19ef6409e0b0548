/*
 * Turns hex text and style-list keys into colours. A strict hex reader maps any bad input to 0.
 */
#include "OrnUITools/Extensions/ColorExtensions.h"

#include <limits>

#include "OrnUITools/MyUI.h"
#include "OrnUITools/UIInfo.h"

namespace {

int hexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// A strict reading: QString::toLongLong(16) would take spaces, a sign and "0x", and strtoll saturates.
qint64 readHex(const QString& text) {
  qint64 value = 0;
  for (QChar c : text) {
    const int digit = hexDigit(c);
    if (digit < 0) return 0;
    // The overflow is checked before multiplying, so that value * 16 + digit stays within qint64.
    // Past that limit the whole reading becomes 0.
    if (value > (std::numeric_limits<qint64>::max() - digit) / 16) return 0;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

QColor colorFromHex(const QString& hex, double alpha) {
  // The zero prefix pads short input. For example, "ABC" reads as 0xABC, giving red 0, green 0x0A
  // and blue 0xBC. With longer input, "12345678" keeps 0x34, 0x56 and 0x78.
  const qint64 value = readHex(QStringLiteral("000000") + hex);
  const double red = double((value / 65536) % 256) / 255.0;
  const double green = double((value / 256) % 256) / 255.0;
  const double blue = double(value % 256) / 255.0;
  return OrnColor::make(red, green, blue, alpha);
}

QColor colorFromUIKey(const UIKey& key, double alpha) {
  // Only the RGB of the looked-up colour is kept; alpha is applied again on its own.
  const QColor color = UIInfo::defaultInfo().nsColor(key, alpha);
  return OrnColor::make(color.redF(), color.greenF(), color.blueF(), alpha);
}

QColor getColor(const UIKey& key, double alpha) {
  return UIInfo::defaultInfo().nsColor(key, alpha);
}
