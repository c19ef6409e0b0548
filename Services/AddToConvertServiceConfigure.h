#pragma once

#include <QSet>
#include <QUrl>

// Finished downloads handed to the converter, waiting until the converting screen takes them. Used on the
// main thread only: the finished-downloads list and ConverterModuleService::add() insert, the converting
// screen reads and empties.
class AddToConvertServiceConfigure {
 public:
  static AddToConvertServiceConfigure& shared();

  QSet<QUrl> toHandleURLs;  // file locations; a set, so handing a file twice keeps one entry

  // Inserts a file and posts didAddNotification, so that a converting screen already on show takes it
  // at once instead of waiting for its next showing.
  void add(const QUrl& url);
  static constexpr const char* didAddNotification = "AddToConvertDidAdd";

 private:
  AddToConvertServiceConfigure() = default;
};
