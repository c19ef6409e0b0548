#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace Fetchora {

// Turns the downloader's machine-readable progress records into the one progress line form the download
// job reads: "[download] " + "%5.1f%%" + " of " + size + " at " + speed + " ETA " + eta.
//
// The streams of a task may be fetched at the same time, by several processes whose records interleave;
// the task still has one progress: the bytes of all its streams together. The job reads the lines as
// "streams finished so far" (a 100% line each) plus the percent of the stream under way, over the number of
// streams, so the lines say exactly that of the whole: with n streams and a fraction F of the whole fetched,
// the k-th 100% line comes when F passes k/n (the last one only once every stream has finished), and the
// percent in between is n × F × 100 − 100 × k. One by one, streams give the same lines as before.
//
// Exactly one 100% line may come per requested format id over the whole life of a task: none again after a
// restart, none for subtitles (format id "NA") or an id nobody asked for. Progress lines stay below 100
// and come about five a second.
class ProgressSynthesizer {
 public:
  // The template the downloader prints its records with; fields are split at "|".
  static QString progressTemplate();
  static QLatin1StringView recordPrefix() { return QLatin1StringView("FETCHORA|"); }

  // completedIds outlives a single run: it is the task's memory of the 100% lines already given, by the ids
  // they were given for (in the order of requestedIds).
  ProgressSynthesizer(const QStringList& requestedIds, std::shared_ptr<QSet<QString>> completedIds);

  // The size the description gives a requested stream: until the stream tells its own, it weighs that much,
  // so that a stream that waits for its turn neither counts as big as the one under way nor holds the
  // first one's finish back.
  void expect(const QString& id, double bytes);

  // A stdout line of a downloader of the task and the time in milliseconds on any steady clock: the lines
  // the job gets for it, in order (none for most records, and for lines that are not records).
  QStringList feed(QStringView line, qint64 nowMs);

  // "12.40MiB", "0.00B", as the downloader writes sizes.
  static QString sizeText(double bytes);
  // "MM:SS", "H:MM:SS" from an hour on, "Unknown" for no value.
  static QString etaText(std::optional<double> seconds);

  static constexpr qint64 kMinimumIntervalMs = 200;
  // How long progress waits for every stream to tell its size before it guesses the missing ones.
  static constexpr qint64 kSizeWaitMs = 1000;

 private:
  struct Stream {
    QString id;
    std::optional<double> downloaded;
    std::optional<double> total;
    std::optional<double> expected;
    std::optional<double> speed;
    std::optional<double> eta;
    bool finished = false;
  };

  Stream* streamFor(const QString& id);
  // The fraction of the whole task fetched; none while no stream has told its size.
  std::optional<double> fraction() const;
  QString totalText() const;
  QString speedText(std::optional<double> finishingSpeed) const;
  QString etaText() const;
  int completedCount() const;
  QString nextUncompleted() const;

  std::vector<Stream> streams_;  // the requested ones, in order; any seen id when none was requested
  bool anyRequested_ = false;
  std::shared_ptr<QSet<QString>> completed_;
  std::optional<qint64> firstRecordMs_;
  double shownTarget_ = 0;  // the most of the whole told so far, in the job's terms (100 per stream)
  std::optional<qint64> lastEmitMs_;
};

}  // namespace Fetchora
