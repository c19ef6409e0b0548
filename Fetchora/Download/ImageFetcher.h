#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace Fetchora {

// Fetches pictures (covers, site icons) for an analysis, each within one overall time limit; a picture that
// fails or is late is a null image. Lives on, and answers on, the thread it was made on.
class ImageFetcher : public QObject {
 public:
  using Done = std::function<void(const QHash<QUrl, QImage>& images)>;

  explicit ImageFetcher(QObject* parent = nullptr);
  ~ImageFetcher() override;

  // Calls done once, when every address answered or timeoutMs passed; never after cancel().
  void fetch(const QList<QUrl>& urls, int timeoutMs, Done done);
  void cancel();

  static constexpr qint64 kMaximumBytes = 16 * 1024 * 1024;

 private:
  void finishOne(QNetworkReply* reply);
  void complete();

  QNetworkAccessManager* network_ = nullptr;
  QList<QNetworkReply*> pending_;
  QHash<QUrl, QImage> images_;
  Done done_;
  bool completed_ = false;
};

}  // namespace Fetchora
