#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTemporaryFile>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Fetchora/Download/AnalysisMapping.h"
#include "Fetchora/Download/AnalysisOutput.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Process/WaitingChild.h"

class QObject;
class QThread;
class QTimer;

namespace Fetchora {

class ChildRun;
class ImageFetcher;

// One analysis of a link: one "yt-dlp -J" process (a whole playlist included), then the covers and site
// icons fetched and direct links probed, all within time limits. Runs on Fetchora's analysis thread and
// completes there, once, unless interruptAll() came first.
class LinkAnalysis : public std::enable_shared_from_this<LinkAnalysis> {
 public:
  struct Request {
    QString link;
    bool playlist = false;
    std::function<void(const QString& line)> lineFunction;  // the tool's stderr lines, when given
    // When given: called once on the analysis thread as soon as the tool's process has ended (before the
    // covers and probes, and not after interruptAll()), with whether it exited well.
    std::function<void(bool exitedWell)> toolEnded;
    // When given: how long the tool has waited for a server's answer (DownloaderService::ServerWaitFunction),
    // on the analysis thread, never after interruptAll().
    DownloaderService::ServerWaitFunction serverWait;
  };
  using Done = std::function<void(bool ok, const AnalysisMapping::Result& result)>;

  static void start(Request request, Done done);
  // The screen with the analyse bar is shown: a process for the next analysis (of one video, or of a
  // playlist) starts now and waits for its link (ReadyAnalysis). Returns at once.
  static void prepareAhead(bool playlist);
  // That screen is gone: the process waiting ahead stops.
  static void discardAhead();
  // The user waits for nothing: the next process starts while one is wanted and none waits. Returns at once.
  static void refillAhead();
  // Ends every running analysis; none of them completes afterwards.
  static void interruptAll();

  // The tool's arguments: the link is not among them but goes to its standard input (standardInput()),
  // where no other user can read it.
  static QStringList arguments(bool playlist);
  static QByteArray standardInput(const QString& link);
  // How an analysis process is run, the link apart.
  static WaitingChild::Config processConfig(const QString& program, bool playlist);
  // A link the tool is handed at all: one line of http or https with a host, without markup ("<", ">",
  // '"'), not read as a batch-file comment. Anything else would be another link than the user's, or none.
  static bool isAcceptedLink(const QString& link);

  // How the log line begins that is written the moment the tool's process has ended.
  static QString processEndedLine() { return QStringLiteral("The analysis process ended:"); }

  static constexpr int kImageTimeoutMs = 5000;
  static constexpr int kProbeTimeoutMs = 10000;

  LinkAnalysis(Request request, Done done);
  ~LinkAnalysis();

 private:
  void run();
  void processEnded(bool ok);
  void errorLine(const QByteArray& raw);
  void textCame(const QByteArray& bytes);
  void descriptionCame(const char* data, qint64 size);
  void trafficCame(AnalysisOutput::Traffic traffic);
  // The link has been handed to the tool: from now its silence may be the server's.
  void linkGiven();
  void tick();
  void answered();
  void enrich();
  void probeDone(int index, bool opened, bool hasVideo, int height, double duration, int audioKbps);
  void imagesDone(const QHash<QUrl, QImage>& images);
  void maybeComplete();
  void complete(bool ok);
  void cancel();
  void dispose();

  Request request_;
  Done done_;
  std::atomic<bool> cancelled_{false};
  bool completed_ = false;

  // Set on the analysis thread before the run starts; interruptAll() stops it from any thread.
  std::mutex childMutex_;
  std::shared_ptr<ChildRun> child_;

  // Analysis thread only.
  QObject* context_ = nullptr;
  // The tool's output, its description read into tables as it comes: the sheet need not wait for tens of
  // megabytes to be read once the tool has ended. The description is written to disk as it comes too: the
  // tasks keep it there for their downloads, which cut their processes' input out of it.
  std::unique_ptr<AnalysisOutput> output_;
  std::unique_ptr<QTemporaryFile> text_;
  bool textFailed_ = false;
  // Since when the tool has waited for a server's answer (on clock_), none while it does not; whether it
  // has asked at all since the link was given (its first request restarts the clock: the time the tool
  // takes to set out is nobody's silence); whether a wait was told.
  QElapsedTimer clock_;
  QTimer* ticker_ = nullptr;  // context_'s
  std::optional<qint64> waitingSinceMs_;
  bool asked_ = false;
  bool waitTold_ = false;
  AnalysisMapping::Result result_;
  int pendingProbes_ = 0;
  bool imagesFinished_ = false;
  ImageFetcher* images_ = nullptr;
};

}  // namespace Fetchora
