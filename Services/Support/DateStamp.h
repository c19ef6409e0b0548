#pragma once

#include <QString>

// Time stamps as decimal text.
namespace DateStamp {

// Seconds since 1970 of the current moment, with the fraction.
double nowSeconds();

// Milliseconds since 1970, rounded half away from zero ("1235" for 1.2345 s).
QString milliStamp(double secondsSince1970 = nowSeconds());
// Whole seconds since 1970, fraction dropped ("1" for 1.2345 s).
QString timeStamp(double secondsSince1970 = nowSeconds());

}  // namespace DateStamp
