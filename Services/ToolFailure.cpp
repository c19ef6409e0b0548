#include "Services/ToolFailure.h"

#include <QStringList>
#include <iterator>

namespace {

struct Marker {
  const char* words;
  ToolFailure::Cause cause;
};

// The words of yt-dlp and ffmpeg (and of the system errors they pass on) for each cause, tried in this
// order: a full disk first, whatever was being fetched; a subtitle before a missing piece, as its line
// carries the server's 404 too.
const Marker kMarkers[] = {
    // Our own words (DownloaderService::kWorkFolderGoneMarker), before the folder's path that follows them.
    {"the work folder of the task was removed", ToolFailure::Cause::workFolderGone},
    {"No space left on device", ToolFailure::Cause::diskFull},  // ENOSPC, ffmpeg and yt-dlp alike
    {"[Errno 28]", ToolFailure::Cause::diskFull},
    {"Disk quota exceeded", ToolFailure::Cause::diskFull},
    {"Unable to download video subtitles", ToolFailure::Cause::subtitleMissing},
    {"Unable to download subtitle", ToolFailure::Cause::subtitleMissing},
    // The answer to a whole file's request: "unable to download video data: HTTP Error 404: Not Found".
    {"video data: HTTP Error 404", ToolFailure::Cause::fileMissing},
    {"video data: HTTP Error 410", ToolFailure::Cause::fileMissing},
    // A fragment's: "fragment 2 not found, …", after "Got error: HTTP Error 404: … Giving up after 10
    // retries".
    {"not found, unable to continue", ToolFailure::Cause::partMissing},
    {"HTTP Error 404", ToolFailure::Cause::partMissing},
    {"HTTP Error 410", ToolFailure::Cause::partMissing},
    {"Did not get any data blocks", ToolFailure::Cause::notMedia},  // an empty body
    {"Invalid data found when processing input", ToolFailure::Cause::notMedia},
    {"moov atom not found", ToolFailure::Cause::notMedia},
    {"bytes, expected",
     ToolFailure::Cause::connectionClosed},  // "Downloaded 10000 bytes, expected 32538 bytes"
    {"Connection reset by peer", ToolFailure::Cause::connectionClosed},
    {"Remote end closed connection", ToolFailure::Cause::connectionClosed},
    {"IncompleteRead", ToolFailure::Cause::connectionClosed},
    {"Connection aborted", ToolFailure::Cause::connectionClosed},
    {"Connection refused", ToolFailure::Cause::refused},  // ECONNREFUSED: nothing listens there
    {"timed out", ToolFailure::Cause::noAnswer},
};

const QString kErrorMarker = QStringLiteral("###[ERROR]### ");

}  // namespace

ToolFailure ToolFailure::fromLine(const QString& toolLine) {
  for (const Marker& marker : kMarkers) {
    if (toolLine.contains(QLatin1String(marker.words))) return ToolFailure(marker.cause, toolLine);
  }
  return ToolFailure(Cause::unknown, toolLine);
}

ToolFailure ToolFailure::fromDownloadLine(const QString& toolLine, bool bytesCame) {
  ToolFailure failure = fromLine(toolLine);
  if (failure.cause_ == Cause::partMissing && !bytesCame) failure.cause_ = Cause::fileMissing;
  return failure;
}

ToolFailure ToolFailure::cutOff(const QString& toolLine) {
  return ToolFailure(Cause::cutOff, toolLine);
}

ToolFailure ToolFailure::withCause(Cause cause, const QString& toolLine) {
  return ToolFailure(cause, toolLine);
}

QString ToolFailure::sentenceKey(Cause cause, Road road) {
  const bool download = road == Road::download;
  switch (cause) {
    case Cause::notMedia:
      return download ? QStringLiteral("downloaded_file_unreadable_label")
                      : QStringLiteral("failure_not_media_label");
    case Cause::connectionClosed:
      return QStringLiteral("failure_connection_closed_label");
    case Cause::noAnswer:
      return QStringLiteral("request_timeout");
    case Cause::refused:
      return QStringLiteral("connection_refused_label");
    case Cause::partMissing:
      return QStringLiteral("failure_part_missing_label");
    case Cause::fileMissing:
      return QStringLiteral("failure_file_missing_label");
    case Cause::subtitleMissing:
      return QStringLiteral("failure_subtitle_missing_label");
    case Cause::diskFull:
      return QStringLiteral("failure_disk_full_label");
    case Cause::cutOff:
      // A download's merge is part of the download: its row speaks of the download.
      return download ? QStringLiteral("download_cut_off_label") : QStringLiteral("conversion_cut_off_label");
    case Cause::workFolderGone:
      if (download) return QStringLiteral("download_work_folder_gone_label");
      break;
    case Cause::unknown:
      break;
  }
  return download ? QStringLiteral("download_error_label") : QStringLiteral("convert_fail_label");
}

LocalizedText ToolFailure::word() const {
  switch (cause_) {
    case Cause::diskFull:
      return LocalizedText::localized(QStringLiteral("failure_disk_full_short_label"));
    case Cause::notMedia:
      return LocalizedText::localized(QStringLiteral("failure_not_media_short_label"));
    default:
      return LocalizedText::localized(QStringLiteral("convert_fail_label"));
  }
}

LocalizedText ToolFailure::sentence(Road road) const {
  return LocalizedText::localized(sentenceKey(cause_, road));
}

QString ToolFailure::shownLine(const QString& toolLine) {
  // yt-dlp writes its progress over itself with carriage returns, and an error may come on the same line:
  // the tooltip shows it on one line.
  const QStringList lines = toolLine.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QString line = lines.isEmpty() ? toolLine : lines.first();
  if (line.startsWith(kErrorMarker)) line.remove(0, kErrorMarker.size());
  return line.simplified();
}
