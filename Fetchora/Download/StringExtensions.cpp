/*
 * Index search and clamped slicing of QString, both in UTF-16 code units.
 */
#include "StringExtensions.h"

#include <algorithm>

namespace StringExtensions {

int positionOf(const QString& text, const QString& sub, bool backwards) {
  // QString would find an empty sub at position 0, so it is refused here.
  if (sub.isEmpty()) {
    return -1;
  }
  const qsizetype at = backwards ? text.lastIndexOf(sub) : text.indexOf(sub);
  return static_cast<int>(at);
}

QString subscript(const QString& text, int lower, int upper) {
  const qsizetype size = text.size();
  // E.g. (-2, 3) on "abcdef" clamps to [0, 3) and gives "abc"; (4, 2) gives empty.
  const qsizetype from = std::clamp<qsizetype>(lower, 0, size);
  const qsizetype to = std::clamp<qsizetype>(upper, 0, size);
  if (to <= from) {
    return {};
  }
  return text.mid(from, to - from);
}

}  // namespace StringExtensions
