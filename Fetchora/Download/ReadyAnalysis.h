#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "Fetchora/Process/WaitingChild.h"

namespace Fetchora {

// The analysis process started before the link is given. yt-dlp's own start (the interpreter and its
// modules) is a third of a short analysis; while the analyse bar is on screen one process has done it and
// waits for the link on its standard input, so the user's click waits only for the page itself.
//
// At most one waits. It lives while wanted (want() until discard(): the screen with the analyse bar is
// shown), ends after kIdleLimitMs unused and at quit like every child; the next one starts only when the
// user waits for nothing (refill(): a sheet gone without a download, an analysis that gave none, downloads
// over), so that it never takes the processor from the analysis or the download the user waits for.
//
// Thread-safe. Under its lock ChildRun's lock is taken (whether the waiting process still lives, its id);
// no process is started, stopped or told anything under it. SheetWorkAhead says when one is wanted.
namespace ReadyAnalysis {

constexpr int kIdleLimitMs = 10 * 60 * 1000;

// From now on a process runs as config says and waits: it starts now unless one such waits already (one
// that waits with another program or other arguments stops). Returns at once.
void want(const WaitingChild::Config& config);
// The process waiting with this program and these arguments, now the caller's; none when there is no such
// one (a waiting process that does not fit goes on waiting).
std::shared_ptr<WaitingChild> take(const QString& program, const QStringList& arguments);
// Starts the next one when one is wanted and none waits. Returns at once.
void refill();
// No process is wanted any more; the waiting one stops.
void discard();
// The process id of the one waiting; 0 when none waits.
qint64 waitingProcessId();

}  // namespace ReadyAnalysis

}  // namespace Fetchora
