#pragma once

#include <QString>

// Writes a stack trace with function names and lines to "<folder>/<time>-<pid>.txt" when the process dies
// of SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT, then lets the signal end the process as it would have.
// Everything that needs memory or Qt (the folder, the file name) is done by start(); the handler itself
// only opens the file and unwinds.
class CrashReporter {
 public:
  // "<data folder>/Crashes". Returns false when the folder cannot be made or the handlers not installed.
  static bool start();
  static bool start(const QString& folder);

  // The file a crash would write, empty before start().
  static QString reportPath();
};
