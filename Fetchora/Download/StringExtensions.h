#pragma once

#include <QString>

// Text operations the download job uses on stream file names. Positions are UTF-16 code units, the unit
// QString indexes by, so that positionOf() and subscript() always agree with each other.
namespace StringExtensions {

// Position of the first (or, backwards, the last) occurrence of sub in text; -1 when it does not occur or
// sub is empty.
int positionOf(const QString& text, const QString& sub, bool backwards = false);

// The characters in [lower, upper), both clamped to the text; empty when the range is empty or reversed.
QString subscript(const QString& text, int lower, int upper);

}  // namespace StringExtensions
