#pragma once

#include <QString>
#include <atomic>

// Life of one download task. The raw values are stored and compared by the application, so their order is
// fixed.
enum class DownloaderTaskState : int {
  created = 0,
  waiting = 1,
  running = 2,
  suspended = 3,
  resuming = 4,
  canceled = 5,
  failed = 6,
  succeeded = 7,
  done = 8,
};

// "created", "waiting", … "done"; an out-of-range value gives an empty text.
inline QString DownloaderTaskStateText(DownloaderTaskState state) {
  switch (state) {
    case DownloaderTaskState::created:
      return QStringLiteral("created");
    case DownloaderTaskState::waiting:
      return QStringLiteral("waiting");
    case DownloaderTaskState::running:
      return QStringLiteral("running");
    case DownloaderTaskState::suspended:
      return QStringLiteral("suspended");
    case DownloaderTaskState::resuming:
      return QStringLiteral("resuming");
    case DownloaderTaskState::canceled:
      return QStringLiteral("canceled");
    case DownloaderTaskState::failed:
      return QStringLiteral("failed");
    case DownloaderTaskState::succeeded:
      return QStringLiteral("succeeded");
    case DownloaderTaskState::done:
      return QStringLiteral("done");
  }
  return {};
}

// The one way a task's state changes once the task exists. "canceled" is never left, and "failed" only
// becomes "canceled" (a failed row deleted), so no late answer or finish can bring back a task the user
// deleted or a failure already shown. True when the state is now `to`.
inline bool moveTaskState(std::atomic<DownloaderTaskState>& state, DownloaderTaskState to) {
  DownloaderTaskState now = state.load();
  do {
    if (now == to) {
      return true;
    }
    if (now == DownloaderTaskState::canceled ||
        (now == DownloaderTaskState::failed && to != DownloaderTaskState::canceled)) {
      return false;
    }
  } while (!state.compare_exchange_weak(now, to));
  return true;
}
