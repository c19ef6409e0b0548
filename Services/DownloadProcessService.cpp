#include "Services/DownloadProcessService.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Download/DonwloaderDoneProtocol.h"
#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Fetchora/Download/ProgressSynthesizer.h"
#include "Fetchora/Download/SiteNumber.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Process/FileNames.h"
#include "Fetchora/Process/LocalPath.h"
#include "Fetchora/Process/TaskDisk.h"
#include "Platform/Dispatch.h"
#include "Platform/FreedMemory.h"
#include "Services/EventTrackService.h"
#include "Services/InfoConvertService.h"
#include "Services/LogAt.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/ServerWaitText.h"
#include "Services/TaskEnd.h"
#include "Services/ToolFailure.h"

namespace {

namespace FileNames = Fetchora::FileNames;

std::mutex gAutoStartMutex;
std::function<void()> gAutoStartNext;
std::function<void(DownloadProcessService::EndStep)> gEndStep;  // under gAutoStartMutex

// yt-dlp on Linux reports a refused connection with errno 111; 61 is the same refusal on macOS. Older
// yt-dlp wraps it as "<urlopen error [Errno 111] Connection refused>", newer ones write it bare.
const QString kRefusedMarkers[] = {
    QStringLiteral("[Errno 61] Connection refused"),
    QStringLiteral("[Errno 111] Connection refused"),
};

// Targets of downloads whose ffmpeg has not ended. ffmpeg makes the file only a while after its name was
// chosen; another task of the same name ending meanwhile must not choose it too.
std::mutex gClaimedMutex;
QSet<QString> gClaimedTargets;

// The number that starts at the first decimal digit: digits with an optional fraction. 0 without a digit.
double leadingNumber(const QString& text) {
  int i = 0;
  while (i < text.size() && !text.at(i).isDigit()) ++i;
  if (i == text.size()) return 0;
  QString number;
  bool seenPoint = false;
  for (; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c >= u'0' && c <= u'9') {
      number.append(c);
    } else if (c == u'.' && !seenPoint) {
      seenPoint = true;
      number.append(c);
    } else {
      break;
    }
  }
  return number.toDouble();
}

const QString kUnknown = QStringLiteral("Unknown");

// The bytes of a size piece such as "12.40MiB" or "980.00B"; none for any other piece.
std::optional<double> sizeOfPiece(const QString& piece) {
  static const QRegularExpression pattern(QStringLiteral("^([0-9]+(?:\\.[0-9]+)?)(B|KiB|MiB|GiB|TiB)$"));
  const auto m = pattern.match(piece);
  if (!m.hasMatch()) return std::nullopt;
  static const QStringList units{"B", "KiB", "MiB", "GiB", "TiB"};
  return m.captured(1).toDouble() * std::pow(1024.0, units.indexOf(m.captured(2)));
}

// The first of title + qualities + "." + ext, then with "-1", "-2", … before the extension, in folder that
// nothing occupies and taken does not hold. Only the title gives way to the file system's limit: a cut
// quality or extension would misname what the file holds.
QString freeTarget(const QString& folder, const QString& title, const QString& qualities,
                   const QString& extension, const QSet<QString>& taken) {
  // "/" and NUL are the two characters no file name can hold; the rest of what a name should not hold goes
  // with the clean.
  const auto clean = [](const QString& text) {
    return FileNames::cleaned(
        QString(text).replace(QLatin1Char('/'), QLatin1Char('-')).replace(QChar(0), QLatin1Char('-')));
  };
  QString cleanTitle = clean(title);
  QString cleanQualities = clean(qualities);
  // A name that starts with "." is hidden: a title such as "...And then" would make the finished file
  // vanish from the user's file manager.
  const QString stem = cleanTitle + cleanQualities;
  qsizetype visible = 0;
  while (visible < stem.size() && (stem.at(visible) == u'.' || stem.at(visible) == u' ')) {
    ++visible;
  }
  if (visible > 0 && stem.at(0) == u'.') {
    cleanQualities = cleanQualities.mid(std::max<qsizetype>(0, visible - cleanTitle.size()));
    cleanTitle = cleanTitle.mid(std::min(visible, cleanTitle.size()));
  }
  // A title of nothing but control characters (or dots) still names a file that is seen.
  if (cleanTitle.isEmpty() && (cleanQualities.isEmpty() || cleanQualities.at(0) == u' ')) {
    cleanTitle = QStringLiteral("_");
  }
  for (int n = 0;; ++n) {
    const QString ending = cleanQualities + (n == 0 ? QString() : QStringLiteral("-%1").arg(n)) +
                           QLatin1Char('.') + clean(extension);
    const QString path = folder + QLatin1Char('/') + FileNames::fitted(cleanTitle, ending);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink() && !taken.contains(path)) return path;
  }
}

// A quality as a part of a file's name: " 360p"; nothing for a quality given without a number ("Unknown",
// a bare "p"), which would name the file after a figure nobody knows.
QString namePart(const QString& quality) {
  return leadingNumber(quality) > 0 ? QLatin1Char(' ') + quality : QString();
}

}  // namespace

// Holds its target claimed until the last copy is dropped, which is when the run that writes it has ended.
class DownloadProcessService::TargetClaim {
 public:
  explicit TargetClaim(QString path) : path_(std::move(path)) {}
  TargetClaim(const TargetClaim&) = delete;
  TargetClaim& operator=(const TargetClaim&) = delete;
  ~TargetClaim() {
    const std::lock_guard lock(gClaimedMutex);
    gClaimedTargets.remove(path_);
  }
  const QString& path() const { return path_; }

 private:
  const QString path_;
};

DownloadProcessService::DownloadProcessService(std::shared_ptr<DownloaderInfo> downInfo,
                                               QObject* delegateOwner, DonwloaderDoneProtocol* delegate,
                                               std::shared_ptr<DownloadedInfoTable> downloadedInfoTable,
                                               std::weak_ptr<DownloadJobPresenter> presenter)
    : downInfo_(std::move(downInfo)),
      delegateOwner_(delegateOwner),
      delegate_(delegateOwner ? delegate : nullptr),
      downloadedInfoTable_(std::move(downloadedInfoTable)),
      presenter_(std::move(presenter)) {}

DonwloaderDoneProtocol* DownloadProcessService::delegate() const {
  return delegateOwner_ ? delegate_ : nullptr;
}

QString DownloadProcessService::destinationName() const {
  const std::lock_guard lock(mutex_);
  return destinationName_;
}

void DownloadProcessService::unbind(DownloaderInfo& task) {
  task.outputHandler = nullptr;
  task.resumeHandler = nullptr;
  task.pauseHandler = nullptr;
  task.finishHandler = nullptr;
}

void DownloadProcessService::release(const std::shared_ptr<DownloaderInfo>& task) {
  if (!task) return;
  DownloaderService::removeTask(task);
  unbind(*task);
  // What the task's analysis and download freed stays in the C library's heaps otherwise: the description
  // of a long stream, read, is hundreds of megabytes, and no next task is sure to take them again.
  FreedMemory::giveBackSoon();
}

void DownloadProcessService::bind(const std::shared_ptr<DownloadProcessService>& job) {
  if (!job || !job->downInfo_) return;
  DownloaderInfo& task = *job->downInfo_;
  task.outputHandler = [job](const QString& line) { job->analysisStringFunction(line); };
  task.resumeHandler = [job] { job->resumeMethod(); };
  task.pauseHandler = [job] { job->pauseMethod(); };
  task.finishHandler = [job](bool ok) { job->finish(ok); };
  // Every download ends in the job's own ffmpeg pass (merge or conversion), which redoes what the
  // downloader's fixups would do: those full remuxes are not run before it.
  task.streamsRewritten = true;
}

void DownloadProcessService::setAutoStartNextForTesting(std::function<void()> autoStartNext) {
  const std::lock_guard lock(gAutoStartMutex);
  gAutoStartNext = std::move(autoStartNext);
}

void DownloadProcessService::setEndStepForTesting(std::function<void(EndStep)> reached) {
  const std::lock_guard lock(gAutoStartMutex);
  gEndStep = std::move(reached);
}

void DownloadProcessService::reached(EndStep step) {
  std::function<void(EndStep)> hook;
  {
    const std::lock_guard lock(gAutoStartMutex);
    hook = gEndStep;
  }
  if (hook) hook(step);
}

void DownloadProcessService::startNextWaiting() {
  std::function<void()> start;
  {
    const std::lock_guard lock(gAutoStartMutex);
    start = gAutoStartNext;
  }
  Dispatch::global(Dispatch::QoS::Utility).async([start] {
    if (start) {
      start();
    } else {
      DownloaderService::autoStartNext();
    }
  });
}

void DownloadProcessService::rowNow(const std::function<void(DownloadJobPresenter&, qint64 taskID)>& step) {
  showPendingLines();
  if (const auto presenter = presenter_.lock()) step(*presenter, downInfo_->taskID);
}

void DownloadProcessService::rowStep(std::function<void(DownloadJobPresenter&, qint64 taskID)> step) {
  Dispatch::main().async([self = shared_from_this(), step = std::move(step)] {
    self->showPendingLines();
    if (const auto presenter = self->presenter_.lock()) step(*presenter, self->downInfo_->taskID);
  });
}

void DownloadProcessService::showOnRow(bool isProgress, std::optional<double> overall, bool unknownShare,
                                       std::optional<LocalizedText> description) {
  {
    const std::lock_guard lock(rowMutex_);
    pendingLines_.any = true;
    pendingLines_.progress |= isProgress;
    // The later line tells what the share is.
    if (overall) {
      pendingLines_.overall = overall;
      pendingLines_.unknownShare = false;
    } else if (unknownShare) {
      pendingLines_.overall.reset();
      pendingLines_.unknownShare = true;
    }
    if (description) pendingLines_.description = std::move(description);
    if (rowShowQueued_) return;
    rowShowQueued_ = true;
  }
  Dispatch::main().async([self = shared_from_this()] {
    const qint64 wait = self->rowShownAtMs_ + kRowIntervalMs - QDateTime::currentMSecsSinceEpoch();
    if (wait > 0) {
      Dispatch::main().asyncAfter(int(wait), [self] { self->showPendingLines(); });
    } else {
      self->showPendingLines();
    }
  });
}

void DownloadProcessService::showPendingLines() {
  PendingLines lines;
  {
    const std::lock_guard lock(rowMutex_);
    rowShowQueued_ = false;
    lines = std::exchange(pendingLines_, PendingLines());
  }
  if (!lines.any) return;
  rowShownAtMs_ = QDateTime::currentMSecsSinceEpoch();
  const auto presenter = presenter_.lock();
  if (!presenter) return;
  presenter->showLines(downInfo_->taskID,
                       {lines.progress, lines.overall, lines.description, lines.unknownShare});
}

// ---- Output lines
// -------------------------------------------------------------------------------------------

void DownloadProcessService::analysisStringFunction(const QString& outputString) {
  const bool isProgress = outputString.contains(QLatin1String("[download]"));
  std::optional<double> overall;
  bool unknownShare = false;
  std::optional<LocalizedText> description;
  if (const std::optional<qint64> waited = Fetchora::ProgressSynthesizer::waitedSeconds(outputString)) {
    // No byte yet: the row says so in words from the start, and how long the server has had once that is
    // longer than any server takes to begin.
    description = ServerWaitText::of(*waited);
  } else if (isProgress && outputString.contains(QLatin1String("of")) &&
             outputString.contains(QLatin1String("ETA")) && outputString.contains(QLatin1String("at"))) {
    QString normalised = outputString;
    normalised.remove(QLatin1Char(' '));
    normalised.replace(QLatin1String("of"), QLatin1String(","));
    normalised.replace(QLatin1String("at"), QLatin1String(","));
    normalised.replace(QLatin1String("ETA"), QLatin1String(","));
    normalised.remove(QLatin1String("[download]"));

    bool sized = false;              // by any piece but a percent with ":", which is passed over whole
    std::optional<double> reported;  // the total the line gives
    bool estimated = false;          // ... written "~": the downloader's estimate
    std::optional<double> received;  // the bytes so far, given in the share's place when the total is unknown
    QString speed = kUnknown;
    QString remaining = kUnknown;
    const QStringList pieces = normalised.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (qsizetype at = 0; at < pieces.size(); ++at) {
      const QString& piece = pieces.at(at);
      if (piece.contains(QLatin1Char('%'))) {
        if (piece.contains(QLatin1Char(':'))) continue;
        double current = leadingNumber(piece);
        if (current >= 100) {
          downInfo_->finishedStreamCount.fetch_add(1);
          current = 0;
        }
        const int streams = downInfo_->streamCount.load();
        const int finished = downInfo_->finishedStreamCount.load();
        overall = streams == 0 ? 100.0 : std::min(100.0 * finished / streams + current / streams, 100.0);
      }
      sized = true;
      // "Unknown", "UnknownB/s": the downloader knows no figure; the row says so in its own word.
      if (piece.startsWith(kUnknown)) continue;
      if (at == 0 && !received) {
        received = sizeOfPiece(piece);
        if (received) continue;
      }
      if (!reported) {
        estimated = piece.startsWith(QLatin1Char('~'));
        reported = sizeOfPiece(estimated ? piece.mid(1) : piece);
      }
      if (piece.contains(QLatin1Char('s'))) {
        speed = piece;
        speed.replace(QLatin1String("KiB/s"), QLatin1String("KB/s"));
        speed.replace(QLatin1String("MiB/s"), QLatin1String("MB/s"));
      }
      if (piece.contains(QLatin1Char(':'))) remaining = piece;
    }
    const qint64 expected = downInfo_->expectedSize.load();
    // The line holds words of ours: the row is handed it unsaid, to say it in whatever language is picked
    // while the line stays on screen. A figure the downloader does not know reads as the row's own word.
    const auto known = [](const QString& figure) {
      return figure == kUnknown ? LocalizedText::localized(QStringLiteral("unknown_title"))
                                : LocalizedText::asWritten(figure);
    };
    LocalizedText size = known(kUnknown);
    if (received) {
      // Nobody knows the whole: what came so far, and the total as unknown; no share of it either.
      size = LocalizedText::asWritten(
          QStringLiteral("%1 / %2"),
          {LocalizedText::asWritten(Formatter::sizeText(*received)), known(kUnknown)});
      unknownShare = true;
    } else if (sized && reported && estimated) {
      size = LocalizedText::localized(QStringLiteral("size_estimate_label"),
                                      {LocalizedText::asWritten(Formatter::sizeText(*reported))});
    } else if (sized && reported) {
      size = LocalizedText::asWritten(Formatter::sizeText(*reported));
    } else if (sized && expected > 0) {
      size = LocalizedText::asWritten(Formatter::sizeText(static_cast<double>(expected)));
    }
    // The tool's lines come only once bytes have: a piece of the task that goes missing from here on is a
    // part of it.
    if ((overall && *overall > 0) || (received && *received > 0)) bytesCame_ = true;
    std::vector<LocalizedText> figures{std::move(size), known(speed), known(remaining)};
    // Nothing has come for a while: the row says whom the download waits for, beside its figures.
    description =
        LocalizedText::localized(outputString.contains(Fetchora::ProgressSynthesizer::kStalledMarker)
                                     ? QStringLiteral("download_stalled_label")
                                     : QStringLiteral("download_progress_label"),
                                 std::move(figures));
  }

  showOnRow(isProgress, overall, unknownShare, std::move(description));

  if (!outputString.contains(QLatin1String("###[ERROR]###"))) return;
  const bool refused = std::any_of(std::begin(kRefusedMarkers), std::end(kRefusedMarkers),
                                   [&](const QString& marker) { return outputString.contains(marker); });
  if (refused) {
    const int count = retryCount_.load();
    if (retryLimits_ >= count) {
      LOG_INFO_AT("analysisStringFunction(outputString:)",
                  QStringLiteral("Try to restart the task: %1 / %2").arg(count).arg(retryLimits_));
      DownloaderService::fileFormatDownload(downInfo_);
      retryCount_.fetch_add(1);
    } else {
      LOG_ERROR_AT("analysisStringFunction(outputString:)",
                   QStringLiteral("Request Timeout: ") + outputString);
      // Refused each time: nothing answers there at all, which the user reads as it is.
      errorHandler(ToolFailure::withCause(ToolFailure::Cause::refused, outputString)
                       .sentence(ToolFailure::Road::download),
                   ToolFailure::shownLine(outputString));
    }
  } else if (outputString.contains(QLatin1String("Interrupted by user"))) {
    moveTaskState(downInfo_->state, DownloaderTaskState::canceled);
  } else if (outputString.contains(DownloaderService::kCutOffMarker)) {
    // Killed or interrupted from outside: the user reads that in a sentence; the log keeps how.
    LOG_ERROR_AT("analysisStringFunction(outputString:)",
                 downInfo_->title + QStringLiteral(": ") + outputString);
    const ToolFailure failure = ToolFailure::cutOff(outputString);
    errorHandler(failure.sentence(ToolFailure::Road::download), failure.shownLine());
  } else {
    // The cause in the user's words, the tool's line beside it for whoever wants it.
    LOG_ERROR_AT("analysisStringFunction(outputString:)", outputString);
    const ToolFailure failure = ToolFailure::fromDownloadLine(outputString, bytesCame_.load());
    errorHandler(failure.sentence(ToolFailure::Road::download), failure.shownLine());
  }
}

void DownloadProcessService::errorHandler(const LocalizedText& msg, const QString& detail) {
  // One failure per task, and none for a task the user deleted: the first message is the one that explains.
  if (isDeleted() || failing_.exchange(true)) return;
  rowStep([msg, detail](DownloadJobPresenter& row, qint64 id) { row.showFailure(id, msg, detail); });
  // The downloader is stopped before its folder goes: it would go on writing the next stream into a
  // folder that no longer exists. Only then is the task failed, so a failed task has nothing left running.
  auto self = shared_from_this();
  DownloaderService::abandonTask(downInfo_, [self] {
    self->removeWorkFolder("errorHandler(msg:)", nullptr);
    moveTaskState(self->downInfo_->state, DownloaderTaskState::failed);
    // Nothing calls the job for a failed task any more: its row keeps the task, not the job.
    Dispatch::main().async([task = self->downInfo_] { unbind(*task); });
    FreedMemory::giveBackSoon();
  });
}

bool DownloadProcessService::removeWorkFolder(const char* function, QString* message) {
  const QString path = Fetchora::localPath(downInfo_->workFolderURL);
  const QFileInfo info(path);
  if (path.isEmpty() || (!info.exists() && !info.isSymLink())) return true;  // nothing left to remove
  QString why;
  const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::of(path, &why);
  if (disk && disk->remove(&why)) return true;
  QUILLON_LOG_NAMED(spdlog::level::err, function, why);
  if (message) *message = why;
  return false;
}

// ---- Pause and resume
// ---------------------------------------------------------------------------------------

void DownloadProcessService::pauseMethod() {
  // Row steps are queued: "Pausing…" goes in before the request, or a quick answer's "Paused" would be
  // overwritten by it.
  rowStep([](DownloadJobPresenter& row, qint64 id) { row.showControlRequested(id, "pausing_label"); });
  auto self = shared_from_this();
  DownloaderService::suspentTask(
      downInfo_, [self](bool result, const QString& msg) { self->controlHandler(result, msg); });
}

void DownloadProcessService::resumeMethod() {
  rowStep([](DownloadJobPresenter& row, qint64 id) { row.showControlRequested(id, "resuming_label"); });
  auto self = shared_from_this();
  DownloaderService::resumeTask(
      downInfo_, [self](bool result, const QString& msg) { self->controlHandler(result, msg); });
}

void DownloadProcessService::controlHandler(bool result, const QString& msg) {
  auto self = shared_from_this();
  if (msg == DownloaderService::kNoSuchTaskAnswer) {
    LOG_ERROR_AT("controlHandler(result:msg:)",
                 QStringLiteral("Download Task Operation Error: No such task"));
    Dispatch::main().async([self] {
      self->errorHandler(LocalizedText::localized(QStringLiteral("task_operation_error_label")));
    });
    return;
  }
  if (!result) {
    const QString key = msg == DownloaderService::kSuspendAnswer ? QStringLiteral("suspend_failed_label")
                                                                 : QStringLiteral("resume_failed_label");
    Dispatch::main().async([self, key] { self->errorHandler(LocalizedText::localized(key)); });
    return;
  }
  Dispatch::main().async([self, msg] {
    std::atomic<DownloaderTaskState>& state = self->downInfo_->state;
    using Answer = DownloadJobPresenter::PauseAnswer;
    Answer answer = Answer::running;
    bool moved = false;
    if (msg == DownloaderService::kSuspendAnswer) {
      answer = Answer::suspended;
      moved = moveTaskState(state, DownloaderTaskState::suspended);
      if (moved) self->startNextWaiting();
    } else if (msg == DownloaderService::kResumingAnswer) {
      answer = Answer::waiting;
      moved = moveTaskState(state, DownloaderTaskState::waiting);
    } else {
      moved = moveTaskState(state, DownloaderTaskState::running);
    }
    if (const auto presenter = self->presenter_.lock()) {
      presenter->showPauseAnswer(self->downInfo_->taskID, answer, moved);
    }
  });
}

// ---- End of the download
// ------------------------------------------------------------------------------------

QString DownloadProcessService::firstLine(const QString& message) {
  const QStringList lines = message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  return lines.isEmpty() ? message : lines.first();
}

int DownloadProcessService::bitRate(const QString& audioQualityText) {
  return static_cast<int>(leadingNumber(audioQualityText));
}

QString DownloadProcessService::targetPath(const QString& folder, const QString& title,
                                           const QString& qualities, const QString& extension) {
  return freeTarget(folder, title, qualities, extension, {});
}

void DownloadProcessService::finish(bool result) {
  rowStep([](DownloadJobPresenter& row, qint64 id) { row.showDownloadEnded(id); });
  trackResult(result);
  if (!result) {
    // The downloader ended without its files and without an error line worth showing: the row still says
    // in words that the download failed.
    errorHandler(LocalizedText::localized(QStringLiteral("download_error_label")));
    return;
  }
  const StreamFiles files = pickStreamFiles();
  reached(EndStep::streamsIn);
  Dispatch::main().async([self = shared_from_this(), files] { self->downloadEnded(files); });
}

void DownloadProcessService::trackResult(bool result) const {
  const DownloaderInfo& task = *downInfo_;
  const QString& video = task.videoQualityText;
  const QString& audio = task.audioQualityText;
  const QString& subtitle = task.subtitleLanguage;
  const QString kind = !video.isEmpty() && !subtitle.isEmpty() ? QStringLiteral("video/cc")
                       : !video.isEmpty()                      ? QStringLiteral("video")
                                                               : QStringLiteral("audio");
  QString streams = video;
  if (!audio.isEmpty()) streams += QLatin1Char('/') + audio;
  if (!subtitle.isEmpty()) streams += QLatin1Char('/') + subtitle;
  const QString host = task.pageURL.host().isEmpty() ? QStringLiteral("Unknown") : task.pageURL.host();
  EventTrackService::logCustomEvent(QStringLiteral("DownloadResult"),
                                    result ? QStringLiteral("Success") : QStringLiteral("Failed"), kind,
                                    streams, task.targetExtension, host);
}

DownloadProcessService::StreamFiles DownloadProcessService::pickStreamFiles() const {
  const DownloaderInfo& task = *downInfo_;
  const bool video = !task.videoQualityText.isEmpty();
  const bool audio = !task.audioQualityText.isEmpty();
  // Fetchora names each stream's file after its place among the ids asked for.
  const qsizetype parts = Fetchora::DownloadPlan::requestedIds(task.formatCodes).size();
  std::optional<int> videoID;  // positions
  std::optional<int> audioID;
  if (video && audio) {
    if (parts > 0) videoID = 0;
    if (parts > 1) audioID = 1;
  } else if (video) {
    if (parts > 0) videoID = 0;
    if (parts >= 2) audioID = 1;
  } else if (audio) {
    if (parts > 0) audioID = 0;
  }

  StreamFiles files;
  const QString workFolder = Fetchora::localPath(task.workFolderURL);
  QStringList items;
  if (!workFolder.isEmpty()) {
    QDirIterator it(workFolder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) items.append(it.next());
  }
  items.sort();  // one order on every file system
  for (const QString& item : std::as_const(items)) {
    const QFileInfo file(item);
    const std::optional<int> position = Fetchora::DownloadPlan::streamPosition(file.fileName());
    // By what the file is, not by its place in the name order: a ".srt" of a language that sorts after
    // the video's extension would otherwise be taken for the video.
    const bool isSubtitle = DownloaderService::isSubtitleFile(file.fileName());
    if (audioID && position == *audioID) (isSubtitle ? files.subtitle : files.audio) = item;
    if (videoID && position == *videoID) (isSubtitle ? files.subtitle : files.video) = item;
  }
  return files;
}

void DownloadProcessService::downloadEnded(const StreamFiles& files) {
  const bool succeeded = moveTaskState(downInfo_->state, DownloaderTaskState::succeeded);
  startNextWaiting();
  auto self = shared_from_this();
  if (!succeeded) {
    // Deleted (or failed) while its downloader ended: nothing of it is merged or recorded, and its folder
    // goes.
    if (isDeleted()) {
      Dispatch::global(Dispatch::QoS::Utility).async([self] {
        self->removeWorkFolder("finish(result:)", nullptr);
      });
    }
    return;
  }
  Processing processing;
  if (files.video && files.audio) {
    processing = Processing::merge;
  } else if (files.audio) {
    processing = Processing::audio;
  } else if (files.video) {
    processing = Processing::video;
  } else {
    errorHandler(LocalizedText::asWritten(QStringLiteral("No selected video / audio")));
    return;
  }
  // The streams are in: from now on the row says what is done with them, until ffmpeg reports.
  merging_ = processing == Processing::merge;
  rowStep([key = processingKey()](DownloadJobPresenter& row, qint64 id) { row.showStatus(id, key); });
  Dispatch::global(Dispatch::QoS::Utility).async([self, files, processing] {
    self->startProcessing(files, processing);
  });
}

std::shared_ptr<DownloadProcessService::TargetClaim> DownloadProcessService::chooseTarget(
    Processing processing) {
  DownloaderInfo& task = *downInfo_;
  // The task's title for a merge too: the streams' files are named by the task, not after the title.
  const QString& title = task.title;
  QString qualities;
  switch (processing) {
    case Processing::merge:
      qualities = namePart(task.videoQualityText) + namePart(task.audioQualityText);
      break;
    case Processing::audio:
      qualities = namePart(task.audioQualityText);
      break;
    case Processing::video:
      qualities = namePart(task.videoQualityText);
      break;
  }
  const QString extension = task.targetExtension;
  const QString folder = QFileInfo(QDir::cleanPath(Fetchora::localPath(task.workFolderURL))).absolutePath();
  QString target;
  {
    const std::lock_guard lock(gClaimedMutex);
    target = freeTarget(folder, title, qualities, extension, gClaimedTargets);
    gClaimedTargets.insert(target);
  }
  auto claim = std::make_shared<TargetClaim>(target);
  {
    const std::lock_guard lock(mutex_);
    task.targetFileURL = QUrl::fromLocalFile(target);
    destinationName_ = QFileInfo(target).fileName().remove(QLatin1Char('.') + extension);
  }
  return claim;
}

void DownloadProcessService::startProcessing(const StreamFiles& files, Processing processing) {
  const std::shared_ptr<TargetClaim> claim = chooseTarget(processing);
  EventTrackService::logCustomEvent(QStringLiteral("StartMergeVideo"), QString(), destinationName());

  const std::optional<QUrl> ffmpeg = ConverterService::ffmpegPath();
  const std::optional<QString> ffmpegPath =
      ffmpeg ? std::optional<QString>(Fetchora::localPath(*ffmpeg)) : std::optional<QString>();
  const DownloaderInfo& task = *downInfo_;
  // The merged file takes its name through the task's end, which notes the record it is to get beside the
  // streams first, with its pictures: a kill from then on leaves the next launch what it needs to store the
  // very record. Without the note, no name.
  const QJsonObject record = InfoConvertService::downloadNote(task);
  const QString workFolder = Fetchora::localPath(task.workFolderURL);
  const QImage cover = task.coverImage;
  const QImage icon = task.siteIcon;
  const auto name = [self = shared_from_this(), workFolder, record, cover, icon](const QString& output,
                                                                                 const QString& target) {
    QString why;
    const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::of(workFolder, &why);
    if (!disk) return why;
    using Type = InfoConvertService::BitmapImageFileType;
    const QString folder = InfoConvertService::downloadThumbnailFolder();
    const QString named = QFileInfo(disk->workFolder()).fileName() + InfoConvertService::timeStamp();
    TaskEnd::Noted noted;
    why = TaskEnd::name(
        *disk, output, target, record,
        {{QStringLiteral("cover"), cover, folder, named + QStringLiteral("-cover.png"), Type::png},
         {QStringLiteral("webIcon"), icon, folder, named + QStringLiteral("-webIcon.png"), Type::png}},
        &noted);
    if (why.isEmpty()) {
      const std::lock_guard lock(self->notedMutex_);
      self->noted_ = std::move(noted);
    }
    return why;
  };
  // The run's closures keep the claim; it ends with them.
  const auto run = [self = shared_from_this(), ffmpegPath, claim, name](const QStringList& arguments) {
    if (self->isDeleted()) {
      self->removeWorkFolder("finish(result:)", nullptr);
      return;
    }
    ConverterService::addToConvert(
        ffmpegPath, self->downInfo_, arguments,
        [self](double progress) { self->convertProgressMethod(progress); },
        [self, claim](bool ok, const QString& message) { self->convertDoneMethod(ok, message); }, name);
  };
  const QUrl targetURL = QUrl::fromLocalFile(claim->path());
  const QUrl subtitleURL = files.subtitle ? QUrl::fromLocalFile(*files.subtitle) : QUrl();
  switch (processing) {
    case Processing::merge:
      ConverterService::Download_GetFastMergeString(QUrl::fromLocalFile(*files.video),
                                                    QUrl::fromLocalFile(*files.audio), subtitleURL,
                                                    task.subtitleLanguage, targetURL, run);
      break;
    case Processing::video:
      ConverterService::Download_GetFastConvertVideoString(QUrl::fromLocalFile(*files.video), subtitleURL,
                                                           task.subtitleLanguage, targetURL, run);
      break;
    case Processing::audio:
      ConverterService::Download_GetFastConvertAudioString(QUrl::fromLocalFile(*files.audio), targetURL,
                                                           bitRate(task.audioQualityText), run);
      break;
  }
}

void DownloadProcessService::convertProgressMethod(double progress) {
  // Below 1 while ffmpeg runs; exactly 1 once its file has its name.
  if (progress < 1.0) reached(EndStep::mergeRunning);
  const int dots = dotCount_.load();
  dotCount_ = dots + 1 > 6 ? 0 : dots + 1;
  if (progress == 1.0) dotCount_ = 0;
  // A merge counts dots beside its words; "Saving…" carries its own.
  const int shownDots = merging_.load() ? dots : 0;
  rowStep([key = processingKey(), shownDots, progress](DownloadJobPresenter& row, qint64 id) {
    row.showMergeProgress(id, key, shownDots, progress);
  });
}

QString DownloadProcessService::processingKey() const {
  // A single stream's pass only writes it into its named file: the row says it saves, as a merge says once
  // ffmpeg is done, so that one step has one word.
  return merging_.load() ? QStringLiteral("merging_streams_label") : QStringLiteral("saving_label");
}

bool DownloadProcessService::isDeleted() const {
  const auto handle = std::atomic_load(&downInfo_->converterTask);
  return (handle && handle->resultMarker.load() == -1) ||
         downInfo_->state.load() == DownloaderTaskState::canceled;
}

void DownloadProcessService::convertDoneMethod(bool result, const QString& message) {
  const QString outcome = result ? QStringLiteral("Success") : QStringLiteral("Failed");
  EventTrackService::logCustomEvent(QStringLiteral("MergeResult"), outcome, destinationName());
  LOG_INFO_AT("convertDoneMethod(result:message:)",
              QStringLiteral("MergeResult: ") + outcome + QStringLiteral(", message: ") + message);

  auto self = shared_from_this();
  Dispatch::main().async([self, result, message] {
    if (const auto presenter = self->presenter_.lock()) presenter->showMergeEnded(self->downInfo_->taskID);
    if (self->isDeleted()) {
      self->discardDeleted(result);
      return;
    }
    if (!result) {
      // The user reads the cause in a sentence, about the download (the merge is a step of it); the tooltip
      // and the log keep ffmpeg's own line. A signal from outside (the system, another program, a crash)
      // and an input ffmpeg could not read as media are known from the run; any other cause from the line.
      const auto handle = std::atomic_load(&self->downInfo_->converterTask);
      const QString line = firstLine(message);
      const ToolFailure failure = handle && handle->stoppedBySignal.load() > 0 ? ToolFailure::cutOff(line)
                                  : handle && handle->inputUnreadable.load()
                                      ? ToolFailure::withCause(ToolFailure::Cause::notMedia, line)
                                      : ToolFailure::fromLine(line);
      LOG_ERROR_AT("convertDoneMethod(result:message:)",
                   self->downInfo_->title + QStringLiteral(": ") + line);
      self->errorHandler(failure.sentence(ToolFailure::Road::download), failure.shownLine());
      return;
    }
    // The tool's exit status is not the whole truth: the file is read before it becomes a record, off the
    // main thread. ffmpeg has just written it: its header tells what it holds.
    self->rowStep(
        [](DownloadJobPresenter& row, qint64 id) { row.showStatus(id, QStringLiteral("saving_label")); });
    const QString target = self->downInfo_->targetFileURL.toLocalFile();
    Dispatch::global(Dispatch::QoS::Utility).async([self, target] {
      const Fetchora::MediaProbeResult probe = Fetchora::MediaProbe::header(target);
      Dispatch::main().async([self, probe, target] { self->record(probe, target); });
    });
  });
}

TaskEnd::Noted DownloadProcessService::noted() const {
  {
    const std::lock_guard lock(notedMutex_);
    if (noted_) return *noted_;
  }
  // Named otherwise, or not at all: the task's folder as it is now, when it is one of this run's.
  TaskEnd::Noted noted;
  noted.disk = Fetchora::TaskDisk::of(Fetchora::localPath(downInfo_->workFolderURL));
  return noted;
}

void DownloadProcessService::discardDeleted(bool madeTarget) {
  // A task deleted while ffmpeg ran stays as the deletion left it: not recorded, not failed, and nothing of
  // it on disk. Its file goes only through the folder its disk opened, which the deletion may have emptied
  // meanwhile: never through a path, which may lead elsewhere by now.
  const QString target = madeTarget ? downInfo_->targetFileURL.toLocalFile() : QString();
  auto self = shared_from_this();
  Dispatch::global(Dispatch::QoS::Utility).async([self, target] {
    QString why;
    if (!TaskEnd::discard(self->noted(), target, &why)) {
      LOG_ERROR_AT("convertDoneMethod(result:message:)", why);
    }
    FreedMemory::giveBackSoon();
  });
}

void DownloadProcessService::describeFile(DownloaderInfo& task, const Fetchora::MediaProbeResult& probe) {
  if (const std::optional<int> seconds = Fetchora::SiteNumber::whole<int>(
          Fetchora::SiteNumber::checked(probe.durationSeconds, Fetchora::SiteNumber::kMostSeconds));
      seconds && *seconds > 0) {
    task.duration = *seconds;
  }
  if (probe.hasVideo && probe.height > 0 && !task.videoQualityText.isEmpty() &&
      leadingNumber(task.videoQualityText) <= 0) {
    task.videoQualityText = QString::number(probe.height) + QLatin1Char('p');
  }
  // An audio stream whose page named no bit rate ("0kbps") takes the one its file was written with.
  if (probe.hasAudio && probe.audioBitRate > 0 && !task.audioQualityText.isEmpty() &&
      leadingNumber(task.audioQualityText) <= 0) {
    task.audioQualityText = QString::number(probe.audioBitRate) + QStringLiteral("kbps");
  }
  if (probe.subtitleStreams == 0) task.subtitleFormat.clear();
}

void DownloadProcessService::record(const Fetchora::MediaProbeResult& probe, const QString& target) {
  // Only this step moves a task to "done", on the main thread: a task that is done has its record (or its
  // note of one, for a later launch), and an end reported again records nothing.
  if (downInfo_->state.load() == DownloaderTaskState::done) return;
  if (isDeleted()) {
    discardDeleted(true);
    return;
  }
  DownloaderInfo& task = *downInfo_;
  auto self = shared_from_this();
  if (probe.notMedia || (probe.ok && !probe.hasVideo && !probe.hasAudio)) {
    // Shown not to be media: the file goes, from the folder its disk checked, and the task fails.
    LOG_ERROR_AT("convertDoneMethod(result:message:)",
                 target + QStringLiteral(": ") + (probe.ok ? QStringLiteral("no stream") : probe.errorText));
    Dispatch::global(Dispatch::QoS::Utility).async([self, target] {
      QString why;
      if (!TaskEnd::discard(self->noted(), target, &why)) {
        LOG_ERROR_AT("convertDoneMethod(result:message:)", why);
      }
      self->errorHandler(LocalizedText::localized(QStringLiteral("download_error_label")));
    });
    return;
  }
  if (!probe.ok) {
    // The file could not be read now (the probe is not there, or the file not readable): nothing tells it
    // is not the download. It stays, and so does its note, which a later launch records it from.
    LOG_ERROR_AT("convertDoneMethod(result:message:)",
                 target + QStringLiteral(": could not be read now, its record waits for a later launch (") +
                     probe.errorText + QLatin1Char(')'));
    if (!moveTaskState(task.state, DownloaderTaskState::done)) return;
    rowNow([](DownloadJobPresenter& row, qint64 id) {
      row.showRecordWaiting(id, DownloadJobPresenter::RecordWait::laterLaunch);
    });
    Dispatch::global(Dispatch::QoS::Utility).async([self] {
      QString why;
      if (!TaskEnd::leaveForLaterLaunch(self->noted(), &why)) {
        LOG_ERROR_AT("convertDoneMethod(result:message:)", why);
      }
    });
    unbind(task);
    FreedMemory::giveBackSoon();
    return;
  }
  subtitleMissed_ = probe.hasVideo && probe.subtitleStreams == 0 && !task.subtitleLanguage.isEmpty() &&
                    !task.subtitleFormat.isEmpty();
  if (subtitleMissed_) {
    LOG_ERROR_AT("convertDoneMethod(result:message:)",
                 target + QStringLiteral(": saved without its subtitle (") + task.subtitleLanguage +
                     QStringLiteral("), which could not be fetched"));
  }
  describeFile(task, probe);
  if (!moveTaskState(task.state, DownloaderTaskState::done)) return;
  // From this moment the row waits for the record, through whatever the list does, until it is stored or
  // the row says why not: a row that went now would leave a file nobody sees in either list.
  rowNow([](DownloadJobPresenter& row, qint64 id) { row.showRecordPending(id); });
  // The database may be held by another program for a while: the record waits on a worker, never here.
  Dispatch::global().async([self] {
    TaskEnd::recordDownload(
        self->noted(), self->downloadedInfoTable_, self->downInfo_,
        [self](const QString& why) {
          LOG_ERROR_AT("convertDoneMethod(result:message:)",
                       self->downInfo_->targetFileURL.toLocalFile() +
                           QStringLiteral(": the database is held by another program, the record waits (") +
                           why + QLatin1Char(')'));
          Dispatch::main().async([self] { self->recordWaiting(); });
        },
        [self](const TaskEnd::Ended& ended) {
          Dispatch::main().async([self, ended] {
            self->recorded(ended.result.stored == InfoConvertService::Stored::stored, ended.result.message,
                           ended.removed, ended.why);
          });
        });
  });
}

void DownloadProcessService::recordWaiting() {
  rowStep([](DownloadJobPresenter& row, qint64 id) {
    row.showRecordWaiting(id, DownloadJobPresenter::RecordWait::databaseHeld);
  });
}

void DownloadProcessService::recorded(bool stored, const QString& storeMessage, bool removed,
                                      const QString& why) {
  const bool saysSubtitleMissing = stored && removed && subtitleMissed_;
  if (saysSubtitleMissing) {
    // Said before the delegate hears of the record: the list it reloads then keeps the row for its words.
    rowStep([](DownloadJobPresenter& row, qint64 id) { row.showSubtitleNotFetched(id); });
  }
  if (!stored) {
    // The file is finished and stays; only the history lacks it, and the row says so.
    LOG_ERROR_AT("convertDoneMethod(result:message:)", storeMessage);
    rowStep([why = firstLine(storeMessage)](DownloadJobPresenter& row, qint64 id) {
      row.showRecordNotSaved(id, why);
    });
  } else {
    // The task stays listed for the life of the process; now that its record and pictures are on disk,
    // the pictures and the stream lists it was chosen from need not stay with it.
    DownloaderInfo& task = *downInfo_;
    task.coverImage = QImage();
    task.siteIcon = QImage();
    task.videoFormats.clear();
    task.audioFormats.clear();
    task.subtitles.clear();
    if (DonwloaderDoneProtocol* done = delegate()) done->downloadDone();
  }
  if (!stored) {
    // The row keeps saying what went wrong until the user removes it, which releases the task; the job is
    // done with it.
    if (removed) {
      unbind(*downInfo_);
    } else {
      errorHandler(LocalizedText::localized(QStringLiteral("work_folder_kept_label")), why);
    }
  } else if (!removed) {
    // The file is saved; what is left beside it is said in the user's words, how in the tooltip.
    errorHandler(LocalizedText::localized(QStringLiteral("work_folder_kept_label")), why);
  } else if (saysSubtitleMissing) {
    // The row keeps saying that the subtitle is missing until the user removes it, which releases the task;
    // the job is done with it.
    unbind(*downInfo_);
  } else {
    // Nothing of the task is left to do or show: it keeps nothing in memory either.
    release(downInfo_);
  }
  FreedMemory::giveBackSoon();
}
