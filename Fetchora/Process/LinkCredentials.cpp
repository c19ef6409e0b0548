#include "LinkCredentials.h"

#include <algorithm>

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

}  // namespace

QString strip(const QString& text) {
  // Most lines (progress, every line without a link) hold no "@": they pass without a copy.
  if (!text.contains(QLatin1Char('@'))) {
    return text;
  }
  const QLatin1String separator("://");
  QString kept;
  qsizetype copied = 0;
  for (qsizetype found = text.indexOf(separator); found >= 0; found = text.indexOf(separator, found + 3)) {
    const qsizetype start = found + separator.size();
    qsizetype end = start;
    while (end < text.size() && !endsAuthority(text.at(end))) {
      ++end;
    }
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

QString strip(const QString& text, const QUrl& link) {
  QString kept = strip(text);
  if (link.userInfo().isEmpty() || !kept.contains(QLatin1Char('@'))) {
    return kept;
  }
  QString decoded = link.userName(QUrl::FullyDecoded);
  if (!link.password().isEmpty()) {
    decoded += QLatin1Char(':') + link.password(QUrl::FullyDecoded);
  }
  for (const QString& userInfo :
       {decoded, link.userInfo(QUrl::PrettyDecoded), link.userInfo(QUrl::FullyEncoded)}) {
    if (!userInfo.isEmpty()) {
      kept.remove(userInfo + QLatin1Char('@'));
    }
  }
  return kept;
}

QUrl strip(const QUrl& link) {
  return link.userInfo().isEmpty() ? link : link.adjusted(QUrl::RemoveUserInfo);
}

}  // namespace Fetchora::LinkCredentials
