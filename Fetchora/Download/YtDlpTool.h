#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>

namespace Fetchora::YtDlpTool {

// The downloader the host handed over (a link is followed to the real program, so that a user's newer
// copy in its place is what runs). Empty when none was given or it is not an executable file.
void setPath(const QString& path);
QString program();

// Arguments every run starts with: no user or system configuration, no cache.
QStringList baseArguments();

// UTF-8 text regardless of the user's locale, and lines as soon as they are written.
QProcessEnvironment environment();

// The first line the program's --version prints; empty when the program is missing, fails or does not
// answer within the timeout. Waits for the child: never call it on the main thread.
QString version(std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The line the task gets when the program is missing.
QString notFoundLine();

}  // namespace Fetchora::YtDlpTool
