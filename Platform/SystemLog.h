#pragma once

#include <QString>
#include <functional>

// Lines for the system log (syslog). Tests replace the sink to see what would have been written.
namespace SystemLog {

enum class Level { Debug, Info, Notice, Warning, Error };

using Sink = std::function<void(Level, const QString&)>;

void write(Level level, const QString& line);
// Replaces the sink; an empty function restores syslog.
void setSink(Sink sink);

}  // namespace SystemLog
