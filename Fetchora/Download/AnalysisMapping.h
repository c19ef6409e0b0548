#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>

#include "Fetchora/Download/DescriptionTable.h"

class DownloaderInfo;
class QIODevice;

namespace Fetchora::AnalysisMapping {

// One video of an analysis, before it becomes a task.
struct Entry {
  // What is kept of its description, with the positions of its parts in the text read: the text itself stays
  // on disk for the tool.
  std::shared_ptr<const DescriptionTable> description;
  std::shared_ptr<DownloaderInfo> info;
  QUrl coverURL;        // the page's thumbnail, empty when none
  QUrl siteIconURL;     // "/favicon.ico" of the page's site
  bool direct = false;  // a link straight to a media file: the page says nothing of height or duration
};

// The videos of the downloader's "-J" answer. A playlist gives its entries in order (entries the downloader
// could not read are left out); anything else is one video. With firstOnly, a playlist gives its first entry,
// whose pageVideoCount says how many videos the playlist held.
struct Result {
  QList<Entry> entries;
  QString playlistTitle;  // the playlist's title; the video's own for a single video
  bool whole = false;     // the one video is the whole text read, not one entry of a list
  QString text;           // where the text read lies on disk, while the analysis's completion runs
};
// The videos of the tables read from the answer (AnalysisTablesReader, as it came).
Result map(AnalysisTables analysis, bool firstOnly);
// The text is read once, as it comes from the device, and never held whole.
Result map(QIODevice& text, bool firstOnly, bool* ok);
Result map(const QByteArray& text, bool firstOnly, bool* ok);

// Fills the members of a new task from what was kept of one video's description. Video streams are those
// whose vcodec is not "none" (an unknown one counts); audio streams have vcodec "none" and an acodec that is
// not.
Entry mapEntry(DescriptionTable video);

// What probing a direct link found: the height (0 unknown), whether it has a picture, the length and the
// audio bit rate in kbit/s.
void applyDirectProbe(Entry& entry, bool hasVideo, int height, double durationSeconds, int audioKbps);

}  // namespace Fetchora::AnalysisMapping
