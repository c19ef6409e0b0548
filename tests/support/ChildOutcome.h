#pragma once

#include <QDir>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "support/TestEnvironment.h"

// What a child process found wrong; finish() ends the child with it (exit code 0 when nothing).
class ChildOutcome {
 public:
  void expect(bool ok, const QString& what) {
    if (!ok) failures_ << what;
  }
  [[noreturn]] void finish() {
    for (const QString& failure : failures_) std::fprintf(stderr, "%s\n", qPrintable(failure));
    std::fflush(stderr);
    // _Exit skips the clean-up that would remove the child's home folder.
    QDir(TestEnvironment::root()).removeRecursively();
    std::_Exit(failures_.isEmpty() ? 0 : 1);
  }

 private:
  QStringList failures_;
};
