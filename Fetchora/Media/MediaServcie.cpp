/*
 * Keeps the title suffix under a mutex and turns a URL or a text into the name the player loads.
 */
#include "MediaServcie.h"

#include <QDir>
#include <mutex>

namespace {
std::mutex gMutex;
QString gSuffixTitle;
}  // namespace

QString MediaServcie::Convert_Suffix_Title() {
  std::lock_guard lock(gMutex);
  return gSuffixTitle;
}

void MediaServcie::setConvert_Suffix_Title(const QString& text) {
  std::lock_guard lock(gMutex);
  gSuffixTitle = text;
}

QString MediaServcie::handleURL(const QUrl& url) {
  if (url.isLocalFile()) {
    return QDir::cleanPath(url.toLocalFile());
  }
  if (url.scheme().isEmpty()) {
    // A URL without a scheme keeps only its path, and an empty path gives empty text.
    return url.path().isEmpty() ? QString() : QDir::cleanPath(url.path());
  }
  return url.toString(QUrl::FullyEncoded);
}

QString MediaServcie::handleURL(const QString& pathOrUrl) {
  // Text starting with "/" is cleaned as a path; through QUrl, a "#" or "?" in a file name would
  // start a fragment or query.
  if (pathOrUrl.startsWith(QLatin1Char('/'))) {
    return QDir::cleanPath(pathOrUrl);
  }
  return handleURL(QUrl(pathOrUrl));
}
