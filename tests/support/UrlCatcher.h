#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's handler of a scheme (QDesktopServices::setUrlHandler(scheme, &catcher,
// "handle")) and keeps every address it was given.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void handle(const QUrl& url) { urls.append(url); }
};
