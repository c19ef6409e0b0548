#pragma once

#include <QUrl>

// Opens a web page (the source page of a download, the product's pages) in the desktop's browser.
namespace PageOpener {

// The opener's outcome is read (Workspace::open): a desktop that cannot open the page ends in an error line
// under function ("Fail to open <address> (<why>)") and an alert, however late the opener says so, and also
// when the screen that asked has gone meanwhile. function must be a string literal.
void open(const QUrl& url, const char* function);

}  // namespace PageOpener
