#include <QApplication>
#include <clocale>

#include "App/Support/DataFolder.h"
#include "App/Support/LogServiceConfigure.h"
#include "Platform/Bundle.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Numbers in tool arguments and in libmpv must not follow the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("Quillon"));
  QApplication::setApplicationVersion(Bundle::main().shortVersion());
  QApplication::setOrganizationDomain(QStringLiteral("quillon.org"));

  DataFolder::path();
  LogServiceConfigure::shared();
  return 0;
}
