#pragma once

#include <QColor>
#include <QString>

#include "OrnUITools/UIKey.h"

// Colours made from hex text and from the style list.

// "RRGGBB" hex digits; fewer digits count as zero-padded on the left, more keep the last six. Anything but
// the digits 0-9, a-f, A-F (a sign, "#", "0x", a space) or a value beyond the largest signed 64-bit integer
// reads as 0, that is black.
QColor colorFromHex(const QString& hex, double alpha = 1.0);

// The style list's colour for key at alpha, rebuilt with exactly that alpha: under alpha 1 the entry's colour
// made opaque.
QColor colorFromUIKey(const UIKey& key, double alpha = 1.0);

// The style list's colour for key through the shared catalogue: under alpha 1 the entry's own colour with its
// own alpha (opaque black for a missing key); under any other alpha the entry's hex or RGB colour at that
// alpha.
QColor getColor(const UIKey& key, double alpha = 1.0);
