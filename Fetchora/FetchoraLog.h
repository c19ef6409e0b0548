#pragma once

#include <QString>
#include <functional>

namespace Fetchora {

enum class LogLevel { Info, Warning, Error };

// Fetchora writes no log of its own; the host ties this hook to its logger. Without a hook lines are dropped.
using LogHandler = std::function<void(LogLevel, const QString&)>;
void setLogHandler(LogHandler handler);
void log(LogLevel level, const QString& message);

}  // namespace Fetchora
