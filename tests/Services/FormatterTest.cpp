/*
 * Tests the text conversions of Formatter and DateStamp with tables of input and expected output.
 * The cases fix the edges: hours growing past two digits, unknown lengths, and the size unit
 * changing only above 1000 of the smaller one. They also cover infinite, NaN and huge times, and
 * how seconds() reads partial or malformed clock text.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "Services/Support/DateStamp.h"
#include "Services/Support/Formatter.h"

TEST(Formatter, DurationText) {
  // Hours are not capped at two digits: 360000 seconds is 100 hours.
  const std::pair<qint64, const char*> cases[] = {
      {0, "00:00:00"},    {61, "00:01:01"},   {599, "00:09:59"},   {600, "00:10:00"},   {3599, "00:59:59"},
      {3600, "01:00:00"}, {3661, "01:01:01"}, {35999, "09:59:59"}, {36000, "10:00:00"}, {360000, "100:00:00"},
  };
  for (auto [seconds, text] : cases) {
    EXPECT_EQ(Formatter::durationText(seconds), text) << seconds;
  }
}

// A length nobody knows (0, or less) reads as unknown where a list or a sheet shows it, never as zero.
TEST(Formatter, ALengthNobodyKnowsReadsAsUnknown) {
  const std::pair<qint64, const char*> cases[] = {
      {0, "--:--"}, {-1, "--:--"}, {1, "00:00:01"}, {754, "00:12:34"}, {3600, "01:00:00"}};
  for (auto [seconds, text] : cases) {
    EXPECT_EQ(Formatter::knownDurationText(seconds), text) << seconds;
  }
}

TEST(Formatter, SizeText) {
  // A unit changes only above 1000, so 1000 stays in B and 1e6 reads as 1000.00 KB. Bytes get one
  // decimal and larger units two; zero reads N/A.
  const std::pair<double, const char*> cases[] = {
      {0, "N/A"},         {512, "512.0 B"},    {1000, "1000.0 B"},   {1001, "1.00 KB"},
      {1.5e6, "1.50 MB"}, {2.5e9, "2.50 GB"},  {-1, "-1.0 B"},       {1e6, "1000.00 KB"},
      {0.5, "0.5 B"},     {1e9, "1000.00 MB"}, {1234567, "1.23 MB"},
  };
  for (auto [bytes, text] : cases) {
    EXPECT_EQ(Formatter::sizeText(bytes), text) << bytes;
  }
}

TEST(Formatter, SizeTextIgnoresTheNumericLocale) {
  // The application object takes LC_NUMERIC from the environment; a comma must never appear.
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // Restores the C locale before skipping, so later tests are not affected.
    std::setlocale(LC_NUMERIC, "C");
    GTEST_SKIP() << "de_DE locale not installed";
  }
  EXPECT_EQ(Formatter::sizeText(1.5e6), "1.50 MB");
  EXPECT_EQ(Formatter::sizeText(512), "512.0 B");
  std::setlocale(LC_NUMERIC, "C");
}

TEST(Formatter, TimeText) {
  // Fractions are truncated: 59.9 gives 59 seconds and 3599.5 stays under an hour. Infinity and
  // NaN read as zero.
  const std::pair<double, const char*> cases[] = {
      {std::numeric_limits<double>::infinity(), "00:00:00"},
      {std::nan(""), "00:00:00"},
      {59.9, "00:00:59"},
      {3599.5, "00:59:59"},
      {3600, "01:00:00"},
      {3725, "01:02:05"},
      {36000, "10:00:00"},
      {1e300, nullptr},  // far beyond whole numbers: any text, but no undefined behaviour
  };
  for (auto [seconds, text] : cases) {
    const QString result = Formatter::timeText(seconds);
    if (text) {
      EXPECT_EQ(result, text) << seconds;
    }
  }
}

TEST(Formatter, SecondsFromTime) {
  // Empty fields are dropped and the rest read as hours, minutes and seconds from the left. A
  // non-number counts as zero and extra fields are ignored, so 2:30 is 9000 and ::5 is five hours,
  // 18000. Overflowing values give 0.
  const std::pair<const char*, qint64> cases[] = {
      {"01:02:03", 3723},
      {"1:x:5", 3605},
      {"N/A", 0},
      {"2:30", 9000},
      {"01:02:03:04", 3723},
      {"::5", 18000},
      {"+1:00:00", 3600},
      {"", 0},
      {"99999999999999999999:00", 0},
      {"9223372036854775807:00:00", 0},
  };
  for (auto [text, seconds] : cases) {
    EXPECT_EQ(Formatter::seconds(text), seconds) << text;
  }
}

// 1.2345 seconds rounds to 1235 milliseconds, while timeStamp drops the fraction, even .999.
TEST(DateStamp, RoundsMillisecondsHalfAwayFromZeroAndTruncatesSeconds) {
  EXPECT_EQ(DateStamp::milliStamp(1.2345), "1235");
  EXPECT_EQ(DateStamp::timeStamp(1.2345), "1");
  EXPECT_EQ(DateStamp::timeStamp(1700000000.999), "1700000000");
}
