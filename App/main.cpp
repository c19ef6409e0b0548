#include <QApplication>
#include <QFontDatabase>
#include <clocale>

#include "App/AppDelegate.h"
#include "App/ApplicationStyle.h"
#include "App/TerminationSignals.h"
#include "Platform/Bundle.h"
#include "Platform/Dispatch.h"
#include "Platform/FreedMemory.h"
#include "PlatformWidgets/Workspace.h"

int main(int argc, char** argv) {
  FreedMemory::shareFewHeaps();
  QApplication app(argc, argv);
  QApplication::setStyle(new ApplicationStyle);
  // Two things the first window waits for, which Qt does only when first asked, are asked for on workers
  // while this thread builds the window: the desktop's bus, and the font list (the system's font
  // configuration is read when the first text is measured).
  Workspace::connectInBackground();
  Dispatch::global(Dispatch::QoS::Utility).async([] { QFontDatabase::families(); });
  // libmpv refuses to start under a locale whose decimal point is not ".", and tool arguments must not
  // follow the user's locale either.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("Quillon"));
  QApplication::setApplicationVersion(Bundle::main().shortVersion());
  QApplication::setOrganizationDomain(QStringLiteral("quillon.org"));
  // Closing the last window asks first (downloads may be running): the delegate decides, not Qt.
  QApplication::setQuitOnLastWindowClosed(false);

  AppDelegate delegate;
  TerminationSignals terminationSignals;
  QObject::connect(&terminationSignals, &TerminationSignals::received, &delegate,
                   &AppDelegate::terminateWithoutAsking);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

  delegate.applicationDidFinishLaunching();
  app.exec();
  return 0;
}
