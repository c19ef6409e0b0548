// Lines made of the pieces a tool writes about a link with a user name and password, in every spelling,
// around words that must stay: each generated from a seed of its own, under AddressSanitizer and UBSan, for a
// few seconds. The password is gone from what is left, and every other word is there, in its order.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QUrl>

#include "Fetchora/Process/LinkCredentials.h"
#include "Sanitized/Seeded.h"

using Fetchora::LinkCredentials::strip;

namespace {

// Characters of a password: every one a tool may meet. One of the marked ones is in each password, so that
// no word of the text around it, nor what the text is made of (quotes, "@", ":"), holds any spelling of the
// password by chance: none of those holds a marked character, a "%" or a "\".
const char16_t* const kMarked[] = {u"`", u"\\", u"'", u"é", u"日", u"😀", u"~", u"!", u"*", u"$"};
const char16_t* const kPlain[] = {u"a", u"Z", u"q", u"9", u"0",  u":", u"(", u")", u" ",
                                  u"/", u"?", u"#", u"@", u"\"", u"%", u"[", u"]", u"{",
                                  u"}", u"+", u",", u";", u"=",  u"&", u".", u"-"};
// Words a title, a file name or a tool's line is made of.
const char* const kWords[] = {
    "clip", "One", "video",   "(1)",         "240p",     "1.5MiB",   "[download]", "ERROR", "#",
    "mp4",  "of",  "generic", "Destination", "12.40MiB", "(x)",      "((",         "))",    "9w",
    "Zq",   "a",   "ETA",     "00.05",       "test",     "Loopback", "[generic]",  "1",     "h.test"};
const char* const kUsers[] = {"quser", "clip", "One", "u", "a", "Loopback", "x.y-z", "user1"};
const char* const kHosts[] = {"127.0.0.1:8080", "[::1]:8080", "h.test", "example.com"};

struct Link {
  QString user;      // decoded
  QString password;  // decoded
  QString host;
  QString typed;  // the link as the user gave it
};

Link makeLink(Seeded& g) {
  Link link;
  link.user = QString::fromLatin1(g.pick(kUsers));
  const int length = 1 + g.below(8);
  const int marked = g.below(length + 1);
  for (int i = 0; i <= length; ++i) {
    link.password += QString::fromUtf16(i == marked ? g.pick(kMarked) : g.pick(kPlain));
  }
  link.host = QString::fromLatin1(g.pick(kHosts));
  // What a link must encode, and now and then a character the tool takes as it is.
  QByteArray keep = "!$&'()*+,;=:~";
  if (g.chance(50)) keep += "`\\[]{}";
  QString password = QString::fromLatin1(QUrl::toPercentEncoding(link.password, keep));
  if (g.chance(20)) password.replace(QLatin1String("%40"), QLatin1String("@"));
  link.typed = "http://" + link.user + ":" + password + "@" + link.host + (g.chance(30) ? "" : "/v.mp4");
  return link;
}

QString json(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(2, array.size() - 4));
}

QString asciiJson(const QString& text) {
  QString escaped;
  for (const QChar c : json(text)) {
    escaped +=
        c.unicode() > 0x7E ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')) : QString(c);
  }
  return escaped;
}

// One piece of a line: what the tool writes, and what is left of it once the credentials are cut.
struct Piece {
  QString written;
  QString kept;
};

// The link as the user typed it is known to the program only once remembered.
Piece credentialPiece(Seeded& g, const Link& link, bool remembered) {
  const QString decoded = link.user + ":" + link.password;
  const QString encoded = link.user + ":" + QString::fromLatin1(QUrl::toPercentEncoding(link.password));
  const QString typed = link.typed.mid(7, link.typed.lastIndexOf('@') - 7);
  const QString& userInfo = remembered && g.chance(40) ? typed : g.chance(50) ? encoded : decoded;
  const QString path = g.chance(50) ? QStringLiteral("/v.mp4") : QString();
  switch (g.below(6)) {
    case 0:  // a link
      return {"http://" + userInfo + "@" + link.host + path, "http://" + link.host + path};
    case 1:  // the user information before its host, as in "Extracting URL: …"
      return {userInfo + "@" + link.host, link.host};
    case 2:  // a link quoted in JSON
      return {"\"" + (g.chance(50) ? json : asciiJson)("http://" + userInfo + "@" + link.host + path) + "\"",
              "\"" + json("http://" + link.host + path) + "\""};
    case 3:  // the user information alone, quoted in JSON
      return {"\"" + (g.chance(50) ? json : asciiJson)(userInfo + "@" + link.host) + "\"",
              "\"" + json(link.host) + "\""};
    case 4:  // the password alone
      return {g.chance(50) ? link.password : QString::fromLatin1(QUrl::toPercentEncoding(link.password)), {}};
    default:  // the user name alone before its host
      return {link.user + "@" + link.host, link.host};
  }
}

struct Line {
  QString written;
  QString kept;
};

Line makeLine(Seeded& g, const Link& link, bool remembered) {
  Line line;
  for (int i = g.below(8); i >= 0; --i) {
    Piece piece;
    if (g.chance(40)) {
      piece = credentialPiece(g, link, remembered);
    } else {
      // A word, now and then one that is the user name.
      const QString word = g.chance(30) ? link.user : QString::fromLatin1(g.pick(kWords));
      piece = {word, word};
    }
    line.written += piece.written + (i > 0 ? " " : "");
    line.kept += piece.kept + (i > 0 ? " " : "");
  }
  return line;
}

// Whether text holds the password where it stands as a word of its own: not glued to a longer word (a letter,
// a digit, ".", "_" or "-") on a side where the password begins or ends with one of those.
bool holdsStanding(const QString& text, const QString& password) {
  const auto wordLike = [](QChar c) { return c.isLetterOrNumber() || QStringLiteral("._-").contains(c); };
  const auto glued = [&](qsizetype at) { return at >= 0 && at < text.size() && wordLike(text.at(at)); };
  for (qsizetype at = text.indexOf(password); at >= 0; at = text.indexOf(password, at + 1)) {
    const bool before = wordLike(password.front()) && glued(at - 1);
    const bool after = wordLike(password.back()) && glued(at + password.size());
    if (!before && !after) return true;
  }
  return false;
}

// What a cut leaves is made of the text's own characters in their order.
bool onlyCut(const QString& from, const QString& to) {
  qsizetype at = 0;
  for (const QChar c : to) {
    while (at < from.size() && from.at(at) != c) ++at;
    if (at++ >= from.size()) return false;
  }
  return true;
}

// Cuts text for link as the program does: for the link given, and for every link remembered.
QString stripped(const QString& text, const Link& link, bool remembered) {
  if (!remembered) return strip(text, QUrl(link.typed, QUrl::TolerantMode));
  Fetchora::LinkCredentials::remember(link.typed);
  const QString kept = strip(text);
  Fetchora::LinkCredentials::forgetAllForTesting();
  return kept;
}

// Inputs the generators found faults with, as they wrote them.
struct Found {
  const char* link;
  QString text;
  QString expected;
};
const Found kFound[] = {
    // Cutting one copy joined the text around it into another.
    {"http://u:(x)@127.0.0.1/p", "((x)x))", ")"},
    // A user name was cut as a word.
    {"http://user1:0&*9@h.test/v.mp4", "user1@h.test user1 0&*9", "h.test user1 "},
    // A backslash ended the link that was remembered, and nothing of it was.
    {"http://user1:;%23.-%25{Z\\:@127.0.0.1:8080", "(x %3B%23.-%25%7BZ%5C%3A y)", "(x  y)"},
    // The authority of a link in a line ended at a "?" of its password, before the "@" that ends it.
    {"http://u:@%3Fa.@h.test/v.mp4", "http://u:@?a.@h.test", "http://h.test"},
    // A password that holds the user name and an "@" lost those alone.
    {"http://a:a@+:=@%C3%A9%23)@[::1]:8080", "[generic] a a@+:=@é#) a:a@+:=@%C3%A9%23)@[::1]:8080",
     "[generic] a  [::1]:8080"},
};

}  // namespace

TEST(LinkCredentialsGenerated, EveryOtherWordOfALineIsKeptAndThePasswordIsGone) {
  for (const Found& found : kFound) {
    const Link link{{}, {}, {}, QString::fromUtf8(found.link)};
    for (const bool remembered : {false, true}) {
      // QUrl takes no unencoded "@" in a password: such a link is cut only once remembered.
      if (!remembered && !QUrl(link.typed, QUrl::TolerantMode).isValid()) continue;
      EXPECT_EQ(stripped(found.text, link, remembered).toStdString(), found.expected.toStdString())
          << found.text.toStdString() << (remembered ? ", remembered" : "");
    }
  }

  forSeeds([&](quint64 seed) {
    Seeded g(seed);
    const Link link = makeLink(g);
    const bool remembered = g.chance(50) || !QUrl(link.typed, QUrl::TolerantMode).isValid();
    const Line line = makeLine(g, link, remembered);
    const QString kept = stripped(line.written, link, remembered);
    if (kept == line.kept) return true;
    ADD_FAILURE() << "seed " << seed << (remembered ? ", remembered" : "")
                  << "\nlink:     " << link.typed.toStdString()
                  << "\nwritten:  " << line.written.toStdString() << "\nkept:     " << kept.toStdString()
                  << "\nexpected: " << line.kept.toStdString();
    return false;
  });
}

// Texts made of nothing but pieces of the credentials, nested in each other: whatever is left holds no
// standing password, and a second strip finds nothing more to cut.
TEST(LinkCredentialsGenerated, NothingLeftHoldsThePassword) {
  forSeeds([&](quint64 seed) {
    Seeded g(seed);
    const Link link = makeLink(g);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(link.password));
    const QString parts[] = {link.user, link.password, encoded, ":", "@", "http://",
                             link.host, "(",           ")",     " ", "x"};
    QString text;
    for (int i = g.below(24); i >= 0; --i) {
      const QString& part = parts[g.below(std::size(parts))];
      // Now and then a piece of a part, as a name cut at a byte count.
      text += g.chance(15) ? part.left(g.below(part.size() + 1)) : part;
    }
    const bool remembered = g.chance(50) || !QUrl(link.typed, QUrl::TolerantMode).isValid();
    const QString kept = stripped(text, link, remembered);
    const bool fault = !onlyCut(text, kept) || holdsStanding(kept, link.password) ||
                       holdsStanding(kept, encoded) || stripped(kept, link, remembered) != kept;
    if (!fault) return true;
    ADD_FAILURE() << "seed " << seed << (remembered ? ", remembered" : "")
                  << "\nlink:    " << link.typed.toStdString() << "\nwritten: " << text.toStdString()
                  << "\nkept:    " << kept.toStdString();
    return false;
  });
}
