/*
 * Sends log lines either to a sink that the program has set or, when none is set, to the system
 * log. The sink lives in a shared pointer behind a mutex, so setSink may run on any thread while
 * lines are being written.
 */
#include "Platform/SystemLog.h"

#include <syslog.h>

#include <memory>
#include <mutex>

namespace SystemLog {

namespace {

std::mutex gMutex;
std::shared_ptr<const Sink> gSink;

int priorityOf(Level level) {
  switch (level) {
    case Level::Debug:
      return LOG_DEBUG;
    case Level::Info:
      return LOG_INFO;
    case Level::Notice:
      return LOG_NOTICE;
    case Level::Warning:
      return LOG_WARNING;
    case Level::Error:
      return LOG_ERR;
  }
  return LOG_INFO;
}

void writeToSyslog(Level level, const QString& line) {
  static std::once_flag opened;
  // The log is opened once, on the first line written to it.
  std::call_once(opened, [] { openlog("Quillon", LOG_PID, LOG_USER); });
  // "%s": the line is data, never a format.
  syslog(priorityOf(level), "%s", line.toUtf8().constData());
}

}  // namespace

void write(Level level, const QString& line) {
  std::shared_ptr<const Sink> sink;
  {
    std::lock_guard lock(gMutex);
    // The sink is copied under the lock and called after the lock is released, so a concurrent
    // setSink cannot free it mid-call and a sink that logs does not deadlock.
    sink = gSink;
  }
  if (sink) {
    (*sink)(level, line);
  } else {
    writeToSyslog(level, line);
  }
}

void setSink(Sink sink) {
  // An empty sink clears gSink, which sends lines to the system log again.
  auto next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::lock_guard lock(gMutex);
  gSink = std::move(next);
}

}  // namespace SystemLog
