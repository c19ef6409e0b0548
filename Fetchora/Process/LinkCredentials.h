#pragma once

#include <QString>
#include <QUrl>

namespace Fetchora::LinkCredentials {

// A tool says the link it works on in its lines ("ERROR: Unsupported URL: http://user:password@host/…",
// ffmpeg's "from 'http://…'"), user name and password included. Every line of a tool goes through strip()
// where it is read, before anything logs, shows or keeps it.
//
// The user information of every "scheme://" link in text is cut out: from the "://" to the last "@" before
// the authority ends (a "/", "?" or "#", white space, or a character that never stands unencoded in a link:
// '"', '<', '>', '`', '\\'). The last "@", as the tools read it: a password may hold one unencoded. A text
// with "@" outside the user information of a link (an e-mail address, a path, "@" in a link's path or query)
// keeps it.
QString strip(const QString& text);

// The link without its user name and password.
QUrl strip(const QUrl& link);

// strip(text), and the user name and password of link taken out wherever text holds them as the tool read
// them: a tool names what has no title of its own after its link's last part, which for a link without a
// path is its authority ("generic video #user:password@host").
QString strip(const QString& text, const QUrl& link);

}  // namespace Fetchora::LinkCredentials
