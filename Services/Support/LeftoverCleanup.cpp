#include "Services/Support/LeftoverCleanup.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include "Fetchora/Process/RunOwner.h"
#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Services/LogAt.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/PendingRecord.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/SettingInfo.h"

namespace LeftoverCleanup {

namespace {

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

void run(const QStringList& downloads, const std::shared_ptr<DownloadedInfoTable>& table) {
  const auto finishRecord = [&table](const QString& workFolder) {
    QString done;
    const bool finished = PendingRecord::finish(workFolder, table.get(), &done);
    if (!done.isEmpty()) {
      LOG_INFO_AT("applicationDidFinishLaunching(_:)",
                  QStringLiteral("What a stopped run left to record: ") + done);
    }
    return finished;
  };
  QStringList kept;
  for (const QString& path : Fetchora::RunOwner::removeLeftovers(downloads, finishRecord, &kept)) {
    LOG_INFO_AT("applicationDidFinishLaunching(_:)",
                QStringLiteral("Removed a leftover of a stopped run: ") + path);
  }
  for (const QString& line : kept) {
    LOG_INFO_AT("applicationDidFinishLaunching(_:)", QStringLiteral("Kept, named by a stopped run: ") + line);
  }
}

void runInBackground() {
  const QStringList downloads = downloadFolders();
  Dispatch::global(Dispatch::QoS::Utility).async([downloads, data = DataFolder::path()] {
    run(downloads, DownloadedInfoTable::shared(QUrl::fromLocalFile(data), data));
  });
}

}  // namespace LeftoverCleanup
