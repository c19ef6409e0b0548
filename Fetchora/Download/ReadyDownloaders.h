#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "Fetchora/Process/ChildRun.h"

class QThread;

namespace Fetchora {

// Downloader processes started before anything is chosen. Most of a downloader's time on a short download
// is its own start (the interpreter and its modules); a process started when the user begins with a link has
// done that by the time Download is clicked, and then only waits, in the download folder, for the
// description of its stream on its standard input (DownloadPlan). The task started next takes them all over
// (takeAll()); its run uses those that were started as it would start its own and stops the others.
//
// They live only while a sheet may use them: one for the first stream while a link is analysed (restart()),
// as many as the sheet's choice may need once it shows (prepare()), none once it has closed or the analysis
// failed (discardAll()); after kIdleLimitMs in any case, and at quit like every child. They run on the thread
// "fetchora-ready"; a run that takes one gets its lines and its end on the run's own thread, in order. They
// run at a lower priority (kNiceness): they are work ahead, and the analysis the user waits for comes first.
//
// Thread-safe. The registry's lock is a leaf: no process is started, stopped or told anything under it.
namespace ReadyDownloaders {

constexpr int kIdleLimitMs = 10 * 60 * 1000;
constexpr int kPositions = 2;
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
  // Whether it was started for position with exactly this program, these arguments and this folder.
  virtual bool fits(int position, const QString& program, const QStringList& arguments,
                    const QString& folder) const = 0;
  // Hands the process its description; from then on its lines and its end are called on thread, in the
  // order the process gave them (at once its end when it had already ended).
  virtual void attach(QThread* thread, ChildRun::LineHandler standardOutput,
                      ChildRun::LineHandler standardError, ChildRun::Ended ended,
                      const QByteArray& input) = 0;
};

// Every ready process stops (it was started for something earlier), and processes (at most kPositions)
// start afresh in setup.downloadFolder for the first positions. Returns at once.
void restart(const Setup& setup, int processes);
// Makes sure a process waits in setup.downloadFolder for each of the first processes positions (at most
// kPositions): those missing start; those for a later position, another folder or other arguments stop.
// Returns at once.
void prepare(const Setup& setup, int processes);
// Every ready process still waiting, no longer anyone else's; the caller uses or stops each.
std::vector<std::shared_ptr<Taken>> takeAll();
// Stops every ready process.
void discardAll();

}  // namespace ReadyDownloaders

}  // namespace Fetchora
