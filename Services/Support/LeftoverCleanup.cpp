/*
 * Gathers the folders to search on the calling thread, then sweeps what stopped runs left behind
 * on a utility worker and logs the outcome. run gives LeftoverSweep a callback that records each
 * noted file through TaskEnd into the download and convert tables. It then logs, in this order,
 * every recorded note, every removed path and every kept line.
 */
#include "Services/Support/LeftoverCleanup.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include "Platform/Dispatch.h"
#include "Platform/UserDefaults.h"
#include "Services/LogAt.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/SettingInfo.h"
#include "Services/TaskEnd.h"

namespace LeftoverCleanup {

namespace {

using Fetchora::LeftoverSweep;

QString moviesFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
}

// A folder stored by the screens as a URL text.
QString storedFolder(const QString& key) {
  const std::optional<QString> stored = UserDefaults::standard().string(key);
  // A stored text that is not a file URL gives an empty path, which nonEmpty then drops.
  return stored ? QUrl(*stored).toLocalFile() : QString();
}

QStringList nonEmpty(const QStringList& folders) {
  QStringList kept;
  for (const QString& folder : folders) {
    // Paths are compared after cleaning, so "/a/b/" and "/a/b" count once; the first occurrence
    // keeps its place in the order.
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

void run(const QStringList& downloads, const std::shared_ptr<DownloadedInfoTable>& downloaded,
         const std::shared_ptr<ConvertedInfoTable>& converted) {
  // The same end as the run's own would have been: TaskEnd stores the very record from the note.
  const auto record = [&downloaded, &converted](const LeftoverSweep::Note& note, QString* said) {
    // The raw pointers borrow from shared pointers the caller keeps for the whole sweep; converted
    // is null when run's default argument is used.
    return TaskEnd::recordNoted(note, downloaded.get(), converted.get(), said);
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
  // The folder list is worked out here on the caller's thread and the data path is captured by
  // value; both tables are opened on the worker.
  Dispatch::global(Dispatch::QoS::Utility).async([downloads, data = DataFolder::path()] {
    run(downloads, DownloadedInfoTable::shared(QUrl::fromLocalFile(data), data),
        ConvertedInfoTable::shared(QUrl::fromLocalFile(data), data));
  });
}

}  // namespace LeftoverCleanup
