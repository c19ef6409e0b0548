#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QNetworkReply;

// Posts a form as multipart/form-data and turns the answer into a reply map with exactly one entry:
// "data" (the decoded JSON answer) or "error" (a text). Keeps no state.
class NetworkUtil {
 public:
  using Reply = QVariantMap;
  using Completion = std::function<void(const Reply&)>;

  struct Multipart {
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
  };

  // One part per field whose value is a QString (sent as UTF-8) or a QByteArray (sent as it is), in the
  // map's order; values of any other type make no part. A part has no file name and no content type.
  static Multipart multipartBody(const QVariantMap& parameters);
  // The same with a given boundary, so a body can be compared byte for byte.
  static Multipart multipartBody(const QVariantMap& parameters, const QByteArray& boundary);

  // Returns at once; completion runs once, on the main thread. An address that is not an absolute
  // http(s) address with a host is answered {"error": …} without sending anything.
  static void post(const QString& url, const QVariantMap& parameters, Completion completion);

  // data and response are present when the server answered, whatever its status; error is the
  // description of a failure to get an answer.
  static Reply replyDictionary(const std::optional<QByteArray>& data, bool response,
                               const std::optional<QString>& error);
  // A finished reply read the same way: an answer is one with an HTTP status.
  static Reply replyDictionary(QNetworkReply* reply);

  // True for an absolute http or https address with a host, read strictly.
  static bool isPostableAddress(const QString& url);
};
