/*
 * Each measure() overload rejects input that is not a number at all, then leaves the range test to
 * checked().
 */
#include "SiteNumber.h"

namespace Fetchora::SiteNumber {

std::optional<double> checked(double value, double most) {
  // NaN fails both comparisons, so the isfinite test has to come first.
  if (!std::isfinite(value) || value < 0 || value > most) return std::nullopt;
  return value;
}

std::optional<double> measure(const QJsonValue& value, double most) {
  if (!value.isDouble()) return std::nullopt;
  return checked(value.toDouble(), most);
}

std::optional<double> measure(QStringView text, double most) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok) return std::nullopt;
  return checked(value, most);
}

}  // namespace Fetchora::SiteNumber
