#include "LinkCredentials.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Fetchora::LinkCredentials {

namespace {

// Where the authority that starts at start ends: as the tools read a link, at its first "/", "?" or "#". In
// a text around the link, white space and the characters that never stand unencoded in a link ('"', '<',
// '>') end it too; a backtick or a backslash does not, for a tool reads them as part of a password.
qsizetype authorityEnd(const QString& text, qsizetype start, bool inText) {
  qsizetype end = start;
  for (; end < text.size(); ++end) {
    const QChar c = text.at(end);
    if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) break;
    if (inText && (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>'))) {
      break;
    }
  }
  return end;
}

// The user name and password of one link, each in every spelling a tool may give it, longest first.
struct Secret {
  QStringList users;
  QStringList passwords;
  bool operator==(const Secret&) const = default;
};

// As the downloader makes a text fit a file name (outside its restricted mode): the colons between digits
// ("12:30") become '_', the characters a file system or a shell may not take their full-width look-alikes
// ('/' and '\\' the slashes of mathematics), a run of one look-alike one, a control character nothing.
QString asInFileName(const QString& text) {
  static const QRegularExpression timeLike(QStringLiteral("[0-9]+(?::[0-9]+)+"));
  QString timesKept = text;
  QRegularExpressionMatchIterator it = timeLike.globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    timesKept.replace(match.capturedStart(), match.capturedLength(),
                      match.captured().replace(QLatin1Char(':'), QLatin1Char('_')));
  }
  QString fitted;
  QChar lastLookAlike;
  for (const QChar c : std::as_const(timesKept)) {
    QChar lookAlike;
    switch (c.unicode()) {
      case '/':
        lookAlike = QChar(0x29F8);
        break;
      case '\\':
        lookAlike = QChar(0x29F9);
        break;
      case '"':
      case '*':
      case ':':
      case '<':
      case '>':
      case '?':
      case '|':
        lookAlike = QChar(c.unicode() + 0xFEE0);
        break;
      case '\n':
        fitted += QLatin1Char(' ');
        lastLookAlike = QChar();
        continue;
      default:
        if (c.unicode() < 32 || c.unicode() == 127) continue;
        fitted += c;
        lastLookAlike = QChar();
        continue;
    }
    if (lookAlike != lastLookAlike) fitted += lookAlike;
    lastLookAlike = lookAlike;
  }
  return fitted;
}

// As a JSON string holds the text between its quotes: the tools write JSON with every character beyond
// ASCII escaped, or with only what JSON must escape.
QString asInJson(const QString& text, bool asciiOnly) {
  QString escaped;
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '"':
        escaped += QLatin1String("\\\"");
        continue;
      case '\\':
        escaped += QLatin1String("\\\\");
        continue;
      case '\b':
        escaped += QLatin1String("\\b");
        continue;
      case '\f':
        escaped += QLatin1String("\\f");
        continue;
      case '\n':
        escaped += QLatin1String("\\n");
        continue;
      case '\r':
        escaped += QLatin1String("\\r");
        continue;
      case '\t':
        escaped += QLatin1String("\\t");
        continue;
      default:
        break;
    }
    if (c.unicode() < 0x20 || (asciiOnly && c.unicode() > 0x7E)) {
      escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      escaped += c;
    }
  }
  return escaped;
}

QStringList spellings(const QStringList& given) {
  QStringList all;
  for (const QString& decoded : given) {
    if (decoded.isEmpty()) continue;
    all << decoded << QString::fromLatin1(QUrl::toPercentEncoding(decoded)) << asInFileName(decoded)
        << asInJson(decoded, true) << asInJson(decoded, false);
  }
  all.removeAll(QString());
  all.removeDuplicates();
  std::stable_sort(all.begin(), all.end(),
                   [](const QString& a, const QString& b) { return a.size() > b.size(); });
  return all;
}

Secret secretOf(const QUrl& link, const QString& typedUserInfo) {
  QStringList users;
  QStringList passwords;
  // An invalid link's pieces are not what the tool reads: "u:p@rd@host" gives no host, and "p" for password.
  if (link.isValid()) {
    users << link.userName(QUrl::FullyDecoded) << link.userName(QUrl::FullyEncoded);
    passwords << link.password(QUrl::FullyDecoded) << link.password(QUrl::FullyEncoded);
  }
  if (!typedUserInfo.isEmpty()) {
    // The user's own spelling, and what it means: a link with an unencoded "@" in its password is one the
    // downloader reads (up to the last "@") but QUrl does not.
    const qsizetype colon = typedUserInfo.indexOf(QLatin1Char(':'));
    const QString user = typedUserInfo.left(colon < 0 ? typedUserInfo.size() : colon);
    const QString password = colon < 0 ? QString() : typedUserInfo.mid(colon + 1);
    users << user << QUrl::fromPercentEncoding(user.toUtf8());
    passwords << password << QUrl::fromPercentEncoding(password.toUtf8());
  }
  return {spellings(users), spellings(passwords)};
}

// A character that, beside a spelling that begins or ends with one, makes the spelling part of a longer word
// or number ("1" in "1.5MiB").
bool isWordCharacter(QChar c) {
  return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
}

bool isWordCharacterAt(const QString& text, qsizetype at) {
  return at >= 0 && at < text.size() && isWordCharacter(text.at(at));
}

bool isLetterOrNumberAt(const QString& text, qsizetype at) {
  return at >= 0 && at < text.size() && text.at(at).isLetterOrNumber();
}

// The longest of the spellings that text holds whole at position at, and the longest beginning of one that
// it holds there cut short.
struct Beginnings {
  qsizetype whole = 0;
  qsizetype cut = 0;
};

Beginnings beginningsAt(const QString& text, qsizetype at, const QStringList& spellings) {
  Beginnings found;
  for (const QString& spelling : spellings) {
    qsizetype n = 0;
    while (n < spelling.size() && at + n < text.size() && text.at(at + n) == spelling.at(n)) {
      ++n;
    }
    qsizetype& longest = n == spelling.size() ? found.whole : found.cut;
    longest = std::max(longest, n);
  }
  return found;
}

// The separator between a user name and its password, as a tool may spell it, at position at: its length,
// or 0. The downloader makes '_' of a colon between two digits in a file name.
qsizetype separatorAt(const QString& text, qsizetype at, const QString& user) {
  if (at >= text.size()) return 0;
  const QChar c = text.at(at);
  if (c == QLatin1Char(':') || c == QChar(0xFF1A)) return 1;
  if (c == QLatin1Char('_') && user.back().isDigit() && at + 1 < text.size() && text.at(at + 1).isDigit()) {
    return 1;
  }
  return 0;
}

// Where the user name, standing at position at, ends a credential: followed by its "@", or by a separator, a
// password of that user name (the longest of them: two links may share a user name) and the "@" after it.
// A name cut at a byte count may end inside the password: a beginning of one longer than every whole one
// counts where the "@" or the end of the text follows, or anything but a letter or digit. -1 where the user
// name is only a word.
qsizetype credentialEnd(const QString& text, qsizetype at, const QString& user,
                        const QStringList& passwords) {
  const auto withAt = [&](qsizetype after) {
    return after < text.size() && text.at(after) == QLatin1Char('@') ? after + 1 : after;
  };
  const qsizetype end = at + user.size();
  if (end < text.size() && text.at(end) == QLatin1Char('@')) return end + 1;
  const qsizetype separator = separatorAt(text, end, user);
  if (separator == 0) return -1;
  const qsizetype password = end + separator;
  const Beginnings beginnings = beginningsAt(text, password, passwords);
  if (beginnings.cut > beginnings.whole && !isLetterOrNumberAt(text, password + beginnings.cut)) {
    return withAt(password + beginnings.cut);
  }
  // An empty password: "user:@host".
  if (beginnings.whole > 0 || withAt(password) > password) return withAt(password + beginnings.whole);
  return -1;
}

// The length of the credential that the user name at position at begins, or 0: not one where it is the end
// of a longer word ("squser:…").
qsizetype credentialAt(const QString& text, qsizetype at, const QString& user, const QStringList& passwords) {
  if (!QStringView(text).sliced(at).startsWith(user)) return 0;
  if (user.front().isLetterOrNumber() && isLetterOrNumberAt(text, at - 1)) return 0;
  const qsizetype end = credentialEnd(text, at, user, passwords);
  return end < 0 ? 0 : end - at;
}

// The length of the password at position at where it stands as a word of its own, or 0.
qsizetype standingAt(const QString& text, qsizetype at, const QString& password) {
  if (!QStringView(text).sliced(at).startsWith(password)) return 0;
  if ((isWordCharacter(password.front()) && isWordCharacterAt(text, at - 1)) ||
      (isWordCharacter(password.back()) && isWordCharacterAt(text, at + password.size()))) {
    return 0;
  }
  return password.size();
}

// The user information where it stands as a credential (a user name with its separator and password, or
// with its "@"), and each password where it stands as a word of its own; a user name alone is a word like
// any other and stays. At each place the longest of them goes: a password may hold a user name and its "@",
// and one password may begin another.
QString cut(QString text, const std::vector<Secret>& secrets) {
  QStringList users;
  QStringList passwords;
  QHash<QString, QStringList> passwordsOf;
  for (const Secret& secret : secrets) {
    passwords << secret.passwords;
    for (const QString& user : secret.users) {
      users << user;
      passwordsOf[user] << secret.passwords;
    }
  }
  users.removeDuplicates();
  passwords.removeDuplicates();
  // Most places begin none of them: only those that begin one are looked at closely.
  QSet<QChar> firsts;
  for (const QStringList* list : {&users, &passwords}) {
    for (const QString& spelling : *list) firsts.insert(spelling.front());
  }
  for (qsizetype at = 0; at < text.size();) {
    qsizetype longest = 0;
    if (firsts.contains(text.at(at))) {
      for (const QString& user : std::as_const(users)) {
        longest = std::max(longest, credentialAt(text, at, user, passwordsOf[user]));
      }
      for (const QString& password : std::as_const(passwords)) {
        longest = std::max(longest, standingAt(text, at, password));
      }
    }
    if (longest > 0) {
      text.remove(at, longest);
    } else {
      ++at;
    }
  }
  return text;
}

// The links remembered: read by every line logged, so a reader only copies a pointer under the lock.
std::mutex gRememberedMutex;
std::shared_ptr<const std::vector<Secret>> gRemembered;
std::atomic<bool> gAnyRemembered{false};

std::shared_ptr<const std::vector<Secret>> remembered() {
  if (!gAnyRemembered.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(gRememberedMutex);
  return gRemembered;
}

QString stripLinks(const QString& text) {
  // Most lines (progress, every line without a link) hold no "@": they pass without a copy.
  if (!text.contains(QLatin1Char('@'))) {
    return text;
  }
  const QLatin1String separator("://");
  QString kept;
  qsizetype copied = 0;
  for (qsizetype found = text.indexOf(separator); found >= 0; found = text.indexOf(separator, found + 3)) {
    const qsizetype start = found + separator.size();
    const qsizetype end = authorityEnd(text, start, true);
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (end > start && at >= start) {
      kept += QStringView(text).mid(copied, start - copied);
      copied = at + 1;
    }
    found = std::max(found, end - 3);
  }
  if (copied == 0) {
    return text;
  }
  kept += QStringView(text).mid(copied);
  return kept;
}

// The links the program knows first: a password may hold what ends a link's authority in other text ("/",
// "?", "#", white space, an "@"), and only its known spellings say where it ends.
QString stripOnce(const QString& text, const std::vector<Secret>* secrets) {
  return stripLinks(secrets ? cut(text, *secrets) : text);
}

// Until nothing more is cut: cutting one copy may join the text around it into another ("((x)x))" holds
// "(x)" again once its inner "(x)" is gone).
QString stripAll(const QString& text, const std::vector<Secret>* secrets) {
  // Only ever cut: a text of the same length is the same text.
  QString kept = stripOnce(text, secrets);
  for (qsizetype before = text.size(); kept.size() != before;) {
    before = kept.size();
    kept = stripOnce(kept, secrets);
  }
  return kept;
}

}  // namespace

QString strip(const QString& text) {
  const auto secrets = remembered();
  return stripAll(text, secrets.get());
}

QString strip(const QString& text, const QUrl& link) {
  if (link.userInfo().isEmpty()) return strip(text);
  std::vector<Secret> secrets{secretOf(link, {})};
  if (const auto others = remembered()) secrets.insert(secrets.end(), others->begin(), others->end());
  return stripAll(text, &secrets);
}

QUrl strip(const QUrl& link) {
  return link.userInfo().isEmpty() ? link : link.adjusted(QUrl::RemoveUserInfo);
}

bool anyRemembered() {
  return gAnyRemembered.load(std::memory_order_acquire);
}

void remember(const QString& link) {
  const qsizetype scheme = link.indexOf(QLatin1String("://"));
  if (scheme < 0) return;
  const qsizetype start = scheme + 3;
  const qsizetype at = link.lastIndexOf(QLatin1Char('@'), authorityEnd(link, start, false) - 1);
  if (at < start) return;
  const Secret secret = secretOf(QUrl(link, QUrl::TolerantMode), link.mid(start, at - start));
  if (secret.users.isEmpty() && secret.passwords.isEmpty()) return;
  std::lock_guard lock(gRememberedMutex);
  if (gRemembered && std::find(gRemembered->begin(), gRemembered->end(), secret) != gRemembered->end()) {
    return;
  }
  auto next = std::make_shared<std::vector<Secret>>(gRemembered ? *gRemembered : std::vector<Secret>());
  next->push_back(secret);
  gRemembered = std::move(next);
  gAnyRemembered.store(true, std::memory_order_release);
}

void forgetAllForTesting() {
  std::lock_guard lock(gRememberedMutex);
  gRemembered.reset();
  gAnyRemembered.store(false, std::memory_order_release);
}

}  // namespace Fetchora::LinkCredentials
