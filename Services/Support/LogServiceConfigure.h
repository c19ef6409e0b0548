#pragma once

#include <spdlog/logger.h>

#include <QString>
#include <memory>

// The one logger of the process: every line goes to the system log and to an appending file in the data
// folder ("Logs/<bundle id>.log"), with date, level, thread, file:line and function. A launch that finds the
// file already there writes "-- Relauched App --" before its first line.
class LogServiceConfigure {
 public:
  static LogServiceConfigure& shared();

  // The logger with the file at logFileURL().
  LogServiceConfigure();
  // The logger with its file at path (tests set up several).
  explicit LogServiceConfigure(const QString& path);

  // "<data folder>/Logs/<bundle id>.log"; creates "Logs" when missing (a failure is ignored).
  static QString logFileURL();

  std::shared_ptr<spdlog::logger> log;
  QString logPath;
};

// Messages are evaluated only when the line is written.
#define QUILLON_LOG_AT(level, message)                                                                       \
  do {                                                                                                       \
    auto& quillonLogger_ = LogServiceConfigure::shared().log;                                                \
    if (quillonLogger_ && quillonLogger_->should_log(level)) {                                               \
      quillonLogger_->log(spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, level, \
                          "{}", QString(message).toStdString());                                             \
    }                                                                                                        \
  } while (0)

#define LOG_INFO(message) QUILLON_LOG_AT(spdlog::level::info, message)
#define LOG_ERROR(message) QUILLON_LOG_AT(spdlog::level::err, message)
