// Every test process gets its own home: HOME, the XDG folders and the videos folder point into a fresh
// temporary folder, so no test reads or writes a real user's files, and tests can run in any order.
//
// The process's own temporary folder is inside that folder too, so a test program that a test starts again
// (a death test's child, a program a test runs as its child) makes its home inside the home of the process
// that started it. Such a child often ends by _exit, a signal or a kill, which removes nothing; the parent's
// removal at its own end then takes the child's folder along.
#include <gtest/gtest.h>

#ifdef QUILLON_TESTS_WITHOUT_WIDGETS
#include <QCoreApplication>
#else
#include <QApplication>
#endif
#include <QDir>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/quillon-test-XXXXXX");
  if (!home.isValid()) {
    std::fprintf(stderr, "cannot make a temporary home folder in %s: %s\n", qPrintable(QDir::tempPath()),
                 qPrintable(home.errorString()));
    return 2;
  }
  TestEnvironment::prepare(home.path());

  ::testing::InitGoogleTest(&argc, argv);
#ifdef QUILLON_TESTS_WITHOUT_WIDGETS
  // The programs of the layers without windows run as those layers run in a program without widgets.
  QCoreApplication app(argc, argv);
#else
  QApplication app(argc, argv);
#endif
  // libmpv and our number formatting both need the C numeric locale, as the program sets it.
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
