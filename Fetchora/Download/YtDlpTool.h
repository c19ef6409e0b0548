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
// answer within the timeout. Waits for the child: never call it on the main thread. The answer is kept for
// knownVersion() while the program's file stays the same.
QString version(std::chrono::milliseconds timeout = std::chrono::seconds(30));
// What version() last answered for the program as it is on disk now; empty when it has not been asked (or
// the file changed since). Starts nothing, waits for nothing.
QString knownVersion();
// Whether a version line ("2024.04.09", a nightly "2024.04.09.232843") names that release or a later one;
// false for anything else, an unknown version included.
bool isAtLeast(const QString& version, int year, int month, int day);

// The release the project's tests were run with (tools/yt-dlp.version), whose behaviour the program may
// rely on where another release's is not known.
QString provenVersion();

// Arguments of a download run that need a release newer than some a user may have in place: only those the
// known version understands, none while the version is unknown.
QStringList downloadArguments();

// The line the task gets when the program is missing.
QString notFoundLine();

}  // namespace Fetchora::YtDlpTool
