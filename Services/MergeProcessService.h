#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

#include "Services/Format/FormatDetail.h"

class ConverterDoneProtocol;
class ConverterInfo;
class ConverterMetaInfo;
class ConvertedInfoTable;
class MergeSheetProtocol;

// The state of merging several conversion jobs into one file, with the cancel that the merge sheet's cancel
// button calls. Lives on the main thread; own it by std::shared_ptr (cancelMerge() keeps it alive until its
// step on the main queue has run).
class MergeProcessService : public std::enable_shared_from_this<MergeProcessService> {
 public:
  MergeProcessService() = default;
  MergeProcessService(const MergeProcessService&) = delete;
  MergeProcessService& operator=(const MergeProcessService&) = delete;

  QString ffmpegPath;
  ConverterDoneProtocol* delegate = nullptr;
  QList<std::shared_ptr<ConverterMetaInfo>> converterMetaInfos;
  QPointer<QObject> controller;  // the converting screen
  FormatDetail formatDetail;
  std::shared_ptr<ConvertedInfoTable> convertedInfoTable;
  bool mergeAvailable = false;
  QStringList mergeArgs;
  bool mergeState = false;  // true while a merge runs
  qint64 fileDuration = 0;
  QList<std::shared_ptr<ConverterInfo>> mergeInfos;
  std::optional<QUrl> targetPath;
  std::optional<QUrl> targetTempPath;

  // The merge sheet, kept weakly through its QObject: a sheet closed meanwhile is simply not reached.
  void setProcessViewController(QObject* owner, MergeSheetProtocol* sheet);
  MergeSheetProtocol* processViewController() const;

  // On the main queue, without waiting: with no merge running the sheet is dismissed; with one running the
  // sheet's cancel button is disabled, and the first merge run (if any) is interrupted, after which the
  // button is enabled again.
  void cancelMerge();

 private:
  QPointer<QObject> sheetOwner_;
  MergeSheetProtocol* sheet_ = nullptr;
};
