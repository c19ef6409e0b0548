#pragma once

#include <QString>
#include <QUrl>

namespace Fetchora::LinkCredentials {

// A tool says the link it works on in its lines ("ERROR: Unsupported URL: http://user:password@host/…",
// ffmpeg's "from 'http://…'"), user name and password included, and names things after it: what has no
// title of its own is named after the link's last part, which for a link without a path is its authority
// ("ERROR: [generic] user:password@127.0.0: Unable to download webpage", a title "generic video
// #user:password@127.0.0", a file "generic video #user：password@127.0.0.mp4"). Every line of a tool goes
// through strip() where it is read, before anything logs, shows or keeps it, and the log strips every line
// again before it is written.
//
// The user name and password of every link remembered (remember()) are cut out wherever the text holds them,
// as strip(text, link) does for one link: first, for only their known spellings say where a password that
// holds a "/", "?", "#", a blank or an "@" ends. Then the user information of every other "scheme://" link
// in text: from the "://" to the last "@" before the authority ends (a "/", "?" or "#", white space, or a
// character that never stands unencoded in a link: '"', '<', '>'). The last "@", as the tools read it: a
// password may hold one unencoded, and a backtick or a backslash. A text with "@" outside the user
// information of a link (an e-mail address, a path, "@" in a link's path or query) keeps it. What is left
// holds none of them: a cut that joins the text around it into another copy is cut again.
QString strip(const QString& text);

// The link without its user name and password.
QUrl strip(const QUrl& link);

// strip(text), and the user name and password of link cut out wherever they stand as a credential, in each
// spelling a tool may give them (as the link spells them, percent-decoded, percent-encoded, between the
// quotes of JSON, and as the downloader makes them fit a file name: ':' as '：', '/' as '⧸', a control
// character dropped, …):
// - the user name (not the end of a longer word), then its "@", or a separator (':', '：', or '_' between
//   two digits), as much of the password as follows (a name cut at a byte count may end inside it) and the
//   "@" after it;
// - and the password where it stands alone as a whole word (no letter, digit, '.', '_' or '-' right before
//   or after a spelling that begins or ends with one), so that a short one does not eat into the words
//   around it.
// At each place the longest of them goes. A user name alone is a word like any other: a title or a file name
// that holds it keeps it.
QString strip(const QString& text, const QUrl& link);

// Keeps the user name and password of a link the program was given (the text as the user gave it), when it
// has them, for the rest of the process's life: every strip(text) from then on cuts them out, so that a line
// that names them without the link around them loses them wherever it is read or logged.
void remember(const QString& link);
// Whether a link was remembered: strip() may then change a text without "@" too.
bool anyRemembered();

// Forgets every link remembered, as a new process starts: for a test that remembers links, so that the
// tests after it in the same process cut only what they give.
void forgetAllForTesting();

}  // namespace Fetchora::LinkCredentials
