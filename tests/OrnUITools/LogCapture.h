/*
 * Routes SystemLog output into a list for tests: the constructor installs a sink and the
 * destructor clears it with an empty one. The mutex guards the list, so lines() copies it safely
 * while the sink appends, and count() matches whole lines exactly.
 */
#pragma once

#include <QMutex>
#include <QStringList>

#include "Platform/SystemLog.h"

// Collects the system-log lines written while it lives.
class LogCapture {
 public:
  LogCapture() {
    SystemLog::setSink([this](SystemLog::Level, const QString& line) {
      QMutexLocker lock(&mutex_);
      lines_.append(line);
    });
  }
  ~LogCapture() { SystemLog::setSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList lines() const {
    QMutexLocker lock(&mutex_);
    return lines_;
  }
  int count(const QString& line) const { return int(lines().count(line)); }

 private:
  mutable QMutex mutex_;
  QStringList lines_;
};
