#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace Fetchora {

// Turns the downloader's machine-readable progress records into the one progress line form the download
// job reads: "[download] " + "%5.1f%%" + " of " + total + " at " + speed + " ETA " + time left, the total
// written "~" + size while any part of it is an estimate. While the length of a stream is not known at all,
// no share can be, and the line says what has arrived instead: "[download] " + bytes so far +
// " of Unknown at " + speed + " ETA Unknown".
//
// The streams of a task may be fetched at the same time, by several processes whose records interleave;
// the task still has one progress: the bytes of all its streams together. The job reads the lines as
// "streams finished so far" (a 100% line each) plus the percent of the stream under way, over the number of
// streams, so the lines say exactly that of the whole: with n streams and a fraction F of the whole fetched,
// the k-th 100% line comes when F passes k/n (the last one only once every stream has finished), and the
// percent in between is n × F × 100 − 100 × k. One by one, streams give the same lines as before.
//
// The total is the streams' real sizes once the tool knows them all, and then it never shrinks; before,
// the tool's estimates make an estimate of the whole, never less than what has arrived. Each stream's
// estimate is the mean of its guesses, each weighed by the bytes that came since the one before and by the
// share of the stream known when it was made, so that early wild ones fade and the total only settles. A
// fragmented stream fetched over several connections is guessed from its fragments' lengths, which the
// tool's own guesses carry (see lengthGuess()), or, where its fragments are too small for any record to
// tell one, from its bytes per fragment finished once many have; until then what the description gave
// stands for it (its bytes count against that from its first media: an initialisation segment alone is
// none), as the first of its guesses, and without
// that its size, and so the whole's, reads as unknown. The bytes are the most the records or
// the stream's partial files on disk have shown: after a resume the tool may say nothing until a fragment
// finishes.
//
// The speed and the time left are the whole task's, measured here: the tool's own figures are each
// process's, and a pause or a fragment throws them far off. The speed is the bytes of all streams over the
// last seconds of running; the time from a pause until a moment after the resume is left out with the bytes
// that came in it, which had mostly waited in the system's buffers while the process was stopped. The time
// left is what remains of the whole at that speed, or, once a stream's last fragments are all under way and
// its connections fall idle one by one, the time its longest one still takes. A tick (tick()) keeps the
// figures true when no record comes: the speed falls as seconds pass without a byte; once none has come for
// longer than the bytes keep to (silenceAfterMs()) no time left is true, and the speed is measured afresh
// once they come again, the time left unknown until a window of it is; and once none has come for kStallMs
// (longer while the tool's records are sparse: see stallAfterMs()) the line says the task is stalled
// (kStalledMarker after an unknown time left) until bytes come again.
//
// Exactly one 100% line may come per requested format id over the whole life of a task: none again after a
// restart, none for subtitles (format id "NA") or an id nobody asked for. Progress lines stay below 100
// and come about five a second.
class ProgressSynthesizer {
 public:
  // The template the downloader prints its records with; fields are split at "|".
  static QString progressTemplate();
  static QLatin1StringView recordPrefix() { return QLatin1StringView("FETCHORA|"); }
  // Ends a line while nothing arrives: "... ETA Unknown (stalled)". The job reads the time left as unknown
  // whatever follows it, and the marker for what the row says.
  static constexpr QLatin1StringView kStalledMarker{"(stalled)"};
  // Until the task's first byte, and again after a resume until one comes, the line says how long the server
  // has had to answer: "[download] Connecting " + whole seconds. The clock starts when the task's processes
  // start (or go on again), and again once the tool has said anything (it has loaded and sets out): the
  // time a busy machine takes to start the tool is nobody's silence.
  static QString connectingLine(qint64 waitedSeconds);
  // The seconds of a connecting line; none for any other line.
  static std::optional<qint64> waitedSeconds(QStringView line);

  // completedIds outlives a single run: it is the task's memory of the 100% lines already given, by the ids
  // they were given for (in the order of requestedIds).
  ProgressSynthesizer(const QStringList& requestedIds, std::shared_ptr<QSet<QString>> completedIds);

  // The size the description gives a requested stream: until the stream tells its own, it weighs that much
  // (as an estimate), so that a stream that waits for its turn neither counts as big as the one under way
  // nor holds the first one's finish back.
  void expect(const QString& id, double bytes);

  // A stdout line of a downloader of the task and the time in milliseconds on any steady clock: the lines
  // the job gets for it, in order (none for most records, and for lines that are not records).
  QStringList feed(QStringView line, qint64 nowMs);
  // Every requested stream has told it is finished (false when none was named).
  bool allFinished() const;
  // The task's processes were stopped, or go on again, at nowMs (the clock of feed).
  void paused(qint64 nowMs);
  void resumed(qint64 nowMs);
  // The task's processes started at nowMs: the line the job gets at once (a connecting line).
  QStringList started(qint64 nowMs);
  // The tool wrote a line that is no record (it has loaded and sets out) at nowMs.
  void heard(qint64 nowMs);
  // The line of what has come so far, due or not, once anything has: said before an error, whose line may
  // come before the records that tell of the bytes.
  QStringList flush(qint64 nowMs);
  // The bytes of a requested stream's partial files in the work folder at nowMs.
  void onDisk(const QString& id, double bytes, qint64 nowMs);
  // About every kTickMs while the task runs, whether records come or not: the lines the job gets for what
  // the clock and the disk say (a stall, the bytes of a fetch the records do not tell yet).
  QStringList tick(qint64 nowMs);
  bool isStalled() const { return stalled_; }
  bool isPaused() const { return paused_; }

  // "12.40MiB", "0.00B", as the downloader writes sizes.
  static QString sizeText(double bytes);
  // "MM:SS", "H:MM:SS" from an hour on; "Unknown" for no value and for one beyond kLongestEtaSeconds.
  static QString etaText(std::optional<double> seconds);

  static constexpr qint64 kMinimumIntervalMs = 200;
  // How long progress waits for every stream to tell its size before it guesses the missing ones.
  static constexpr qint64 kSizeWaitMs = 1000;
  // The running time the speed is measured over: a few of the tool's reads, which take about a second each.
  static constexpr qint64 kSpeedWindowMs = 3000;
  // ... and back over this many gains of the count, within kLongestSpeedWindowMs.
  static constexpr int kGainsInWindow = 3;
  static constexpr qint64 kLongestSpeedWindowMs = 30000;
  // After a resume, what waited in the buffers arrives at once; it is drained well within this.
  static constexpr qint64 kResumeSettleMs = 500;
  static constexpr qint64 kTickMs = 1000;
  // No byte for this long, while running, is a stall: longer than the tool's reads take at any rate a user
  // would wait for.
  static constexpr qint64 kStallMs = 4000;
  // What the downloader's writers keep before the disk sees it.
  static constexpr double kWriterBufferBytes = 8192;
  // However slow the rate was, a server silent this long after a resume is said to be.
  static constexpr qint64 kLongestStallWaitMs = 120000;
  // A time left of a hundred days or more tells nobody anything.
  static constexpr double kLongestEtaSeconds = 100.0 * 24 * 3600;

 private:
  struct FragmentRecord {
    int done = 0;
    double bytes = 0;
  };
  // A fragment's length read back from a record, and the bytes counted since the record before.
  struct LengthRead {
    qint64 length = 0;
    qint64 gap = 0;
  };
  // Lengths read once, waiting for a second reading: about as many as fragments are under way at once and
  // recorded between two of them.
  static constexpr size_t kLengthsKept = 16;
  // Enough fragments to know their mean length; a stream of more goes on with these.
  static constexpr size_t kFragmentLengthsKept = 1024;
  static constexpr int kFragmentsForAGuess = 2;
  // More than an initialisation segment ever holds (a few kilobytes of track descriptions).
  static constexpr double kLargestInitialisationBytes = 64 * 1024;
  // Fragments finished before their mean is guessed from the bytes, when no length can be read: enough that
  // the ones under way, one a connection, are a small part of what came.
  static constexpr int kFragmentsForAMean = 16;
  struct Stream {
    QString id;
    std::optional<double> downloaded;  // the most the records or the partial files have shown
    std::optional<double> size;        // real or estimated, as sizeIsReal says
    bool sizeIsReal = false;
    bool reported = false;           // a record of it came
    std::optional<double> expected;  // what the description gave, until a record tells
    bool finished = false;
    // Its first record after a resume may carry what waited in the buffers while it was stopped, however
    // late that record comes: its bytes are then a new start, not speed.
    bool woken = true;
    // The tool's guesses of its size, weighed (see above); estimatedAt: the bytes at the last one.
    double guessSum = 0;
    double guessWeight = 0;
    double estimatedAt = 0;
    // The last count of each kind.
    std::optional<double> recordBytes;
    std::optional<double> diskBytes;
    // Of a fragmented stream: fragments finished, as the records told; the last record's count of them
    // and of bytes; the fragments' lengths read back from the tool's guesses once, and twice (see guess()).
    std::optional<int> fragmentsDone;
    std::optional<int> fragmentCount;
    std::optional<FragmentRecord> lastFragmentRecord;
    // Its bytes counted as speed, and the running time they began to be.
    double counted = 0;
    std::optional<qint64> countedSinceMs;
    std::deque<LengthRead> lengthsRead;
    std::vector<qint64> fragmentLengths;
    bool sizedByLengths = false;  // fragmentLengths have given a guess
    // The running time when its last fragment set out: its last fragments were then all under way.
    std::optional<qint64> lastSetOutRunningMs;
    // Any of its pictures or sound came (see noteMedia()): the fragments its records told, finished and in
    // all, and the bytes when its first fragment was told finished.
    bool mediaCame = false;
    std::optional<int> toldDone;
    std::optional<int> toldCount;
    std::optional<double> firstFragmentBytes;
  };
  // The size of the whole task: none while a stream's length is not known at all.
  struct Whole {
    std::optional<double> bytes;
    bool estimate = false;
  };
  struct Sample {
    qint64 runningMs;
    double bytes;
    bool gain = false;
    std::vector<double> streamBytes;  // each stream's counted bytes, in the order of streams_
  };

  static Stream named(const QString& id);
  Stream* streamFor(const QString& id);
  void guess(Stream& s, double estimate, std::optional<int> done, std::optional<int> count);
  // The stream's size from its fragments' lengths read back from the tool's guesses, when a new one is read.
  static std::optional<double> lengthGuess(Stream& s, double estimate, int done, int count);
  // Whether what came of a stream holds media yet. A fragmented stream's first fragment may be its
  // initialisation segment, which holds none: a server that has it and none of the rest does not have the
  // stream, as far as anyone can tell, and the task has not fetched any of it.
  static void noteMedia(Stream& s);
  // A stream's fragments are all in, and the tool joins them: a silence then is no stall.
  bool joiningFragments() const;
  // A stream's count of bytes went to bytes at nowMs: the speed's measure and the stall's clock.
  void arrived(Stream& s, double bytes, bool fromDisk, qint64 nowMs);
  // The line of the task as it stands, when one is due (or forced), or the 100% lines it has come to.
  QStringList lines(qint64 nowMs, bool force);
  // What a stream weighs in the whole: its size, never less than what came of it; before any record of it,
  // what the description gave; none without one.
  static std::optional<double> weightOf(const Stream& s);
  Whole whole() const;
  // The fraction of the whole task fetched; none while its size is not known.
  std::optional<double> fraction(const Whole& whole) const;
  double received() const;
  // newBytes came of stream, if one is named.
  void measure(qint64 nowMs, double newBytes, Stream* stream = nullptr);
  std::optional<double> speed() const;
  // A stream's own speed over the same window, from the moment its bytes began to count.
  std::optional<double> speedOf(size_t index) const;
  QString totalText(const Whole& whole) const;
  QString speedText() const;
  // None while nothing comes, and until the rate is measured again after a silence.
  std::optional<double> secondsLeft(const Whole& whole) const;
  // The time a stream down to its last fragments still takes, they all under way; none before.
  std::optional<double> tailSeconds(size_t index) const;
  bool allConnectionsBusy() const;
  bool settledSinceBusy() const;
  // The rate the rest of the task comes at: the speed, or the last one measured with every connection at
  // work while the window holds a moment when some were not.
  std::optional<double> fullRate() const;
  // How long without a byte is a stall.
  qint64 stallAfterMs() const;
  // How long without a byte is a silence, shorter than a stall: longer than the bytes keep to.
  qint64 silenceAfterMs() const;
  int completedCount() const;
  QString nextUncompleted() const;

  std::vector<Stream> streams_;  // the requested ones, in order; any seen id when none was requested
  bool anyRequested_ = false;
  std::shared_ptr<QSet<QString>> completed_;
  std::optional<qint64> firstRecordMs_;
  double shownTarget_ = 0;  // the most of the whole told so far, in the job's terms (100 per stream)
  std::optional<qint64> lastEmitMs_;

  // The speed's clock runs only while the task runs and has settled after a resume; samples of it with the
  // bytes counted by then, the oldest at or before the window's start.
  std::optional<qint64> lastRecordMs_;
  bool paused_ = false;
  qint64 settledAtMs_ = std::numeric_limits<qint64>::min();
  qint64 runningMs_ = 0;
  double countedBytes_ = 0;
  std::deque<Sample> samples_{{0, 0, false, {}}};
  std::optional<qint64> lastArrivalMs_;  // the last time a byte came, or the task went on again
  bool stalled_ = false;
  // Nothing has come for a silence's time, as the last tick saw: whatever the rate was, none is known now.
  bool silent_ = false;
  // The speed when the task was last stopped; the last time a record told of more bytes, and whether the
  // one before was more than a stall's time earlier (or the task went on again since).
  std::optional<double> speedAtPause_;
  std::optional<qint64> lastRecordGainMs_;
  bool recordsSparse_ = false;
  // Since when the server has had the time to answer (the start, the resume, the tool's first word after
  // either), while no byte has come; none before the start.
  std::optional<qint64> answerDueSinceMs_;
  // The running time since every connection is at work (none while some are not), and the speed of the
  // last window that lay wholly after it.
  qint64 busySinceRunningMs_ = std::numeric_limits<qint64>::max();
  std::optional<double> busyRate_;
  // The running time since the speed is measured afresh, after a silence.
  std::optional<qint64> measuredSinceRunningMs_;
  bool heardSinceStart_ = false;
};

}  // namespace Fetchora
