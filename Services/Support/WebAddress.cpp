/*
 * Parses text strictly as a URL and accepts it only with an http or https scheme, in any letter
 * case, and a host.
 */
#include "Services/Support/WebAddress.h"

namespace WebAddress {

QUrl from(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty()) {
    return {};
  }
  return url;
}

bool isValid(const QString& text) {
  return from(text).isValid();
}

}  // namespace WebAddress
