#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>

namespace Fetchora {

// Turns the downloader's machine-readable progress records into the one progress line form the download
// job reads: "[download] " + "%5.1f%%" + " of " + size + " at " + speed + " ETA " + eta.
//
// The job counts a stream as finished at each 100% line, so exactly one such line may come per requested
// format id over the whole life of a task: none from a restart, a file already on disk, subtitles (format
// id "NA") or an id nobody asked for. Lines in between stay below 100 and come about five a second.
class ProgressSynthesizer {
 public:
  // The template the downloader prints its records with; fields are split at "|".
  static QString progressTemplate();
  static QLatin1StringView recordPrefix() { return QLatin1StringView("FETCHORA|"); }

  // completedIds outlives a single run: it is the task's memory of the ids already reported as finished.
  ProgressSynthesizer(const QStringList& requestedIds, std::shared_ptr<QSet<QString>> completedIds);

  // A stdout line of the downloader and the time in milliseconds on any steady clock. Lines that are not
  // records give nothing.
  std::optional<QString> feed(QStringView line, qint64 nowMs);

  // "12.40MiB", "0.00B", as the downloader writes sizes.
  static QString sizeText(double bytes);
  // "MM:SS", "H:MM:SS" from an hour on, "Unknown" for no value.
  static QString etaText(std::optional<double> seconds);

  static constexpr qint64 kMinimumIntervalMs = 200;

 private:
  QSet<QString> requested_;
  std::shared_ptr<QSet<QString>> completed_;
  QString lastId_;
  qint64 lastEmitMs_ = 0;
};

}  // namespace Fetchora
