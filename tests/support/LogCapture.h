#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

#include "Platform/SystemLog.h"

// Collects the lines written to the system log while it lives, from any thread: the application's logger
// sends its lines there, and the toolkit writes its own. Header-only because it needs Platform, which the
// test support library does not link.
class LogCapture {
 public:
  LogCapture() {
    SystemLog::setSink([this](SystemLog::Level level, const QString& line) {
      const std::lock_guard lock(mutex_);
      lines_.append(line);
      if (level == SystemLog::Level::Error) errors_.append(line);
    });
  }
  ~LogCapture() { SystemLog::setSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line, of any level, in the order written.
  QStringList lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

  // How many lines of any level contain part.
  int count(const QString& part) const { return int(lines().filter(part).size()); }

  QStringList errorLines() const {
    const std::lock_guard lock(mutex_);
    return errors_;
  }

  // Error lines written under the given function name ("… file.cpp:12 name: message").
  QStringList errorLinesOf(const QString& function) const {
    QStringList found;
    for (const QString& line : errorLines()) {
      if (line.contains(' ' + function + ": ")) {
        found.append(line);
      }
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  QStringList lines_;
  QStringList errors_;
};
