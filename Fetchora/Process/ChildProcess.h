#pragma once

#include <QProcess>
#include <QString>
#include <QThread>
#include <chrono>
#include <functional>

namespace Fetchora {

// Children are started from long-lived worker threads with their own event loops: PR_SET_PDEATHSIG fires
// when the forking *thread* ends, so a short-lived thread would take its children with it.
// Each name gets one thread, created on first use and kept until the process ends.
QThread* workerThread(const QString& name);

// Runs f on the worker thread's event loop (queued, never inline).
void runOn(QThread* thread, std::function<void()> f);

// Sets up a QProcess before start(): own process group (so pause and stop reach the tool's own children),
// default SIGINT, empty signal mask, and death with the application; niceness above 0 is added to the
// child's nice value (it can never be taken back). With privateFiles, what the child and its own children
// make can be read and written by the user alone (umask 077). The child inherits standard input, output and
// error only: every other descriptor closes at its exec.
void prepareChild(QProcess& process, int niceness = 0, bool privateFiles = false);

// Signals the child's whole process group; false when the group is gone or the signal failed.
bool signalGroup(qint64 pid, int signal);

// Every live child is registered with what removes its partial output, so that shutdown() can end them all.
// Returns a token for unregisterChild().
using ChildCleanup = std::function<void()>;
quint64 registerChild(qint64 pid, ChildCleanup cleanup);
void unregisterChild(quint64 token);
// Replaces what shutdown() runs after ending a registered child.
void setChildCleanup(quint64 token, ChildCleanup cleanup);

// True once shutdown() has begun: runs must then neither restart nor call back.
bool isShuttingDown();

// Ends every registered child (SIGCONT and SIGTERM to its group, SIGKILL after the grace period) and runs
// each one's clean-up. The one Fetchora call that waits, and only for the grace period and a little more.
void shutdown(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

}  // namespace Fetchora
