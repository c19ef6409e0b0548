#pragma once

#include <spdlog/logger.h>

#include <QString>

#include "Services/Support/LogServiceConfigure.h"

// Like LOG_INFO / LOG_ERROR, but the line carries the given function name instead of the C++ one: the
// records and recording code logs under the operation names our log readers search for
// ("updateTableData()", "createFolder(url:)", …), which differ from the C++ spelling.
// function must be a string literal (spdlog keeps the pointer until the line is written).
#define QUILLON_LOG_NAMED(level, function, message)                                           \
  do {                                                                                        \
    auto& quillonNamedLogger_ = LogServiceConfigure::shared().log;                            \
    if (quillonNamedLogger_ && quillonNamedLogger_->should_log(level)) {                      \
      quillonNamedLogger_->log(spdlog::source_loc{__FILE__, __LINE__, function}, level, "{}", \
                               QString(message).toStdString());                               \
    }                                                                                         \
  } while (0)

#define LOG_INFO_AT(function, message) QUILLON_LOG_NAMED(spdlog::level::info, function, message)
#define LOG_ERROR_AT(function, message) QUILLON_LOG_NAMED(spdlog::level::err, function, message)
