/*
 * Formats durations, sizes and positions through std::to_chars and integer arithmetic, so no
 * locale changes the text. It also parses "H:M:S" back into seconds, with overflow checks. The
 * helpers in the anonymous namespace pad, clamp and parse; the public methods combine them.
 */
#include "App/Support/Formatter.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <limits>

#include "App/Support/DataFolder.h"

namespace {

// The caller decides when to pad: 5 with pad gives "05".
QString twoDigits(qint64 value, bool pad) {
  return pad ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

QString fixed2(double value) {
  char buffer[64];
  // Fixed notation with two decimals: 1.5 gives "1.50".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString shortest(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  QString text = QString::fromLatin1(buffer, result.ptr - buffer);
  // Adds ".0" only to plain integer text: 512 gives "512.0", while "1e+20" and "inf" stay as they
  // are.
  if (!text.contains('.') && !text.contains('e') && !text.contains("inf") && !text.contains("nan")) {
    text += QStringLiteral(".0");
  }
  return text;
}

// Clamped, so that a value beyond the range of whole numbers never reaches an undefined conversion.
qint64 wholePart(double value) {
  // Just under the qint64 maximum of about 9.22e18, so each cast below stays defined.
  constexpr double limit = 9.2e18;
  if (std::isnan(value)) return 0;
  if (value >= limit) return static_cast<qint64>(limit);
  if (value <= -limit) return -static_cast<qint64>(limit);
  return static_cast<qint64>(value);
}

std::optional<qint64> parseWhole(const QString& piece) {
  QByteArray text = piece.toLatin1();
  const char* begin = text.constData();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;  // "+1" reads as 1
  if (begin == end) return std::nullopt;
  qint64 value = 0;
  // from_chars takes a leading minus but no plus, hence the skip above. Trailing text such as "5s"
  // fails through ptr != end.
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

QString Formatter::durationText(qint64 s) {
  // Example: 3725 s gives seconds 5 as "05", hours 1 as "01" and minutes 62 - 60 = 2 as "02", so
  // "01:02:05".
  const QString secondsPart = twoDigits(s % 60, s % 60 <= 9);
  QString hoursPart;
  QString minutesPart;
  if (s < 3600) {
    hoursPart = QStringLiteral("00:");
    // Under 600 s the minutes are one digit and get a zero: 125 s gives "00:02:05".
    minutesPart = twoDigits(s / 60, s <= 599) + ":";
  } else {
    const qint64 hours = s / 3600;
    // Hours are padded only below 36000 s, that is under ten hours.
    hoursPart = twoDigits(hours, s <= 35999) + ":";
    const qint64 minutes = s / 60 - 60 * hours;
    minutesPart = twoDigits(minutes, minutes <= 9) + ":";
  }
  return hoursPart + minutesPart + secondsPart;
}

QString Formatter::knownDurationText(qint64 s) {
  return s > 0 ? durationText(s) : QStringLiteral("--:--");
}

QString Formatter::sizeText(double x) {
  // The thresholds are strict: exactly 1e6 bytes falls to the KB branch and gives "1000.00 KB".
  if (x == 0) return QStringLiteral("N/A");
  if (x > 1e9) return fixed2(x / 1e9) + QStringLiteral(" GB");
  if (x > 1e6) return fixed2(x / 1e6) + QStringLiteral(" MB");
  if (x > 1e3) return fixed2(x / 1e3) + QStringLiteral(" KB");
  return shortest(x) + QStringLiteral(" B");
}

QString Formatter::timeText(double t) {
  if (!std::isfinite(t)) return QStringLiteral("00:00:00");
  // fmod keeps the fraction, which the cast drops: 75.9 gives 15.9, then 15 s, and m = 1, so
  // "00:01:15".
  const qint64 secs = wholePart(std::fmod(t, 60.0));
  const QString secondsPart = twoDigits(secs, secs <= 9);
  const qint64 m = wholePart(t / 60.0);
  QString hoursPart;
  QString minutesPart;
  if (m < 60) {
    hoursPart = QStringLiteral("00");
    minutesPart = twoDigits(m, m <= 9);
  } else {
    // Hours are padded only below 600 minutes.
    hoursPart = twoDigits(m / 60, m < 600);
    minutesPart = twoDigits(m % 60, m % 60 <= 9);
  }
  return hoursPart + ":" + minutesPart + ":" + secondsPart;
}

qint64 Formatter::seconds(const QString& fromTime) {
  // Pieces are weighted from the left, so "1:30" gives 5400, not 90. Empty pieces vanish first, so
  // "::5" counts as 5 hours.
  const QStringList pieces = fromTime.split(':', Qt::SkipEmptyParts);
  static constexpr qint64 weights[] = {3600, 60, 1};
  qint64 total = 0;
  for (int i = 0; i < 3 && i < pieces.size(); ++i) {
    const auto value = parseWhole(pieces[i]);
    qint64 part = 0;
    // An unreadable or overflowing piece adds nothing; the pieces after it still count.
    if (!value || __builtin_mul_overflow(*value, weights[i], &part)) {
      continue;
    }
    qint64 sum = 0;
    if (__builtin_add_overflow(total, part, &sum)) {
      continue;
    }
    total = sum;
  }
  return total;
}

QString Formatter::historyFormatListURL() {
  // The path is worked out once, on the first call.
  static const QString path = DataFolder::filePath(QStringLiteral("HistoryFormatList.plist"));
  return path;
}
