#include "Services/Support/LeftoverCleanup.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Services/DownloadProcessService.h"
#include "Services/InfoConvertService.h"
#include "Services/LogAt.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/SettingInfo.h"

namespace LeftoverCleanup {

namespace {

using Fetchora::LeftoverSweep;

QString moviesFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

// A folder stored by the screens as a URL text.
QString storedFolder(const QString& key) {
  const std::optional<QString> stored = UserDefaults::standard().string(key);
  return stored ? QUrl(*stored).toLocalFile() : QString();
}

QStringList nonEmpty(const QStringList& folders) {
  QStringList kept;
  for (const QString& folder : folders) {
    if (!folder.isEmpty() && !kept.contains(QDir::cleanPath(folder))) kept << QDir::cleanPath(folder);
  }
  return kept;
}

LeftoverSweep::Recorded stored(const InfoConvertService::StoreResult& result, const QString& target,
                               QString* said) {
  switch (result.stored) {
    case InfoConvertService::Stored::stored:
      *said = target + QStringLiteral(": recorded");
      return LeftoverSweep::Recorded::done;
    case InfoConvertService::Stored::busy:
      *said = target +
              QStringLiteral(": the database is held by another program, recorded at a later launch (") +
              result.message + QLatin1Char(')');
      return LeftoverSweep::Recorded::later;
    case InfoConvertService::Stored::failed:
      break;
  }
  *said = target + QStringLiteral(": not recorded, ") + result.message;
  return LeftoverSweep::Recorded::later;
}

}  // namespace

QStringList downloadFolders() {
  const QString movies = moviesFolder();
  const QString product = SettingInfo::value(QStringLiteral("main_title"));
  return nonEmpty(
      {storedFolder(QStringLiteral("downloadPath")),
       movies.isEmpty() ? QString() : movies + QLatin1Char('/') + product + QStringLiteral("/Downloaded"),
       QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
       QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
       QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)});
}

LeftoverSweep::Recorded recordNoted(const LeftoverSweep::Note& note, DownloadedInfoTable* downloaded,
                                    ConvertedInfoTable* converted, QString* said) {
  const QString& target = note.target;
  const bool isConversion =
      note.record.value(QStringLiteral("kind")).toString() == QLatin1String("converted");
  // The record describes the file as it is on disk now.
  Fetchora::MediaProbe::Options options;
  options.fromHeader = true;
  options.thumbnail = isConversion;
  const Fetchora::MediaProbeResult probe = Fetchora::MediaProbe::probe(target, options);
  if (!probe.ok) {
    if (probe.notMedia) {
      *said = target + QStringLiteral(": does not read as media (") + probe.errorText + QLatin1Char(')');
      return LeftoverSweep::Recorded::notMedia;
    }
    *said = target + QStringLiteral(": could not be read now, recorded at a later launch (") +
            probe.errorText + QLatin1Char(')');
    return LeftoverSweep::Recorded::later;
  }
  // A run killed after its record was stored but before its note went: the record is there already.
  const std::optional<bool> recorded =
      isConversion ? (converted ? converted->containsFile(target, note.sizeBytes) : std::nullopt)
                   : (downloaded ? downloaded->containsFile(target, note.sizeBytes) : std::nullopt);
  if (!recorded) {
    *said = target + QStringLiteral(": its records could not be read, recorded at a later launch");
    return LeftoverSweep::Recorded::later;
  }
  if (*recorded) {
    *said = target + QStringLiteral(": was recorded already");
    return LeftoverSweep::Recorded::done;
  }
  const QString title = note.record.value(QStringLiteral("title")).toString();
  if (isConversion) {
    const qint64 seconds = std::isfinite(probe.durationSeconds) && probe.durationSeconds > 0
                               ? static_cast<qint64>(std::llround(probe.durationSeconds))
                               : 0;
    const ConvertedInfo info = InfoConvertService::convertedRecord(
        title, QUrl::fromLocalFile(target),
        probe.hasVideo ? QStringLiteral("Video") : QStringLiteral("Audio"), seconds,
        static_cast<float>(probe.width), static_cast<float>(probe.height), probe.thumbnail);
    return stored(InfoConvertService::insert(converted, info), target, said);
  }
  DownloaderInfo task;
  task.title = title;
  task.videoQualityText = note.record.value(QStringLiteral("video")).toString();
  task.audioQualityText = note.record.value(QStringLiteral("audio")).toString();
  task.subtitleFormat = note.record.value(QStringLiteral("subtitleFormat")).toString();
  task.targetFileURL = QUrl::fromLocalFile(target);
  task.workFolderURL = QUrl::fromLocalFile(note.workFolder);
  DownloadProcessService::describeFile(task, probe);
  QString why;
  const std::optional<DownloadedInfo> info = InfoConvertService::downloadedRecord(task, &why);
  if (!info) {
    *said = why;
    return LeftoverSweep::Recorded::done;
  }
  return stored(InfoConvertService::insert(downloaded, *info), target, said);
}

void run(const QStringList& downloads, const std::shared_ptr<DownloadedInfoTable>& downloaded,
         const std::shared_ptr<ConvertedInfoTable>& converted) {
  const auto record = [&downloaded, &converted](const LeftoverSweep::Note& note, QString* said) {
    return recordNoted(note, downloaded.get(), converted.get(), said);
  };
  const LeftoverSweep::Leftovers leftovers = LeftoverSweep::removeLeftovers(downloads, record);
  // Each on a line of its own: a name may hold a line break, which LeftoverSweep writes out as "\n".
  for (const QString& said : leftovers.said) {
    LOG_INFO_AT("applicationDidFinishLaunching(_:)",
                QStringLiteral("What a stopped run left to record: ") + said);
  }
  for (const QString& path : leftovers.removed) {
    LOG_INFO_AT("applicationDidFinishLaunching(_:)",
                QStringLiteral("Removed a leftover of a stopped run: ") + LeftoverSweep::printable(path));
  }
  for (const QString& line : leftovers.kept) {
    LOG_INFO_AT("applicationDidFinishLaunching(_:)", QStringLiteral("Kept at launch: ") + line);
  }
}

void runInBackground() {
  const QStringList downloads = downloadFolders();
  Dispatch::global(Dispatch::QoS::Utility).async([downloads, data = DataFolder::path()] {
    run(downloads, DownloadedInfoTable::shared(QUrl::fromLocalFile(data), data),
        ConvertedInfoTable::shared(QUrl::fromLocalFile(data), data));
  });
}

}  // namespace LeftoverCleanup
