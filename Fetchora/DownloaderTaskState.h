#pragma once

#include <QString>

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
