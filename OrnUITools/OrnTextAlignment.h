#pragma once

#include <Qt>

// Text alignments with the raw values callers store and pass around.
enum class OrnTextAlignment : int { left = 0, right = 1, center = 2, justified = 3, natural = 4 };

// Qt's horizontal alignment for it. Left and right are absolute (they do not flip in right-to-left layouts);
// natural follows the layout direction.
inline Qt::Alignment qtAlignment(OrnTextAlignment alignment) {
  switch (alignment) {
    case OrnTextAlignment::left:
      return Qt::AlignLeft | Qt::AlignAbsolute;
    case OrnTextAlignment::right:
      return Qt::AlignRight | Qt::AlignAbsolute;
    case OrnTextAlignment::center:
      return Qt::AlignHCenter;
    case OrnTextAlignment::justified:
      return Qt::AlignJustify;
    case OrnTextAlignment::natural:
      break;
  }
  return Qt::AlignLeft;
}
