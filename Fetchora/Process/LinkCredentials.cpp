#include "LinkCredentials.h"

#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Fetchora::LinkCredentials {

namespace {

bool endsAuthority(QChar c) {
  switch (c.unicode()) {
    case '/':
    case '?':
    case '#':
    case '"':
    case '<':
    case '>':
    case '`':
    case '\\':
      return true;
    default:
      return c.isSpace();
  }
}

// Where the authority that starts at start ends.
qsizetype authorityEnd(const QString& text, qsizetype start) {
  qsizetype end = start;
  while (end < text.size() && !endsAuthority(text.at(end))) {
    ++end;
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

QStringList spellings(const QStringList& given) {
  QStringList all;
  for (const QString& decoded : given) {
    if (decoded.isEmpty()) continue;
    all << decoded << QString::fromLatin1(QUrl::toPercentEncoding(decoded)) << asInFileName(decoded);
  }
  all.removeAll(QString());
  all.removeDuplicates();
  std::stable_sort(all.begin(), all.end(),
                   [](const QString& a, const QString& b) { return a.size() > b.size(); });
  return all;
}

Secret secretOf(const QUrl& link, const QString& typedUserInfo) {
  QStringList users{link.userName(QUrl::FullyDecoded), link.userName(QUrl::FullyEncoded)};
  QStringList passwords{link.password(QUrl::FullyDecoded), link.password(QUrl::FullyEncoded)};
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

// The length of the longest beginning of one of the spellings that text holds at position at.
qsizetype longestBeginning(const QString& text, qsizetype at, const QStringList& spellings) {
  qsizetype longest = 0;
  for (const QString& spelling : spellings) {
    qsizetype n = 0;
    while (n < spelling.size() && at + n < text.size() && text.at(at + n) == spelling.at(n)) {
      ++n;
    }
    longest = std::max(longest, n);
  }
  return longest;
}

// The user name, a separator, as much of a password of that user name as follows (the longest of them:
// two links may share a user name), and the "@" after it.
void cutUserInfo(QString& text, const QString& user, const QStringList& passwords) {
  for (const QString& separator : {QStringLiteral(":"), QStringLiteral("\uFF1A"), QStringLiteral("_")}) {
    const QString lead = user + separator;
    for (qsizetype at = text.indexOf(lead); at >= 0; at = text.indexOf(lead, at)) {
      qsizetype end = at + lead.size();
      const qsizetype password = longestBeginning(text, end, passwords);
      if (password == 0) {
        at = end;
        continue;
      }
      end += password;
      if (end < text.size() && text.at(end) == QLatin1Char('@')) ++end;
      text.remove(at, end - at);
    }
  }
}

void cutWholeWords(QString& text, const QString& word) {
  for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at)) {
    const qsizetype end = at + word.size();
    if ((isWordCharacter(word.front()) && isWordCharacterAt(text, at - 1)) ||
        (isWordCharacter(word.back()) && isWordCharacterAt(text, end))) {
      ++at;
      continue;
    }
    text.remove(at, word.size());
  }
}

// Every secret's user information first: a user name cut alone would leave its password without the
// name that shows where it is.
QString cut(QString text, const std::vector<Secret>& secrets) {
  QStringList users;
  QHash<QString, QStringList> passwordsOf;
  for (const Secret& secret : secrets) {
    for (const QString& user : secret.users) {
      users << user;
      passwordsOf[user] << secret.passwords;
    }
  }
  users.removeDuplicates();
  std::stable_sort(users.begin(), users.end(),
                   [](const QString& a, const QString& b) { return a.size() > b.size(); });
  for (const QString& user : std::as_const(users)) {
    const QStringList& passwords = passwordsOf[user];
    if (!passwords.isEmpty()) cutUserInfo(text, user, passwords);
    text.remove(user + QLatin1Char('@'));
  }
  for (const Secret& secret : secrets) {
    for (const QString& password : secret.passwords) cutWholeWords(text, password);
    for (const QString& user : secret.users) cutWholeWords(text, user);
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
    const qsizetype end = authorityEnd(text, start);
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

}  // namespace

QString strip(const QString& text) {
  const QString kept = stripLinks(text);
  const auto secrets = remembered();
  return secrets ? cut(kept, *secrets) : kept;
}

QString strip(const QString& text, const QUrl& link) {
  if (link.userInfo().isEmpty()) return strip(text);
  std::vector<Secret> secrets{secretOf(link, {})};
  if (const auto others = remembered()) secrets.insert(secrets.end(), others->begin(), others->end());
  return cut(stripLinks(text), secrets);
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
  const qsizetype at = link.lastIndexOf(QLatin1Char('@'), authorityEnd(link, start) - 1);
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
