/*
 * Wraps a ChildRun that is started early with its standard input held back, so that a later taker
 * can claim it. The child's line handlers and end callback reach this object only through weak
 * pointers. Lines that arrive before attach() find no target and are dropped. An end that comes
 * first is stored by finish() and handed over by attach(). After attach(), each line and the end
 * are queued to the taker's thread, and a self-reference keeps the object alive until the end has
 * been delivered.
 */
#include "WaitingChild.h"

namespace Fetchora {

ChildRun::Config WaitingChild::Config::run() const {
  ChildRun::Config c;
  c.thread = thread;
  c.program = program;
  c.arguments = arguments;
  c.workingDirectory = workingDirectory;
  c.environment = environment;
  c.niceness = niceness;
  c.privateFiles = privateFiles;
  c.standardOutputAsItComes = standardOutputAsItComes;
  return c;
}

WaitingChild::WaitingChild(Config config) : config_(std::move(config)) {}

std::shared_ptr<WaitingChild> WaitingChild::create(Config config) {
  auto waiting = std::make_shared<WaitingChild>(std::move(config));
  ChildRun::Config c = waiting->config_.run();
  // The process is launched without input and blocks on it until attach() calls
  // provideStandardInput.
  c.standardInputLater = true;
  // Weak captures avoid a cycle, since child_ owns these handlers and this object owns child_.
  std::weak_ptr<WaitingChild> weak = waiting;
  c.onStandardOutput = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->forward(self->standardOutput_, line);
  };
  c.onStandardError = [weak](const QByteArray& line) {
    if (auto self = weak.lock()) self->forward(self->standardError_, line);
  };
  waiting->child_ = ChildRun::create(std::move(c));
  return waiting;
}

void WaitingChild::start() {
  // weak_from_this is empty unless the object came from create(); in that case the outcome is
  // never delivered.
  std::weak_ptr<WaitingChild> weak = weak_from_this();
  child_->start([weak](const ChildRunOutcome& outcome) {
    if (auto self = weak.lock()) self->finish(outcome);
  });
}

bool WaitingChild::isLive() const {
  return child_ && !child_->hasEnded() && !child_->stopRequested();
}

void WaitingChild::stop() {
  if (child_) child_->stop();
}

void WaitingChild::attach(QThread* thread, ChildRun::LineHandler out, ChildRun::LineHandler err,
                          ChildRun::Ended end, const QByteArray& input) {
  auto self = shared_from_this();
  // Every member below is touched only on the process's thread, where finish() also runs, so they
  // need no lock.
  runOn(config_.thread,
        [self, thread, out = std::move(out), err = std::move(err), end = std::move(end), input] {
          if (self->attached_) {
            return;
          }
          self->attached_ = true;
          if (self->endedEarly_) {
            // The process ended before anyone took it over, so its stored outcome goes straight to
            // the taker and the input is never sent.
            runOn(thread, [end, outcome = *self->endedEarly_] { end(outcome); });
            return;
          }
          // Whoever took it over may let go of it now: it lives to hand over its end.
          self->keptUntilEnd_ = self;
          self->target_ = thread;
          self->standardOutput_ = out;
          self->standardError_ = err;
          self->ended_ = end;
          self->child_->provideStandardInput(input);
        });
}

void WaitingChild::forward(const ChildRun::LineHandler& handler, const QByteArray& line) const {
  // target_ stays null until attach(), which is how lines written before the takeover get dropped.
  if (handler && target_) {
    runOn(target_, [handler, line] { handler(line); });
  }
}

void WaitingChild::finish(const ChildRunOutcome& outcome) {
  if (!ended_ || !target_) {
    // The end came before a taker did; attach() delivers it later.
    endedEarly_ = outcome;
    return;
  }
  // The end is the last thing handed over; the taker's handlers go with it, and with them what holds the
  // taker.
  ChildRun::Ended end = std::move(ended_);
  ended_ = nullptr;
  standardOutput_ = nullptr;
  standardError_ = nullptr;
  runOn(target_, [end = std::move(end), outcome] { end(outcome); });
  // This is released last; the caller's locked self keeps the object alive until finish returns.
  keptUntilEnd_.reset();
}

}  // namespace Fetchora
