/*
 * Hands a URL to Workspace::open and, only when the outcome says the page was not shown, writes an
 * error line and shows a one-button alert.
 */
#include "Controllers/PageOpener.h"

#include "OrnUITools/OrnUITool.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/LogAt.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace PageOpener {

void open(const QUrl& url, const char* function) {
  const QString address = url.toString();
  // The callback captures copies of the address and the function pointer and nothing of the
  // caller, so it can run after the caller is gone.
  Workspace::open(url, nullptr, [address, function](const Workspace::RevealOutcome& outcome) {
    if (outcome.shown) return;
    LOG_ERROR_AT(function, QStringLiteral("Fail to open ") + address + QStringLiteral(" (") + outcome.reason +
                               QLatin1Char(')'));
    OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("error_title"),
                                 SwitchLanguageUtil::localizedString("page_open_fail_label"),
                                 SwitchLanguageUtil::localizedString("ok_title"), 1,
                                 QStringLiteral("AppIcon"));
  });
}

}  // namespace PageOpener
