#pragma once

#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Fetchora/Convert/ConverterTaskHandle.h"
#include "Fetchora/Download/DonwloaderDoneProtocol.h"
#include "Fetchora/Download/DownloaderTaskState.h"
#include "Fetchora/Download/DownloaderVideoFormat.h"

// One download task: made by an analysis, listed in DownloaderService::DownloaderingList until the
// application removes it, shared by std::shared_ptr between Fetchora, the option sheets and the download job.
//
// Who writes what, and when:
// - Fetchora fills the analysis members before the task is listed; after that it writes only `state`,
//   `duration` (read from the files when the page gave none) and nothing else.
// - The application writes the choice members (formatCodes, quality texts, targetExtension, subtitle
//   members, streamsRewritten, expectedSize, streamCount, work and target folders) and binds the four
//   handlers while the task is not running, then calls DownloaderService::fileFormatDownload(). That call
//   copies what the run needs, the handlers included, so a later change takes effect at the next start
//   only.
// - Members that several threads touch while a run goes on are atomics.
namespace Fetchora {
struct DescriptionTable;
}

class DownloaderInfo {
 public:
  using OutputHandler = std::function<void(const QString& line)>;
  using ControlHandler = std::function<void()>;
  using FinishHandler = std::function<void(bool ok)>;

  DownloaderInfo() = default;
  DownloaderInfo(const DownloaderInfo&) = delete;
  DownloaderInfo& operator=(const DownloaderInfo&) = delete;

  qint64 taskID = 0;               // unique in the process; never changes once listed
  std::atomic<int> isSelected{0};  // playlist check mark: 1 checked, anything else unchecked

  QImage coverImage;  // null when the page has none or it could not be fetched in time
  QImage siteIcon;    // the site's /favicon.ico, null likewise
  QUrl pageURL;
  QString title;
  QString mediaDescription;
  std::atomic<int> duration{0};  // seconds; 0 when unknown

  QList<DownloaderVideoFormat> videoFormats;  // in the downloader's order (worst first)
  QList<DownloaderVideoFormat> audioFormats;
  QMap<QString, QStringList> subtitles;  // language code → subtitle file extensions offered
  // The videos of the analysed link when a single-video analysis kept only the first of several; 1 otherwise.
  int pageVideoCount = 1;
  // What was kept of the analysed description, whose text is on disk for the downloads: what the plan of a
  // download reads of it, and where its parts lie in that text. Null for a task no analysis made.
  std::shared_ptr<const Fetchora::DescriptionTable> description;

  std::atomic<DownloaderTaskState> state{DownloaderTaskState::created};

  QString formatCodes;  // one format id, or video id "," audio id
  std::atomic<int> streamCount{1};
  std::atomic<int> finishedStreamCount{0};  // counted by the download job from the 100% lines
  std::atomic<qint64> expectedSize{-1};     // bytes; -1 when no size is known

  QUrl workFolderURL;  // the task's own hidden folder inside the download folder
  QUrl targetFileURL;  // the download folder at first; the finished file once the job names it

  QString videoQualityText;  // empty when no video stream was chosen
  QString audioQualityText;  // empty when no audio stream was chosen
  QString targetExtension;
  QString subtitleLanguage;  // empty: no subtitles
  QString subtitleFormat;
  // True when the caller rewrites every fetched stream with its own ffmpeg pass (the download job's merge or
  // conversion): the downloader then skips its own remuxing fixups, which that pass redoes.
  bool streamsRewritten = false;

  std::atomic<qint64> converterProcessID{0};  // the merge or conversion run that follows; 0 when none
  std::shared_ptr<ConverterTaskHandle> converterTask;

  OutputHandler outputHandler;  // one output line of the downloader, serial, on a Fetchora thread
  ControlHandler pauseHandler;  // called by the application, never by Fetchora
  ControlHandler resumeHandler;
  FinishHandler finishHandler;  // once per run that ends on its own, after its last output line

  // The done delegate is usually a window's controller; it is kept weakly through its QObject so that a task
  // outliving its window hands back null instead of a dangling pointer.
  void setDoneDelegate(QObject* owner, DonwloaderDoneProtocol* delegate);
  DonwloaderDoneProtocol* doneDelegate() const;

 private:
  mutable std::mutex delegateMutex_;
  QPointer<QObject> delegateOwner_;
  DonwloaderDoneProtocol* delegate_ = nullptr;
};
