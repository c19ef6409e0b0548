/*
 * Reads the system clock as fractional seconds since 1970 and turns such counts into decimal text
 * of whole milliseconds or whole seconds.
 */
#include "Services/Support/DateStamp.h"

#include <chrono>
#include <cmath>

namespace DateStamp {

double nowSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

QString milliStamp(double secondsSince1970) {
  return QString::number(std::llround(secondsSince1970 * 1000.0));
}

QString timeStamp(double secondsSince1970) {
  // trunc cuts toward zero, so -1.5 s gives "-1" rather than "-2".
  return QString::number(static_cast<qint64>(std::trunc(secondsSince1970)));
}

}  // namespace DateStamp
