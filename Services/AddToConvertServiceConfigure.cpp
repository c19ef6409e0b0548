/*
 * Keeps one process-wide waiting set; add() inserts the file, then posts the notice with this
 * object as sender.
 */
#include "Services/AddToConvertServiceConfigure.h"

#include "Platform/NotificationCenter.h"

AddToConvertServiceConfigure& AddToConvertServiceConfigure::shared() {
  static AddToConvertServiceConfigure instance;
  return instance;
}

void AddToConvertServiceConfigure::add(const QUrl& url) {
  toHandleURLs.insert(url);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(didAddNotification), this);
}
