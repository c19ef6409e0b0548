#pragma once

#include <QString>

// Texts for durations, sizes and player positions. No locale takes part: the texts look the same under any
// LC_NUMERIC.
class Formatter {
 public:
  // HH:MM:SS, hours never cut (360000 s give "100:00:00").
  static QString durationText(qint64 seconds);
  // durationText of a known length; "--:--" for 0 or less, which is what a stream, page or record holds
  // when nobody gave its length ("00:00:00" would read as a length of nothing).
  static QString knownDurationText(qint64 seconds);
  // "N/A" for 0; "%.2f" with " GB", " MB", " KB" above 1e9, 1e6, 1e3 (strict, decimal); else the shortest
  // decimal text with " B" ("512.0 B").
  static QString sizeText(double bytes);
  // HH:MM:SS of a player position; "00:00:00" for a value that is not finite.
  static QString timeText(double seconds);
  // "H:M:S" back to seconds; a missing or non-numeric piece counts 0, and so does one that overflows.
  static qint64 seconds(const QString& fromTime);
  // The recent-format list in the data folder.
  static QString historyFormatListURL();
};
