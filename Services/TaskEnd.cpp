/*
 * Carries a finished file from its rename to a stored record and an emptied work folder, and
 * rebuilds that record at a later launch from a note a killed run left. name() writes the pictures
 * and lets the TaskDisk note and rename; record() then runs the store on the RecordWriter and the
 * removal of the streams on a global worker side by side, joined through a shared counter so that
 * the last to finish removes the folder and reports. recordNoted() reuses the same store calls
 * with a job rebuilt from the note and a fresh probe of the file.
 */
#include "Services/TaskEnd.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>

#include "Fetchora/Convert/ConverterInfo.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Platform/Dispatch.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/DownloadProcessService.h"
#include "Services/LogAt.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/RecordWriter.h"
#include "Services/Support/LogServiceConfigure.h"

namespace {

using Fetchora::LeftoverSweep;
using Fetchora::TaskDisk;
using Stored = InfoConvertService::Stored;

// Guards the test hook only; reached() copies it out under the lock and calls it unlocked.
std::mutex gStepMutex;
std::function<void(TaskEnd::EndStep)> gStep;

void removePictures(const TaskEnd::Noted& noted) {
  for (const auto& [key, picture] : noted.pictures) picture.remove();
}

// The note's pictures, read back from disk: only those that name places in folder, where they go.
TaskEnd::Noted notedIn(const QJsonObject& record, const QString& folder) {
  TaskEnd::Noted noted;
  const QJsonObject pictures = record.value(QStringLiteral("pictures")).toObject();
  for (auto it = pictures.begin(); it != pictures.end(); ++it) {
    if (const std::optional<RecordPicture> picture = RecordPicture::fromJson(it.value(), folder)) {
      // The JSON key becomes the picture's key, so "cover", "webIcon" and "thumbnail" match what
      // place() and the store calls look up.
      noted.pictures.append({it.key(), *picture});
    }
  }
  return noted;
}

// The conversion's job as its note describes it: what ffmpeg's file was seen to be as it took its name. A
// note of an earlier version names the title alone: the file as it is read now stands in.
std::shared_ptr<ConverterMetaInfo> convertedJob(const LeftoverSweep::Note& note,
                                                const Fetchora::MediaProbeResult& probe) {
  const QJsonObject& record = note.record;
  const QUrl file = QUrl::fromLocalFile(note.target);
  // The job carries only the title and the target file; the other constructor arguments stay empty
  // or zero.
  auto job = std::make_shared<ConverterMetaInfo>(record.value(QStringLiteral("title")).toString(), QString(),
                                                 QUrl(), file, 0, QString(), FormatDetail{});
  auto info = std::make_shared<ConverterInfo>(0);
  MediaFileInfo target;
  target.fileURL = file;
  // A note holding durationText already describes ffmpeg's output, so its values win over the
  // probe; a missing width or height becomes -1.
  if (record.contains(QStringLiteral("durationText"))) {
    target.durationText = record.value(QStringLiteral("durationText")).toString();
    target.width = static_cast<float>(record.value(QStringLiteral("width")).toDouble(-1));
    target.height = static_cast<float>(record.value(QStringLiteral("height")).toDouble(-1));
    // Without the flag in the note, the ConverterInfo keeps its own default for the picture.
    if (record.contains(QStringLiteral("picture"))) {
      info->setOutputHasPicture(record.value(QStringLiteral("picture")).toBool());
    }
  } else {
    target.durationText = probe.durationText;
    target.width = static_cast<float>(probe.width);
    target.height = static_cast<float>(probe.height);
    info->setOutputHasPicture(probe.hasVideo);
  }
  info->setTargetMediaInfo(target);
  job->setConverterInfo(info);
  return job;
}

LeftoverSweep::Recorded recorded(const InfoConvertService::StoreResult& result, const QString& target,
                                 QString* said) {
  // Only stored counts as done; busy, later and failed all leave the note for a later launch.
  switch (result.stored) {
    case Stored::stored:
      *said = target + QStringLiteral(": recorded");
      return LeftoverSweep::Recorded::done;
    case Stored::busy:
      *said = target +
              QStringLiteral(": the database is held by another program, recorded at a later launch (") +
              result.message + QLatin1Char(')');
      return LeftoverSweep::Recorded::later;
    // The store's own message already names the file, so the target is not prefixed here.
    case Stored::later:
      *said = result.message + QStringLiteral(", recorded at a later launch");
      return LeftoverSweep::Recorded::later;
    // Failed shares the message after the switch with any value the cases do not list.
    case Stored::failed:
      break;
  }
  *said = target + QStringLiteral(": not recorded, ") + result.message;
  return LeftoverSweep::Recorded::later;
}

}  // namespace

QString TaskEnd::name(const TaskDisk& disk, const QString& output, const QString& target, QJsonObject record,
                      const QList<Picture>& pictures, Noted* noted) {
  // The pictures first: a kill from here on leaves them claimed as this run's until the note names them,
  // and a later launch removes what a gone run claimed.
  Noted made;
  made.disk = disk;
  QJsonObject named;
  for (const Picture& wanted : pictures) {
    // A picture that cannot be written is left out of both the note and made, so nothing later
    // expects it.
    if (const std::optional<RecordPicture> picture =
            RecordPicture::write(wanted.image, wanted.folder, wanted.fileName, wanted.type)) {
      made.pictures.append({wanted.key, *picture});
      named.insert(wanted.key, picture->toJson());
    }
  }
  // No pictures key at all when none was written, so notedIn() finds none.
  if (!named.isEmpty()) record.insert(QStringLiteral("pictures"), named);
  const QString why = disk.name(output, target, record);
  // The note or rename failed: the pictures written above go, and *noted is left untouched.
  if (!why.isEmpty()) {
    removePictures(made);
    return why;
  }
  if (noted) *noted = std::move(made);
  return {};
}

TaskEnd::Placed TaskEnd::place(const Noted& noted) {
  Placed placed;
  for (const auto& [key, picture] : noted.pictures) {
    const QString path = picture.place();
    // A picture whose place() returns empty is left out, and the store calls then get an empty
    // path from value().
    if (!path.isEmpty()) placed.insert(key, path);
  }
  return placed;
}

void TaskEnd::recordDownload(Noted noted, std::shared_ptr<DownloadedInfoTable> table,
                             std::shared_ptr<const DownloaderInfo> task, Waiting waiting, EndedCall ended) {
  record(
      std::move(noted),
      [table, task](const Placed& pictures) {
        // The table and task are held by shared pointers, so they outlive the caller until the
        // worker runs this.
        return InfoConvertService::store(table.get(), *task, pictures.value(QStringLiteral("cover")),
                                         pictures.value(QStringLiteral("webIcon")));
      },
      std::move(waiting), std::move(ended));
}

void TaskEnd::recordConversion(Noted noted, std::shared_ptr<ConvertedInfoTable> table,
                               std::shared_ptr<const ConverterMetaInfo> job,
                               std::shared_ptr<ConverterDoneProtocol> done, Waiting waiting,
                               EndedCall ended) {
  record(
      std::move(noted),
      [table, job, done](const Placed& pictures) {
        return InfoConvertService::storeConverted(*job, done.get(), table.get(),
                                                  pictures.value(QStringLiteral("thumbnail")));
      },
      std::move(waiting), std::move(ended));
}

void TaskEnd::record(Noted noted, Store store, Waiting waiting, EndedCall ended) {
  // The record and the removal of the folder's streams (tens of megabytes) run at once, on two workers; the
  // note goes once the record is stored or given up, and only then may the folder's owner mark and the
  // folder go: the last of the two to end removes them and tells ended.
  struct Ending {
    // One count for each worker; the one that takes it from 1 to 0 runs the rest of handOver.
    std::atomic<int> left{2};
    InfoConvertService::StoreResult result;
  };
  const auto kept = std::make_shared<const Noted>(std::move(noted));
  const auto ending = std::make_shared<Ending>();
  const auto handOver = [kept, ending, ended] {
    // acq_rel makes the store callback's write to result visible to whichever worker ends last.
    if (ending->left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    Ended out{ending->result, true, QString()};
    if (kept->disk) {
      // A record left for later keeps the note and the owner mark; any other result removes the
      // whole folder.
      out.removed = ending->result.stored == Stored::later ? kept->disk->removeAllButNote(&out.why)
                                                           : kept->disk->remove(&out.why);
      if (!out.removed) LOG_ERROR(out.why);
    }
    if (ended) ended(out);
  };
  RecordWriter::write(
      [kept, store] {
        // Pictures take their names on the writer's worker before the store, so a kill after this
        // point finds them named and the record not yet stored.
        const Placed placed = place(*kept);
        reached(EndStep::picturesPlaced);
        return store(placed);
      },
      std::move(waiting),
      [kept, ending, handOver](const InfoConvertService::StoreResult& result) {
        ending->result = result;
        // Any result other than stored or later gives up the record: its pictures and note go;
        // stored keeps the pictures and drops only the note.
        if (result.stored != Stored::later) {
          // No record names the pictures of a record given up.
          if (result.stored != Stored::stored) removePictures(*kept);
          QString why;
          if (kept->disk && !kept->disk->removeNote(&why)) LOG_ERROR(why);
        }
        handOver();
      });
  // Runs alongside the store, so removing the streams never waits for the database.
  Dispatch::global().async([kept, handOver] {
    QString why;
    if (kept->disk && !kept->disk->removeAllButNote(&why)) LOG_ERROR(why);
    handOver();
  });
}

bool TaskEnd::leaveForLaterLaunch(const Noted& noted, QString* why) {
  // The placed paths are not needed here; naming the pictures keeps the clean-up of a gone run's
  // claims from removing them.
  place(noted);
  // Without a disk nothing is removed, and that counts as success.
  return !noted.disk || noted.disk->removeAllButNote(why);
}

bool TaskEnd::discard(const Noted& noted, const QString& target, QString* why) {
  bool whole = true;
  QString said;
  // The target is removed only through the disk, so without one it stays and the result is false.
  if (!target.isEmpty()) {
    if (!noted.disk) {
      whole = false;
      said = target + QStringLiteral(": kept, the task has no folder of this run to remove it through");
    } else if (QString cause; !noted.disk->removeFile(target, &cause)) {
      whole = false;
      said = target + QStringLiteral(": kept (") + cause + QLatin1Char(')');
    }
  }
  removePictures(noted);
  QString left;
  // The note goes before the folder; if its removal fails, the folder is not tried and left holds
  // that failure's reason.
  if (noted.disk && (!noted.disk->removeNote(&left) || !noted.disk->remove(&left))) {
    whole = false;
    // Reasons are joined one per line, the target's first.
    said = said.isEmpty() ? left : said + QLatin1Char('\n') + left;
  }
  if (why) *why = said;
  return whole;
}

LeftoverSweep::Recorded TaskEnd::recordNoted(const LeftoverSweep::Note& note, DownloadedInfoTable* downloaded,
                                             ConvertedInfoTable* converted, QString* said) {
  const QString& target = note.target;
  // Any kind other than "converted" is taken as a download.
  const bool isConversion =
      note.record.value(QStringLiteral("kind")).toString() == QLatin1String("converted");
  const Noted noted = notedIn(note.record, isConversion ? InfoConvertService::convertedThumbnailFolder()
                                                        : InfoConvertService::downloadThumbnailFolder());
  // The record describes the file as it is on disk now.
  Fetchora::MediaProbe::Options options;
  options.fromHeader = true;
  const Fetchora::MediaProbeResult probe = Fetchora::MediaProbe::probe(target, options);
  // Only a file shown not to be media loses its pictures here; one that could not be read keeps
  // them, named, with its note.
  if (!probe.ok) {
    if (probe.notMedia) {
      removePictures(noted);
      *said = target + QStringLiteral(": does not read as media (") + probe.errorText + QLatin1Char(')');
      return LeftoverSweep::Recorded::notMedia;
    }
    place(noted);
    *said = target + QStringLiteral(": could not be read now, recorded at a later launch (") +
            probe.errorText + QLatin1Char(')');
    return LeftoverSweep::Recorded::later;
  }
  // The pictures take their names before anything else: whatever comes of the record now, they no longer
  // lie under a name the clean-up of a gone run's claims removes.
  const Placed placed = place(noted);
  // A run killed after its record was stored but before its note went: the record is there already.
  const std::optional<bool> stored =
      isConversion ? (converted ? converted->containsFile(target, note.sizeBytes) : std::nullopt)
                   : (downloaded ? downloaded->containsFile(target, note.sizeBytes) : std::nullopt);
  // Null when the matching table pointer is null or its records could not be read; the file's size
  // is part of the match.
  if (!stored) {
    *said = target + QStringLiteral(": its records could not be read, recorded at a later launch");
    return LeftoverSweep::Recorded::later;
  }
  if (*stored) {
    *said = target + QStringLiteral(": was recorded already");
    return LeftoverSweep::Recorded::done;
  }
  // The conversion has no done callback here, since no job of this launch waits for it.
  if (isConversion) {
    return recorded(InfoConvertService::storeConverted(*convertedJob(note, probe), nullptr, converted,
                                                       placed.value(QStringLiteral("thumbnail"))),
                    target, said);
  }
  // The download record is rebuilt from the note's fields, and describeFile() fills the media
  // facts from the probe just made.
  DownloaderInfo task;
  task.title = note.record.value(QStringLiteral("title")).toString();
  task.videoQualityText = note.record.value(QStringLiteral("video")).toString();
  task.audioQualityText = note.record.value(QStringLiteral("audio")).toString();
  task.subtitleFormat = note.record.value(QStringLiteral("subtitleFormat")).toString();
  task.targetFileURL = QUrl::fromLocalFile(target);
  DownloadProcessService::describeFile(task, probe);
  return recorded(InfoConvertService::store(downloaded, task, placed.value(QStringLiteral("cover")),
                                            placed.value(QStringLiteral("webIcon"))),
                  target, said);
}

void TaskEnd::setEndStepForTesting(std::function<void(EndStep)> reached) {
  const std::lock_guard lock(gStepMutex);
  gStep = std::move(reached);
}

// Called on the RecordWriter's worker; with no hook set this does nothing.
void TaskEnd::reached(EndStep step) {
  std::function<void(EndStep)> hook;
  {
    const std::lock_guard lock(gStepMutex);
    hook = gStep;
  }
  if (hook) hook(step);
}
