#include "Services/ConverterServices/ConverterProcessService.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Platform/Dispatch.h"
#include "Platform/FreedMemory.h"
#include "Services/ConverterServices/ConverterDoneProtocol.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/EventTrackService.h"
#include "Services/FileService.h"
#include "Services/InfoConvertService.h"
#include "Services/LogAt.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/LogServiceConfigure.h"
#include "Services/TaskEnd.h"

namespace {

// A decimal written with a fraction of zeros loses it; any other number stays as written.
QString wholeIfIntegral(const QString& number) {
  static const QRegularExpression zeroFraction(QStringLiteral("^(-?\\d+)\\.0*$"));
  const QRegularExpressionMatch match = zeroFraction.match(number);
  return match.hasMatch() ? match.captured(1) : number;
}

// Tells a delegate that is a QObject on the main thread, where it is destroyed, and only while it lives: the
// output is recorded on a worker thread, and the screen may close during the database write before the call.
class DoneOnMainThread final : public ConverterDoneProtocol {
 public:
  DoneOnMainThread(ConverterDoneProtocol* delegate, QPointer<QObject> object)
      : delegate_(delegate), object_(std::move(object)) {}

  void converterDone() override {
    Dispatch::main().async([delegate = delegate_, object = object_] {
      if (object) delegate->converterDone();
    });
  }

 private:
  ConverterDoneProtocol* const delegate_;
  const QPointer<QObject> object_;
};

// What the record's store tells once the row is in: the job says that it is recorded before the screen
// hears of it.
class RecordedThenTell final : public ConverterDoneProtocol {
 public:
  RecordedThenTell(std::shared_ptr<ConverterMetaInfo> job, std::shared_ptr<ConverterDoneProtocol> then)
      : job_(std::move(job)), then_(std::move(then)) {}

  void converterDone() override {
    job_->setRecordWait(ConverterMetaInfo::RecordWait::none);
    job_->setRecordNotSaved(false);
    job_->setStatusNote(QString());
    if (then_) then_->converterDone();
  }

 private:
  const std::shared_ptr<ConverterMetaInfo> job_;
  const std::shared_ptr<ConverterDoneProtocol> then_;
};

}  // namespace

ConverterProcessService::ConverterProcessService(QString ffmpegPath,
                                                 const std::shared_ptr<ConverterMetaInfo>& converterMetaInfo,
                                                 std::weak_ptr<ConverterJobPresenter> presenter,
                                                 ConverterDoneProtocol* delegate,
                                                 std::shared_ptr<ConvertedInfoTable> convertedInfoTable)
    : ffmpegPath_(std::move(ffmpegPath)),
      converterMetaInfo_(converterMetaInfo),
      presenter_(std::move(presenter)),
      delegate_(delegate),
      delegateIsObject_(dynamic_cast<QObject*>(delegate) != nullptr),
      delegateObject_(dynamic_cast<QObject*>(delegate)),
      doneOnMainThread_(delegateIsObject_ ? std::make_shared<DoneOnMainThread>(delegate, delegateObject_)
                                          : nullptr),
      convertedInfoTable_(std::move(convertedInfoTable)) {}

ConverterDoneProtocol* ConverterProcessService::delegate() const {
  return delegateIsObject_ && !delegateObject_ ? nullptr : delegate_;
}

ConverterProcessService::TrackingTexts ConverterProcessService::trackingTexts() const {
  const std::lock_guard lock(trackingMutex_);
  return tracking_;
}

QStringList ConverterProcessService::rewriteFrameSize(const QStringList& arguments) {
  static const QRegularExpression decimal(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
  QStringList rewritten;
  rewritten.reserve(arguments.size());
  for (const QString& argument : arguments) {
    const QStringList parts = argument.split(QLatin1Char('x'));
    if (parts.size() == 2 && decimal.match(parts[0]).hasMatch() && decimal.match(parts[1]).hasMatch()) {
      rewritten << wholeIfIntegral(parts[0]) + QLatin1Char('x') + wholeIfIntegral(parts[1]);
    } else {
      rewritten << argument;
    }
  }
  return rewritten;
}

QString ConverterProcessService::freeTargetPath(const QString& path) {
  return FileService::freePath(path);
}

void ConverterProcessService::getConverterInfo() {
  const auto job = converterMetaInfo();
  const auto info = job ? job->converterInfo() : nullptr;
  if (!info) {
    LOG_ERROR(QStringLiteral("ConverterInfo is Nil"));
    return;
  }
  const MediaFileInfo source = info->sourceMediaInfo();
  const MediaFileInfo target = info->targetMediaInfo();
  const MediaCodecInfo codecs = info->targetCodecInfo();
  TrackingTexts texts;
  texts.inputType = source.width > 0 ? QStringLiteral("video") : QStringLiteral("audio");
  texts.outputType = target.width > 0 ? QStringLiteral("video") : QStringLiteral("audio");
  texts.outputFormat = QFileInfo(target.fileURL.path()).suffix();
  texts.outputQuality =
      QStringLiteral("%1x%2,%3,%4")
          .arg(QString::number(target.width, 'f', 1), QString::number(target.height, 'f', 1))
          .arg(target.qualityValue1)
          .arg(target.qualityValue2);
  texts.outputCodec = codecs.videoCodec.str() + QLatin1Char(',') + codecs.audioCodec.str();
  texts.outputDuration = target.durationText;
  texts.outputSize = QString::number(target.fileSize);
  texts.outputSubtitle =
      target.subtitleURL.isEmpty() ? QStringLiteral("noSubtitle") : QStringLiteral("addSubtitle");
  texts.outputPath = target.fileURL.toLocalFile();
  const std::lock_guard lock(trackingMutex_);
  tracking_ = texts;
}

void ConverterProcessService::sendEvent(const QString& name, bool withOutput) {
  const auto job = converterMetaInfo();
  const QString jobName = job ? job->name : QString();
  const TrackingTexts t = trackingTexts();
  if (!withOutput) {
    EventTrackService::logCustomEvent(name, jobName, t.inputType, t.outputType);
    return;
  }
  EventTrackService::logCustomEvent(name, jobName, t.inputType, t.outputType, t.outputFormat, t.outputQuality,
                                    t.outputCodec, t.outputDuration, t.outputSize, t.outputSubtitle,
                                    t.outputPath);
}

void ConverterProcessService::presentLater(PresenterStep step) {
  std::weak_ptr<ConverterProcessService> weak = weak_from_this();
  Dispatch::main().async([weak, step = std::move(step)] {
    const auto self = weak.lock();
    const auto presenter = self ? self->presenter_.lock() : nullptr;
    const auto job = self ? self->converterMetaInfo() : nullptr;
    if (presenter && job) step(*presenter, job);
  });
}

void ConverterProcessService::setButtonBusy(bool busy) {
  const auto presenter = presenter_.lock();
  const auto job = converterMetaInfo();
  if (presenter && job) presenter->showButtonBusy(job, busy);
}

bool ConverterProcessService::anotherJobIsBusy() const {
  const auto presenter = presenter_.lock();
  if (!presenter) {
    return false;
  }
  const auto jobs = presenter->listedJobs();
  return std::any_of(jobs.cbegin(), jobs.cend(), [](const auto& other) { return isBusy(*other); });
}

bool ConverterProcessService::isBusy(const ConverterMetaInfo& job) {
  if (job.convertStatus() == ConverterStatus::converting) return true;
  const auto service = job.service();
  return service && service->isRunning();
}

void ConverterProcessService::startConvert() {
  if (!Dispatch::isMainThread()) {
    std::weak_ptr<ConverterProcessService> weak = weak_from_this();
    Dispatch::main().async([weak] {
      if (const auto self = weak.lock()) self->startOnMainThread();
    });
    return;
  }
  startOnMainThread();
}

void ConverterProcessService::startOnMainThread() {
  const auto job = converterMetaInfo();
  if (!job || job->convertStatus() == ConverterStatus::converting || running_.load()) {
    return;
  }
  const auto info = job->converterInfo();
  if (!info) {
    return;
  }
  setButtonBusy(true);
  if (anotherJobIsBusy()) {
    job->setConvertStatus(ConverterStatus::wating);
    if (const auto presenter = presenter_.lock()) presenter->showStatus(job);
    return;
  }
  job->setConvertStatus(ConverterStatus::converting);
  job->setStatusNote(QString());
  job->setRecordNotSaved(false);
  job->setRecordWait(ConverterMetaInfo::RecordWait::none);
  job->setCancelled(false);
  running_ = true;
  // The row says so now: ffmpeg's first progress line may be seconds away, and until then the row would
  // still tell how the last run ended, or that the job waits.
  if (const auto presenter = presenter_.lock()) presenter->showProgress(job, 0.0);
  takeFreeTarget(*job);

  const qint64 convertTime = Formatter::seconds(info->sourceMediaInfo().durationText);
  info->updateTargetMediaInfo([convertTime](MediaFileInfo& target) {
    target.durationText = Formatter::knownDurationText(convertTime);
  });
  const QStringList arguments =
      rewriteFrameSize(ConverterService::Convert_GetConvertString(info, static_cast<int>(convertTime)));

  getConverterInfo();
  sendEvent(QStringLiteral("StartConvert"), false);

  // The run's callbacks own runner and job until the run has ended.
  const auto self = shared_from_this();
  const qint64 taskID = info->converterID();
  ConverterService::convert(
      ffmpegPath_, info, arguments, [self, job](double fraction) { self->updateProgress(fraction); },
      [self, job, arguments](int code) { self->runEnded(code, arguments); },
      [self, job, taskID](const QString& output, const QString& target) {
        return self->nameOutput(*job, output, target, taskID);
      });
}

QString ConverterProcessService::nameOutput(const ConverterMetaInfo& job, const QString& output,
                                            const QString& target, qint64 taskID) {
  QString why;
  const std::optional<Fetchora::TaskDisk> disk =
      Fetchora::TaskDisk::make(QFileInfo(target).absolutePath(), taskID, &why);
  if (!disk) return why;
  // The file is named, and recorded, in the folder's one spelling, as a later launch reads its note. The
  // note holds the record as ffmpeg's file was just seen to be, and the source's picture as its thumbnail.
  const QString named = disk->folder() + QLatin1Char('/') + QFileInfo(target).fileName();
  const std::shared_ptr<ConverterInfo> info = job.converterInfo();
  TaskEnd::Noted noted;
  why = TaskEnd::name(*disk, output, named, InfoConvertService::convertedNote(job),
                      {{QStringLiteral("thumbnail"), info ? info->sourceMediaInfo().thumbnail : QImage(),
                        InfoConvertService::convertedThumbnailFolder(),
                        InfoConvertService::timeStamp() + QStringLiteral("-thumbnail.bmp"),
                        InfoConvertService::BitmapImageFileType::bmp}},
                      &noted);
  if (!why.isEmpty()) {
    disk->remove();
    return why;
  }
  const QUrl url = QUrl::fromLocalFile(named);
  if (const auto kept = converterMetaInfo()) {
    kept->setTargetURL(url);
    if (const auto keptInfo = kept->converterInfo()) {
      keptInfo->updateTargetMediaInfo([&url](MediaFileInfo& media) { media.fileURL = url; });
    }
  }
  const std::lock_guard lock(notedMutex_);
  noted_ = std::move(noted);
  return {};
}

void ConverterProcessService::takeFreeTarget(ConverterMetaInfo& job) {
  // From the job's own name each time, so a second run of a job whose first output took "-1" gets "-2".
  const QString folder = QFileInfo(job.targetURL().toLocalFile()).path();
  const QString free = freeTargetPath(QDir(folder).filePath(job.name + job.formatSetting().suffix));
  const QUrl target = QUrl::fromLocalFile(free);
  if (target == job.targetURL()) {
    return;
  }
  job.setTargetURL(target);
  if (const auto info = job.converterInfo()) {
    info->updateTargetMediaInfo([&target](MediaFileInfo& media) { media.fileURL = target; });
  }
}

void ConverterProcessService::updateProgress(double fraction) {
  presentLater([fraction](ConverterJobPresenter& presenter, const std::shared_ptr<ConverterMetaInfo>& job) {
    presenter.showProgress(job, fraction);
  });
}

void ConverterProcessService::runEnded(int result, const QStringList& arguments) {
  const auto job = converterMetaInfo();
  if (result != 0) {
    // A stop that came once the output had its name: it goes with its note, as a stopped run's output does.
    std::optional<TaskEnd::Noted> noted;
    {
      const std::lock_guard lock(notedMutex_);
      noted.swap(noted_);
    }
    QString why;
    if (noted && !TaskEnd::discard(*noted, job ? job->targetURL().toLocalFile() : QString(), &why)) {
      LOG_ERROR(why);
    }
  }
  if (job) job->setStoppedBySignal(0);
  presentLater([](ConverterJobPresenter& presenter, const std::shared_ptr<ConverterMetaInfo>& job) {
    presenter.showProgress(job, 1.0);
  });
  if (result == 0) {
    finish(true);
  } else if (result == ConverterService::kInterruptedCode) {
    if (job) {
      job->setConvertStatus(ConverterStatus::prepare);
      job->setCancelled(true);
    }
    LOG_ERROR(QStringLiteral("Interrupt: task canceled"));
    // The row drops the percentage it showed when the run stopped, and says that the job was cancelled.
    presentLater([](ConverterJobPresenter& presenter, const std::shared_ptr<ConverterMetaInfo>& job) {
      presenter.showStatus(job);
    });
  } else {
    LOG_INFO(QStringLiteral("Convert fail with ") + arguments.join(QStringLiteral(", ")));
    if (job) {
      const auto info = job->converterInfo();
      job->setStatusNote(info ? info->failureText() : QString());
      // The row tells a run cut off by a signal in the user's words; the note keeps the number.
      job->setStoppedBySignal(info ? info->failureSignal() : 0);
    }
    finish(false);
  }
  running_ = false;
  if (job) askForNextWaiting(job);
  FreedMemory::giveBackSoon();
}

void ConverterProcessService::askForNextWaiting(const std::shared_ptr<ConverterMetaInfo>& job) {
  // By the job itself, not its row number: a delete on the main thread renumbers the rows between this
  // thread's reading and the main thread's use, and the number may then name a job that still waits.
  const std::weak_ptr<ConverterJobPresenter> weak = presenter_;
  Dispatch::main().async([weak, job] {
    if (const auto presenter = weak.lock()) presenter->startNextWaiting(job);
  });
}

void ConverterProcessService::finish(bool result) {
  const auto job = converterMetaInfo();
  getConverterInfo();
  sendEvent(result ? QStringLiteral("ConvertSuccess") : QStringLiteral("ConvertFailed"), true);
  if (job) {
    if (result) {
      job->setConvertStatus(ConverterStatus::converted);
      record(job);
    } else {
      job->setConvertStatus(ConverterStatus::fail);
      // The run has already removed what it wrote; a file that was there before it is never touched.
      LOG_ERROR(QStringLiteral("An error occured at converting, removing the file"));
    }
  }
  presentLater([](ConverterJobPresenter& presenter, const std::shared_ptr<ConverterMetaInfo>& job) {
    presenter.showStatus(job);
  });
}

void ConverterProcessService::record(const std::shared_ptr<ConverterMetaInfo>& job) {
  std::optional<TaskEnd::Noted> noted;
  {
    const std::lock_guard lock(notedMutex_);
    noted.swap(noted_);
  }
  const auto self = shared_from_this();
  // A delegate that is no QObject is told wherever the record is stored, as the runner holds it.
  const std::shared_ptr<ConverterDoneProtocol> screen =
      doneOnMainThread_ ? doneOnMainThread_ : std::shared_ptr<ConverterDoneProtocol>(self, delegate());
  TaskEnd::recordConversion(
      noted ? std::move(*noted) : TaskEnd::Noted(), convertedInfoTable_, job,
      std::make_shared<RecordedThenTell>(job, screen),
      [self, job](const QString& why) {
        LOG_ERROR(job->targetURL().toLocalFile() +
                  QStringLiteral(": the database is held by another program, the record waits (") + why +
                  QLatin1Char(')'));
        job->setRecordWait(ConverterMetaInfo::RecordWait::databaseHeld);
        self->presentLater([](ConverterJobPresenter& presenter,
                              const std::shared_ptr<ConverterMetaInfo>& job) { presenter.showStatus(job); });
      },
      [self, job](const TaskEnd::Ended& ended) {
        switch (ended.result.stored) {
          case InfoConvertService::Stored::stored:
            break;  // the job said so as the record went in (RecordedThenTell)
          case InfoConvertService::Stored::later:
            // The file stays, and so does its note, for a later launch that can read it.
            LOG_ERROR(ended.result.message + QStringLiteral(", its record waits for a later launch"));
            job->setRecordWait(ConverterMetaInfo::RecordWait::laterLaunch);
            break;
          case InfoConvertService::Stored::busy:
          case InfoConvertService::Stored::failed:
            // The file stays where the user expects it; the row says it is missing from the history.
            job->setRecordWait(ConverterMetaInfo::RecordWait::none);
            job->setRecordNotSaved(true);
            job->setStatusNote(ended.result.message);
            break;
        }
        self->presentLater([](ConverterJobPresenter& presenter,
                              const std::shared_ptr<ConverterMetaInfo>& job) { presenter.showStatus(job); });
      });
}

void ConverterProcessService::cancelConvert() {
  const auto job = converterMetaInfo();
  const auto info = job ? job->converterInfo() : nullptr;
  if (!info || job->convertStatus() != ConverterStatus::converting) {
    return;
  }
  job->setConvertStatus(ConverterStatus::prepare);
  setButtonBusy(true);
  std::weak_ptr<ConverterProcessService> weak = weak_from_this();
  FFmpegConvertService::InterruptTask(info, [weak] {
    Dispatch::main().async([weak] {
      if (const auto self = weak.lock()) self->setButtonBusy(false);
    });
  });
  getConverterInfo();
  sendEvent(QStringLiteral("CancelConvert"), true);
}
