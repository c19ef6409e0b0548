#include "ReadyDownloaders.h"

#include <QTimer>
#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/Process/ChildProcess.h"
#include "Fetchora/Process/WaitingChild.h"

namespace Fetchora::ReadyDownloaders {

namespace {

QThread* readyThread() {
  return workerThread(QStringLiteral("fetchora-ready"));
}

class Ready final : public Taken {
 public:
  int position = 0;
  quint64 token = 0;
  std::shared_ptr<WaitingChild> waiting;

  std::shared_ptr<ChildRun> run() const override { return waiting->run(); }

  bool fits(int atPosition, const QString& withProgram, const QStringList& withArguments,
            const QString& inFolder) const override {
    const WaitingChild::Config& c = waiting->config();
    return position == atPosition && c.program == withProgram && c.arguments == withArguments &&
           c.workingDirectory == inFolder;
  }

  void attach(QThread* thread, ChildRun::LineHandler out, ChildRun::LineHandler err, ChildRun::Ended end,
              const QByteArray& input) override {
    waiting->attach(thread, std::move(out), std::move(err), std::move(end), input);
  }
};

std::mutex gMutex;
std::vector<std::shared_ptr<Ready>> gReady;
quint64 gNextToken = 1;

bool isLive(const Ready& r) {
  return r.waiting->isLive();
}

void stopAll(const std::vector<std::shared_ptr<Ready>>& list) {
  for (const auto& r : list) {
    r->waiting->stop();
  }
}

QStringList argumentsFor(const Setup& setup, int position) {
  return setup.commonArguments + DownloadPlan::readyArguments(position, setup.subtitleArguments);
}

WaitingChild::Config configFor(const Setup& setup, int position) {
  WaitingChild::Config c;
  c.thread = readyThread();
  c.program = setup.program;
  c.arguments = argumentsFor(setup, position);
  c.workingDirectory = setup.downloadFolder;
  c.environment = YtDlpTool::environment();
  c.niceness = kNiceness;
  return c;
}

// Under gMutex: the processes that go on waiting and those that must stop, for a setup that wants the first
// `processes` positions; fresh (restart) keeps none.
void sortLocked(const Setup& setup, int processes, bool fresh, std::vector<std::shared_ptr<Ready>>& kept,
                std::vector<std::shared_ptr<Ready>>& stale) {
  for (const auto& r : gReady) {
    const bool fits =
        r->position < processes &&
        r->fits(r->position, setup.program, argumentsFor(setup, r->position), setup.downloadFolder);
    (!fresh && fits && isLive(*r) ? kept : stale).push_back(r);
  }
}

void start(const Setup& setup, int processes, bool fresh) {
  if (isShuttingDown()) {
    return;
  }
  processes = std::clamp(processes, 0, kPositions);
  std::vector<std::shared_ptr<Ready>> stale;
  std::vector<std::shared_ptr<Ready>> made;
  quint64 token = 0;
  {
    std::lock_guard lock(gMutex);
    token = gNextToken++;
    std::vector<std::shared_ptr<Ready>> kept;
    sortLocked(setup, processes, fresh, kept, stale);
    const bool startable = !setup.program.isEmpty() && !setup.downloadFolder.isEmpty();
    for (int position = 0; startable && position < processes; ++position) {
      const bool waiting = std::any_of(kept.begin(), kept.end(),
                                       [position](const auto& r) { return r->position == position; });
      if (!waiting) {
        auto r = std::make_shared<Ready>();
        r->position = position;
        r->token = token;
        r->waiting = WaitingChild::create(configFor(setup, position));
        made.push_back(r);
        kept.push_back(made.back());
      }
    }
    gReady = kept;
  }
  stopAll(stale);
  for (const auto& r : made) {
    r->waiting->start();
  }
  if (made.empty()) {
    return;
  }
  // A process nobody took within the limit goes; one taken meanwhile is no longer listed.
  runOn(readyThread(), [token] {
    QTimer::singleShot(kIdleLimitMs, [token] {
      std::vector<std::shared_ptr<Ready>> expired;
      {
        std::lock_guard lock(gMutex);
        auto keep = std::stable_partition(gReady.begin(), gReady.end(),
                                          [token](const auto& r) { return r->token != token; });
        expired.assign(keep, gReady.end());
        gReady.erase(keep, gReady.end());
      }
      stopAll(expired);
    });
  });
}

}  // namespace

void restart(const Setup& setup, int processes) {
  start(setup, processes, true);
}

void prepare(const Setup& setup, int processes) {
  start(setup, processes, false);
}

std::vector<std::shared_ptr<Taken>> takeAll() {
  std::vector<std::shared_ptr<Ready>> all;
  {
    std::lock_guard lock(gMutex);
    all.swap(gReady);
  }
  std::vector<std::shared_ptr<Taken>> live;
  std::vector<std::shared_ptr<Ready>> gone;
  for (const auto& r : all) {
    if (isLive(*r)) {
      live.push_back(r);
    } else {
      gone.push_back(r);
    }
  }
  stopAll(gone);
  return live;
}

void discardAll() {
  std::vector<std::shared_ptr<Ready>> all;
  {
    std::lock_guard lock(gMutex);
    all.swap(gReady);
  }
  stopAll(all);
}

}  // namespace Fetchora::ReadyDownloaders
