#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <array>

// One entry of the style list. Every entry carries every field; the caller's question (colour, font or
// gradient) decides which fields count. A red of 256 means the entry gave no RGB colour.
struct MyUI {
  using GradientStop = std::array<double, 4>;  // red 0-255, green 0-255, blue 0-255, alpha 0-1

  QString fontName = QStringLiteral("Helvetica");
  double size = 12.0;
  double colorRed = 256.0;
  double colorGreen = 256.0;
  double colorBlue = 256.0;
  QString colorHex;
  double alpha = 0.0;
  QList<GradientStop> gradientColors;

  // The font named fontName at size pixels, or the default-constructed font when no such family is installed.
  QFont nsFont() const;
  // nsFont() for a caller that already knows whether the family is installed.
  QFont fontWith(bool familyInstalled) const;
  // RGB when red was given, else the hex colour, else opaque black; with the entry's own alpha.
  QColor nsColor() const;
};

namespace OrnColor {

// The colour of components given as fractions. Components outside 0..1 stay (extended RGB) and are clamped
// only when painted; alpha is clamped to 0..1 and a not-a-number alpha is transparent.
QColor make(double red, double green, double blue, double alpha);

}  // namespace OrnColor
