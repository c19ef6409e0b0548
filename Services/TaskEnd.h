#pragma once

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Fetchora/Process/LeftoverSweep.h"
#include "Fetchora/Process/TaskDisk.h"
#include "Services/InfoConvertService.h"
#include "Services/RecordPicture.h"

class ConvertedInfoTable;
class ConverterDoneProtocol;
class ConverterMetaInfo;
class DownloadedInfoTable;
class DownloaderInfo;

// How a finished download or conversion ends on disk: one piece of code, in one order, for both jobs and for
// the launch that finishes what a killed run left.
//
//   1. note     the record's pictures are written under hidden names, then the record to write is noted in
//               the task's work folder, naming them (Fetchora::TaskDisk::name)
//   2. rename   the file takes its name (the same call)
//   3. record   the pictures take their names and the record is stored (InfoConvertService::store or
//               storeConverted, on the RecordWriter, tried again while another program holds the database)
//   4. note removed, and with it the pictures when no record names them
//   5. folder removed, its owner mark last
//
// A kill anywhere leaves the next launch either nothing of the task, or the file and its note, from which
// recordNoted() stores the very record this run would have (the same fields, the same pictures). A picture
// belongs to its record: it is on disk with the record, or it goes with the note.
//
// Threads: name() on ffmpeg's thread; record() from any thread, its store and its callbacks on workers;
// recordNoted() on the launch's worker. Nothing here touches a view or waits for the main thread.
class TaskEnd {
 public:
  // A picture the record is to name: key is "cover", "webIcon" or "thumbnail".
  struct Picture {
    QString key;
    QImage image;
    QString folder;
    QString fileName;
    InfoConvertService::BitmapImageFileType type = InfoConvertService::BitmapImageFileType::png;
  };

  // What naming the file left for the rest of its end: the task's disk, opened when the task's folder was
  // there, and the pictures its note names. A file named otherwise has no pictures; a task without a work
  // folder of this run has no disk, and then nothing of the task is removed.
  struct Noted {
    std::optional<Fetchora::TaskDisk> disk;
    QList<std::pair<QString, RecordPicture>> pictures;
  };
  // The pictures under their final names, by key, as the record names them; a picture not there is left
  // out.
  using Placed = QMap<QString, QString>;

  // Steps 1 and 2. Empty when output has the name target, *noted then holding what the rest of the end
  // needs; else why not, and nothing of the pictures or the note is left.
  static QString name(const Fetchora::TaskDisk& disk, const QString& output, const QString& target,
                      QJsonObject record, const QList<Picture>& pictures, Noted* noted);

  // How steps 3 to 5 went: stored; failed (given up, so the note went, and the pictures with it); later
  // (the file cannot be read now: the note and the pictures stay for a later launch). removed tells whether
  // the work folder went (for later: all of it but the note and the owner mark), why what stays.
  struct Ended {
    InfoConvertService::StoreResult result;
    bool removed = true;
    QString why;
  };
  using Waiting = std::function<void(const QString& why)>;
  using EndedCall = std::function<void(const Ended&)>;
  // Steps 3 to 5 of a download: its record goes into table through InfoConvertService::store, on the
  // RecordWriter, which tells waiting(why) once while another program holds the database; meanwhile the
  // rest of the work folder (the streams) goes on another worker. ended is told on a worker once all is
  // done. Neither is told when the application quits first: the note stays for the next launch.
  static void recordDownload(Noted noted, std::shared_ptr<DownloadedInfoTable> table,
                             std::shared_ptr<const DownloaderInfo> task, Waiting waiting, EndedCall ended);
  // The same for a conversion, through InfoConvertService::storeConverted, which tells done once the record
  // is stored.
  static void recordConversion(Noted noted, std::shared_ptr<ConvertedInfoTable> table,
                               std::shared_ptr<const ConverterMetaInfo> job,
                               std::shared_ptr<ConverterDoneProtocol> done, Waiting waiting, EndedCall ended);
  // The file cannot be read now: its pictures take their names and stay with the note, which a later launch
  // stores; the rest of the work folder goes. False, with why, when more stays.
  static bool leaveForLaterLaunch(const Noted& noted, QString* why);
  // The file is not to be recorded (its task was deleted, or it holds no media): it goes, through the folder
  // the task's disk opened, and so do the pictures, the note and the work folder. False, with why, when
  // anything stays.
  static bool discard(const Noted& noted, const QString& target, QString* why);

  // The launch's record step (Fetchora::LeftoverSweep::RecordStep) for a note that a killed run left: the
  // file is read, and the record the run would have stored is stored into its table, with the note's
  // pictures, unless a record of the file is there already. A file is removed (by the caller) only when it
  // was read and is shown not to be media, and its pictures go then; one that cannot be read now, or whose
  // record the database does not take now, waits for a later launch with its note and pictures.
  static Fetchora::LeftoverSweep::Recorded recordNoted(const Fetchora::LeftoverSweep::Note& note,
                                                       DownloadedInfoTable* downloaded,
                                                       ConvertedInfoTable* converted, QString* said);

  // Tests: the step at which a test may stop the process as a kill would: the pictures have their names,
  // the record is not stored yet.
  enum class EndStep { picturesPlaced };
  static void setEndStepForTesting(std::function<void(EndStep)> reached);

 private:
  using Store = std::function<InfoConvertService::StoreResult(const Placed& pictures)>;
  static void record(Noted noted, Store store, Waiting waiting, EndedCall ended);
  static Placed place(const Noted& noted);
  static void reached(EndStep step);
};
