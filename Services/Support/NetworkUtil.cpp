/*
 * Encodes a field map as a multipart/form-data body, posts it with Qt's network stack and maps
 * every outcome to a reply map with one entry. post checks the address and builds the body on the
 * caller's thread. Then, on the main thread, it makes one network manager per request. When the
 * reply finishes, replyDictionary turns it into {"data"} or {"error"} before completion is called,
 * and the reply and manager are deleted later on that thread.
 */
#include "Services/Support/NetworkUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>

#include "Platform/Dispatch.h"

namespace {

// Used as the transfer timeout: a request whose bytes stop moving for 60 000 ms is aborted by Qt,
// leaving no HTTP status, so the reply becomes {"error": Qt's description}.
constexpr int kTimeoutMilliseconds = 60000;

}  // namespace

NetworkUtil::Multipart NetworkUtil::multipartBody(const QVariantMap& parameters) {
  // A fresh random boundary for each body: the dashes followed by an upper-case UUID, which a
  // field's own bytes are unlikely to contain.
  const QByteArray boundary = QByteArrayLiteral("---------------------------") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
  return multipartBody(parameters, boundary);
}

NetworkUtil::Multipart NetworkUtil::multipartBody(const QVariantMap& parameters, const QByteArray& boundary) {
  Multipart multipart;
  multipart.headers.insert("Content-Type", "multipart/form-data; boundary=" + boundary);
  for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
    QByteArray value;
    if (it.value().typeId() == QMetaType::QString) {
      value = it.value().toString().toUtf8();
    } else if (it.value().typeId() == QMetaType::QByteArray) {
      value = it.value().toByteArray();
    } else {
      continue;
    }
    multipart.body += "--" + boundary + "\r\n";
    multipart.body += "Content-Disposition: form-data; name=\"" + it.key().toUtf8() + "\";\r\n\r\n";
    multipart.body += value;
    multipart.body += "\r\n";
  }
  // The closing delimiter ends in "--"; an empty map gives a body of just this line.
  multipart.body += "--" + boundary + "--\r\n";
  return multipart;
}

bool NetworkUtil::isPostableAddress(const QString& url) {
  const QUrl address(url, QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  return address.isValid() && (scheme == "http" || scheme == "https") && !address.host().isEmpty();
}

void NetworkUtil::post(const QString& url, const QVariantMap& parameters, Completion completion) {
  // A null completion becomes a no-op, so the calls below need no check.
  if (!completion) completion = [](const Reply&) {};
  if (!isPostableAddress(url)) {
    // Even a refused address is answered later on the main thread, so callers always get the reply
    // the same way.
    Dispatch::main().async([completion] {
      completion(Reply{{QStringLiteral("error"), QStringLiteral("Invalid URL")}});
    });
    return;
  }
  const Multipart multipart = multipartBody(parameters);
  // The manager belongs to the thread that made it; the main thread's loop carries the request.
  Dispatch::main().async([url, multipart, completion] {
    auto* manager = new QNetworkAccessManager;
    QNetworkRequest request{QUrl(url, QUrl::StrictMode)};
    request.setTransferTimeout(kTimeoutMilliseconds);
    for (auto it = multipart.headers.cbegin(); it != multipart.headers.cend(); ++it) {
      request.setRawHeader(it.key(), it.value());
    }
    QNetworkReply* reply = manager->post(request, multipart.body);
    // The manager is the connection's context, so the connection ends with it; finished fires once
    // per reply, so completion runs once.
    QObject::connect(reply, &QNetworkReply::finished, manager, [manager, reply, completion] {
      const Reply answer = replyDictionary(reply);
      reply->deleteLater();
      manager->deleteLater();
      completion(answer);
    });
  });
}

NetworkUtil::Reply NetworkUtil::replyDictionary(const std::optional<QByteArray>& data, bool response,
                                                const std::optional<QString>& error) {
  if (data && response) {
    // QJsonDocument takes only objects and arrays at the top; wrapping the answer accepts a bare value
    // ("42", "\"ok\"") and still refuses a list of values ("1,2") and an empty answer.
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + *data + "]", &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
      return Reply{{QStringLiteral("error"), QStringLiteral("Parse Error")}};
    }
    // toVariant gives a QVariantMap for an object and a QVariantList for an array.
    return Reply{{QStringLiteral("data"), document.array().first().toVariant()}};
  }
  const bool described = error && !error->isEmpty();
  // A missing or empty description falls back to "Unknown Error".
  return Reply{{QStringLiteral("error"), described ? *error : QStringLiteral("Unknown Error")}};
}

NetworkUtil::Reply NetworkUtil::replyDictionary(QNetworkReply* reply) {
  // Qt reports 4xx and 5xx as errors too; only an answer without a status means nothing came back.
  const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  if (answered) return replyDictionary(reply->readAll(), true, std::nullopt);
  return replyDictionary(std::nullopt, false, reply->errorString());
}
