// Every test process gets its own home: HOME, the XDG folders and the videos folder point into a fresh
// temporary folder, so no test reads or writes a real user's files, and tests can run in any order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>

#include "support/TestEnvironment.h"

int main(int argc, char** argv) {
  QTemporaryDir home(QDir::tempPath() + "/quillon-test-XXXXXX");
  if (!home.isValid()) {
    return 2;
  }
  TestEnvironment::prepare(home.path());

  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  // libmpv and our number formatting both need the C numeric locale, as the program sets it.
  std::setlocale(LC_NUMERIC, "C");
  return RUN_ALL_TESTS();
}
