#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Process/TaskDisk.h"
#include "support/ClipMaker.h"

// A download whose streams are in, as its run leaves them for ffmpeg's pass: a work folder of this run in
// downloads, each clip in it as "stream-<n>.<container>", and the task running, an MP4 to be made. None when
// any of it could not be made.
inline std::shared_ptr<DownloaderInfo> fetchedTask(const QString& downloads, qint64 id, const QString& title,
                                                   const QList<ClipMaker::Clip>& streams) {
  auto task = std::make_shared<DownloaderInfo>();
  task->taskID = id;
  task->title = title;
  task->state = DownloaderTaskState::running;
  task->duration = 1;
  const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::make(downloads, id);
  if (!disk) return nullptr;
  task->workFolderURL = QUrl::fromLocalFile(disk->workFolder());
  task->targetFileURL = QUrl::fromLocalFile(downloads);
  QStringList codes;
  for (qsizetype n = 0; n < streams.size(); ++n) {
    const QString name = QStringLiteral("/stream-%1.%2").arg(n).arg(streams[n].container);
    if (!ClipMaker::make(disk->workFolder() + name, streams[n])) return nullptr;
    codes << QString::number(n);
  }
  task->formatCodes = codes.join(QLatin1Char(','));
  task->streamCount = static_cast<int>(streams.size());
  task->targetExtension = QStringLiteral("mp4");
  return task;
}
