#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Fetchora/Download/AnalysisMapping.h"
#include "Fetchora/Process/WaitingChild.h"

class QObject;
class QThread;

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
  // The tool's answer, written to disk as it comes and read from there once: it may be tens of megabytes,
  // and the tasks keep it there for their downloads.
  std::unique_ptr<QTemporaryFile> text_;
  qint64 textBytes_ = 0;
  bool textFailed_ = false;
  AnalysisMapping::Result result_;
  int pendingProbes_ = 0;
  bool imagesFinished_ = false;
  ImageFetcher* images_ = nullptr;
};

}  // namespace Fetchora
