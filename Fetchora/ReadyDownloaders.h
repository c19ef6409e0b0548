#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "ChildRun.h"

class QThread;

namespace Fetchora {

// Downloader processes started before anything is chosen. Most of a downloader's time on a short download
// is its own start (the interpreter and its modules); a process started when the user begins with a link has
// done that by the time Download is clicked, and then only waits, in the download folder, for the
// description of its stream on its standard input (DownloadPlan). A task's run takes over the ones that were
// started as it would start its own (take()) and starts the others itself.
//
// One process, for the first process of a task, in one download folder: that one fetches the streams of most
// choices one after the other (DownloadPlan), and a second would only slow the analysis it is started
// beside. It goes when processes for another folder or other arguments are prepared, after kIdleLimitMs, at
// discardAll(), and at quit like every child. It runs on the thread "fetchora-ready"; a run that takes it
// gets its lines and its end on the run's own thread, in order. It runs at a lower priority (kNiceness): it
// is work ahead, and the analysis the user waits for comes first.
//
// Thread-safe. The registry's lock is a leaf: no process is started, stopped or told anything under it.
namespace ReadyDownloaders {

constexpr int kIdleLimitMs = 10 * 60 * 1000;
constexpr int kPositions = 1;
// Added to the nice value of a process started ahead; it keeps it once taken over (it waits on the network
// most of the time).
constexpr int kNiceness = 10;

struct Setup {
  QString program;
  QStringList commonArguments;
  QStringList subtitleArguments;
  QString downloadFolder;  // where the processes run
};

// A ready process, taken over by a run.
class Taken {
 public:
  virtual ~Taken() = default;
  virtual std::shared_ptr<ChildRun> run() const = 0;
  // Hands the process its description; from then on its lines and its end are called on thread, in the
  // order the process gave them (at once its end when it had already ended).
  virtual void attach(QThread* thread, ChildRun::LineHandler standardOutput,
                      ChildRun::LineHandler standardError, ChildRun::Ended ended,
                      const QByteArray& input) = 0;
};

// Makes sure a process for each position waits in setup.downloadFolder; what waits for another folder or
// with other arguments is stopped. Returns at once.
void prepare(const Setup& setup);
// The ready process for position that was started with exactly this program, these arguments and this
// folder, which is no longer anyone else's; null when there is none.
std::shared_ptr<Taken> take(int position, const QString& program, const QStringList& arguments,
                            const QString& folder);
// Stops every ready process.
void discardAll();

}  // namespace ReadyDownloaders

}  // namespace Fetchora
