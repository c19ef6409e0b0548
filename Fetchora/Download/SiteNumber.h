#pragma once

#include <QJsonValue>
#include <QStringView>
#include <QtGlobal>
#include <cmath>
#include <limits>
#include <optional>

// Figures that come from a site, through the downloader's description of a page, its progress records or a
// probe of what it fetched, are checked here before they become numbers of ours: a page may say anything, and
// converting a figure that does not fit the type it becomes is undefined. What is not a figure of at least 0
// and at most the bound of its kind reads as unknown: a string, a boolean, null, NaN or infinity, a negative
// figure, one beyond the bound. Each bound lies far above anything real and far enough below what its type
// holds that a sum or product of a few such figures stays exact (a size stays within the 2^53 bytes a double
// counts one by one).
namespace Fetchora::SiteNumber {

inline constexpr double kMostPixels = 1 << 20;            // a side of a picture
inline constexpr double kMostKbps = 1e7;                  // a bit rate: 10 Gbit/s
inline constexpr double kMostBytes = 9007199254740992.0;  // 2^53, some 9 PB
inline constexpr double kMostSeconds = 1e9;               // a length: over thirty years
inline constexpr double kMostCount = 1e9;                 // entries, fragments, frames a second

// The figure when it is finite and within [0, most]; none otherwise.
std::optional<double> checked(double value, double most);
// A JSON number within [0, most]; none for anything else (a figure in a string included: the description
// writes its figures as numbers).
std::optional<double> measure(const QJsonValue& value, double most);
// A figure the downloader wrote as text ("1234", "1234.5"; "NA" or "None" when it has none) within [0, most].
std::optional<double> measure(QStringView text, double most);

// A checked figure rounded to the nearest whole number of type Whole; none without a figure or when the
// rounded figure does not fit Whole.
template <typename Whole>
std::optional<Whole> whole(std::optional<double> figure) {
  if (!figure || !std::isfinite(*figure)) return std::nullopt;
  const double rounded = std::round(*figure);
  // 2^digits is exact as a double, and every double below it converts to Whole.
  constexpr double beyond = static_cast<double>(std::numeric_limits<Whole>::max() / 2 + 1) * 2.0;
  if (rounded >= beyond || rounded < static_cast<double>(std::numeric_limits<Whole>::min()))
    return std::nullopt;
  return static_cast<Whole>(rounded);
}

// The usual conversions: a JSON figure of the kind bounded by most as an int or a count of bytes.
inline std::optional<int> wholeInt(const QJsonValue& value, double most) {
  return whole<int>(measure(value, most));
}
inline std::optional<qint64> wholeBytes(const QJsonValue& value) {
  return whole<qint64>(measure(value, kMostBytes));
}

}  // namespace Fetchora::SiteNumber
