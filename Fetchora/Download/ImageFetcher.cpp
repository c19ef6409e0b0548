/*
 * Fetches each distinct http or https address once, decodes the answers into images and hands the
 * whole map to one callback. fetch starts the requests, each reply's end goes to finishOne, and
 * complete runs at most once: when the last reply is in, or when the overall timer fires. cancel
 * drops the callback and aborts what is left.
 */
#include "ImageFetcher.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace Fetchora {

ImageFetcher::ImageFetcher(QObject* parent) : QObject(parent), network_(new QNetworkAccessManager(this)) {}

ImageFetcher::~ImageFetcher() {
  completed_ = true;
  cancel();
}

void ImageFetcher::fetch(const QList<QUrl>& urls, int timeoutMs, Done done) {
  done_ = std::move(done);
  QList<QUrl> unique;
  for (const QUrl& url : urls) {
    const QString scheme = url.scheme();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
        !unique.contains(url)) {
      unique << url;
    }
  }
  // With nothing to fetch, done still comes, but from the event loop and never from inside fetch.
  if (unique.isEmpty()) {
    QTimer::singleShot(0, this, [this] { complete(); });
    return;
  }
  for (const QUrl& url : unique) {
    // A null entry first, so an address that fails or is late still appears in the result.
    images_.insert(url, QImage());
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = network_->get(request);
    reply->setProperty("fetchoraUrl", url);
    pending_ << reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
      // Aborting makes the reply finish with an error, so a picture over 16 MiB ends up null.
      if (received > kMaximumBytes) {
        reply->abort();
      }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finishOne(reply); });
  }
  QTimer::singleShot(timeoutMs, this, [this] { complete(); });
}

void ImageFetcher::cancel() {
  done_ = nullptr;
  const QList<QNetworkReply*> replies = pending_;
  pending_.clear();
  for (QNetworkReply* reply : replies) {
    // Disconnected first, so the finished signal that abort may send does not reach finishOne.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
}

void ImageFetcher::finishOne(QNetworkReply* reply) {
  if (!pending_.removeOne(reply)) {
    return;
  }
  const QUrl url = reply->property("fetchoraUrl").toUrl();
  if (reply->error() == QNetworkReply::NoError) {
    QByteArray bytes = reply->readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (!image.isNull()) {
      images_.insert(url, image);
    }
  }
  reply->deleteLater();
  if (pending_.isEmpty()) {
    complete();
  }
}

void ImageFetcher::complete() {
  if (completed_) {
    return;
  }
  completed_ = true;
  Done done = std::move(done_);
  done_ = nullptr;
  const QHash<QUrl, QImage> images = images_;
  cancel();
  if (done) {
    done(images);
  }
}

}  // namespace Fetchora
