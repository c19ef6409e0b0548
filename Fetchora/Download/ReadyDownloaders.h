#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <vector>

#include "Fetchora/Process/ChildRun.h"

class QThread;

namespace Fetchora {

// Downloader processes started before anything is chosen. Most of a downloader's time on a short download
// is its own start (the interpreter and its modules); a process started while the user looks at the sheet
// has done that by the time Download is clicked, and then only waits, in the download folder, for the
// description of its stream on its standard input (DownloadPlan). The task that Download starts takes them
// over (handOver(), takeFor()); its run uses those that were started as it would start its own and stops the
// others.
//
// Each process belongs to an owner: the link it was started for (open()). Only its owner keeps or stops it,
// so the end of one link's analysis never touches what the next link prepared. SheetWorkAhead is the one
// owner in the program and says when they start and stop; after kIdleLimitMs unused they end in any case,
// and at quit like every child. They run on the thread "fetchora-ready"; a run that takes one gets its lines
// and its end on the run's own thread, in order.
//
// They run at the normal priority: they are started only while no analysis runs (the analyse bar shown, an
// analysis's own process ended), so they take no processor from it, and a process taken over is work the
// user waits for. (A lower priority could not be taken back at the takeover: an ordinary user may raise a
// nice value, never lower it.)
//
// Thread-safe. Under the registry's lock ChildRun's lock is taken (whether a process still lives), and the
// worker registry's (the thread); no process is started, stopped or told anything under it.
namespace ReadyDownloaders {

constexpr int kIdleLimitMs = 10 * 60 * 1000;
constexpr int kPositions = 2;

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

// "fetchora-ready", where the processes run and their idle limits are kept.
QThread* thread();

// A new owner, with no process yet; owners are never reused.
quint64 open();
// Makes sure a process of owner waits in setup.downloadFolder for each of the first `processes` positions
// (at most kPositions): those missing start; those for a later position, another folder or other arguments
// stop. Does nothing for an owner that is closed (discarded or handed over). Returns at once.
void prepare(quint64 owner, const Setup& setup, int processes);
// owner's processes are for the first start of task taskID from now on (takeFor()); owner is closed.
void handOver(quint64 owner, qint64 taskID);
// The processes handed over to taskID and still waiting, no longer anyone else's; the caller uses or stops
// each.
std::vector<std::shared_ptr<Taken>> takeFor(qint64 taskID);
// owner's processes stop, those handed over and not taken included, and owner is closed.
void discard(quint64 owner);

// The spare: one process for the first position that belongs to no link yet. It is started while nothing
// the user waits for runs (the analyse bar shown, a sheet gone, the downloads over), so that the next link's
// sheet finds its downloader loaded however soon Download is clicked; the next link adopts it. wantSpare()
// makes sure one waits as setup says, from now on until discardSpare() (which stops it); refillSpare()
// starts the next one as setup says while one is wanted and none waits; both return at once. adoptSpare()
// makes the one waiting owner's, when owner is open.
void wantSpare(const Setup& setup);
void refillSpare(const Setup& setup);
void adoptSpare(quint64 owner);
void discardSpare();
// The process id of the spare that waits; 0 when none does. For a look from outside.
qint64 spareProcessId();
// The process ids of owner's processes that wait, by position; for a look from outside (tests, the log).
std::vector<qint64> waitingProcessIds(quint64 owner);

}  // namespace ReadyDownloaders

}  // namespace Fetchora
