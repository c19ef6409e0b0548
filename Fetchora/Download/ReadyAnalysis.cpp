/*
 * Keeps at most one analysis process started ahead, plus the configuration last asked for, both
 * guarded by gMutex. want() and refill() both go through ensure(), which decides under the lock
 * whether the waiting child is replaced, then stops the old one and starts the new one after
 * releasing it. take() hands the waiting child to the caller, and discard() clears both the wish
 * and the child. Each started child gets a timer on its configuration's thread that stops it if it
 * still waits after kIdleLimitMs.
 */
#include "ReadyAnalysis.h"

#include <QTimer>
#include <mutex>
#include <optional>

#include "Fetchora/Process/ChildProcess.h"

namespace Fetchora::ReadyAnalysis {

namespace {

std::mutex gMutex;
// The last configuration asked for; a take() leaves it in place so that refill() can start the
// next child with it, and only discard() clears it.
std::optional<WaitingChild::Config> gWanted;
std::shared_ptr<WaitingChild> gWaiting;

// Also compares the working directory, whereas take() matches only program and arguments.
bool fits(const WaitingChild& waiting, const WaitingChild::Config& config) {
  const WaitingChild::Config& c = waiting.config();
  return c.program == config.program && c.arguments == config.arguments &&
         c.workingDirectory == config.workingDirectory;
}

// A process nobody took within the limit goes; one taken meanwhile is no longer the one waiting.
void expireLater(const std::shared_ptr<WaitingChild>& started) {
  // A weak pointer, so that the pending timer does not keep a taken child alive.
  const std::weak_ptr<WaitingChild> weak = started;
  runOn(started->config().thread, [weak] {
    QTimer::singleShot(kIdleLimitMs, [weak] {
      std::shared_ptr<WaitingChild> expired;
      {
        std::lock_guard lock(gMutex);
        // If the child was taken or replaced, weak.lock() no longer equals gWaiting (or is null),
        // and nothing is stopped.
        if (gWaiting && gWaiting == weak.lock()) {
          expired.swap(gWaiting);
        }
      }
      if (expired) expired->stop();
    });
  });
}

// Starts one as wanted unless a live one that fits waits; stops a waiting one that does not.
void ensure(std::optional<WaitingChild::Config> newlyWanted) {
  std::shared_ptr<WaitingChild> stale;
  std::shared_ptr<WaitingChild> made;
  {
    std::lock_guard lock(gMutex);
    // refill() passes nullopt, which keeps the previous wish.
    if (newlyWanted) gWanted = std::move(newlyWanted);
    // With no usable wish or during shutdown, the current waiting child is left as it is.
    if (!gWanted || gWanted->program.isEmpty() || isShuttingDown()) {
      return;
    }
    if (gWaiting && gWaiting->isLive() && fits(*gWaiting, *gWanted)) {
      return;
    }
    // The new child is registered before it starts, so a concurrent ensure() sees it and does not
    // start a second one.
    stale.swap(gWaiting);
    made = WaitingChild::create(*gWanted);
    gWaiting = made;
  }
  if (stale) stale->stop();
  made->start();
  expireLater(made);
}

}  // namespace

void want(const WaitingChild::Config& config) {
  ensure(config);
}

std::shared_ptr<WaitingChild> take(const QString& program, const QStringList& arguments) {
  std::shared_ptr<WaitingChild> taken;
  {
    std::lock_guard lock(gMutex);
    if (gWaiting && gWaiting->isLive() && gWaiting->config().program == program &&
        gWaiting->config().arguments == arguments) {
      taken.swap(gWaiting);
    }
  }
  return taken;
}

void refill() {
  ensure(std::nullopt);
}

void discard() {
  std::shared_ptr<WaitingChild> stale;
  {
    std::lock_guard lock(gMutex);
    gWanted.reset();
    stale.swap(gWaiting);
  }
  if (stale) stale->stop();
}

qint64 waitingProcessId() {
  std::lock_guard lock(gMutex);
  return gWaiting && gWaiting->isLive() ? gWaiting->run()->pid() : 0;
}

}  // namespace Fetchora::ReadyAnalysis
