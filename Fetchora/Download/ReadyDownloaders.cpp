#include "ReadyDownloaders.h"

#include <QTimer>
#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/YtDlpTool.h"
#include "Fetchora/Process/ChildProcess.h"

namespace Fetchora::ReadyDownloaders {

namespace {

QThread* readyThread() {
  return workerThread(QStringLiteral("fetchora-ready"));
}

class Ready final : public Taken, public std::enable_shared_from_this<Ready> {
 public:
  int position = 0;
  QString program;
  QStringList arguments;
  QString folder;
  quint64 token = 0;
  std::shared_ptr<ChildRun> child;

  // Ready thread only.
  QThread* target = nullptr;
  ChildRun::LineHandler standardOutput;
  ChildRun::LineHandler standardError;
  ChildRun::Ended ended;
  std::optional<ChildRunOutcome> endedEarly;

  std::shared_ptr<ChildRun> run() const override { return child; }

  bool fits(int atPosition, const QString& withProgram, const QStringList& withArguments,
            const QString& inFolder) const override {
    return position == atPosition && program == withProgram && arguments == withArguments &&
           folder == inFolder;
  }

  void attach(QThread* thread, ChildRun::LineHandler out, ChildRun::LineHandler err, ChildRun::Ended end,
              const QByteArray& input) override {
    auto self = shared_from_this();
    runOn(readyThread(),
          [self, thread, out = std::move(out), err = std::move(err), end = std::move(end), input] {
            if (self->endedEarly) {
              runOn(thread, [end, outcome = *self->endedEarly] { end(outcome); });
              return;
            }
            self->target = thread;
            self->standardOutput = out;
            self->standardError = err;
            self->ended = end;
            self->child->provideStandardInput(input);
          });
  }

  // Lines and the end, on the ready thread, go on to the run that took the process.
  void forward(const ChildRun::LineHandler& handler, const QByteArray& line) const {
    if (handler && target) {
      runOn(target, [handler, line] { handler(line); });
    }
  }
  void finish(const ChildRunOutcome& outcome) {
    if (!ended || !target) {
      endedEarly = outcome;
      return;
    }
    // The end is the last thing handed over; the run's handlers go with it, and with them what holds the run.
    ChildRun::Ended end = std::move(ended);
    ended = nullptr;
    standardOutput = nullptr;
    standardError = nullptr;
    runOn(target, [end = std::move(end), outcome] { end(outcome); });
  }
};

std::mutex gMutex;
std::vector<std::shared_ptr<Ready>> gReady;
quint64 gNextToken = 1;

bool isLive(const Ready& r) {
  return r.child && !r.child->hasEnded() && !r.child->stopRequested();
}

void stopAll(const std::vector<std::shared_ptr<Ready>>& list) {
  for (const auto& r : list) {
    if (r->child) r->child->stop();
  }
}

std::shared_ptr<Ready> makeReady(const Setup& setup, int position, quint64 token) {
  auto r = std::make_shared<Ready>();
  r->position = position;
  r->program = setup.program;
  r->arguments = setup.commonArguments + DownloadPlan::readyArguments(position, setup.subtitleArguments);
  r->folder = setup.downloadFolder;
  r->token = token;
  ChildRun::Config c;
  c.thread = readyThread();
  c.program = r->program;
  c.arguments = r->arguments;
  c.workingDirectory = r->folder;
  c.environment = YtDlpTool::environment();
  c.standardInputLater = true;
  c.niceness = kNiceness;
  std::weak_ptr<Ready> weak = r;
  c.onStandardOutput = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->forward(self->standardOutput, line);
  };
  c.onStandardError = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->forward(self->standardError, line);
  };
  r->child = ChildRun::create(std::move(c));
  return r;
}

// Under gMutex: the processes that go on waiting and those that must stop, for a setup that wants the first
// `processes` positions; fresh (restart) keeps none.
void sortLocked(const Setup& setup, int processes, bool fresh, std::vector<std::shared_ptr<Ready>>& kept,
                std::vector<std::shared_ptr<Ready>>& stale) {
  for (const auto& r : gReady) {
    const bool fits = r->position < processes && r->program == setup.program &&
                      r->folder == setup.downloadFolder &&
                      r->arguments == setup.commonArguments +
                                          DownloadPlan::readyArguments(r->position, setup.subtitleArguments);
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
        made.push_back(makeReady(setup, position, token));
        kept.push_back(made.back());
      }
    }
    gReady = kept;
  }
  stopAll(stale);
  for (const auto& r : made) {
    std::weak_ptr<Ready> weak = r;
    r->child->start([weak](const ChildRunOutcome& outcome) {
      if (auto self = weak.lock()) self->finish(outcome);
    });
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
