#pragma once

#include <QString>
#include <QUrl>

// Links we hand to the desktop's browser. Only a strictly read http(s) address with a host counts: the
// tolerant reading accepts nearly any text ("not an address" becomes a relative path).
namespace WebAddress {

// The address, or an invalid QUrl when text is not one.
QUrl from(const QString& text);
bool isValid(const QString& text);

}  // namespace WebAddress
