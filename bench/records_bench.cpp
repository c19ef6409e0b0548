// Costs of the finished-media records with 100,000 stored rows per table: loading both tables, a delete
// with the full reload that follows it, and converted-file inserts arriving from four threads at once (each
// insert also reloads its table, as every write does).
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>

#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/ConvertedInfoTableRow.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Models/DownloadedInfoTableRow.h"
#include "Services/Models/DownloadedMetaInfoTableRow.h"
#include "support/TestEnvironment.h"

namespace {

constexpr int kRows = 100000;

struct Store {
  QTemporaryDir home{QDir::tempPath() + "/quillon-bench-XXXXXX"};
  QString folder;
  std::shared_ptr<DownloadedInfoTable> downloads;
  std::shared_ptr<ConvertedInfoTable> converted;

  Store() {
    TestEnvironment::prepare(home.path());
    folder = home.filePath("data");
    QDir().mkpath(folder);
    fill(folder + "/db.sqlite3");
    const QUrl url = QUrl::fromLocalFile(folder);
    downloads = DownloadedInfoTable::shared(url, folder);
    converted = ConvertedInfoTable::shared(url, folder);
    // The shared tables open and load at their first operation: done here, not in the first measured one.
    downloads->updateTableData();
    converted->updateTableDate();
  }

  // Rows as the recording writes them, put in through a connection of our own in one transaction.
  static void fill(const QString& file) {
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(DownloadedInfoTableRow::create);
    db.exec(DownloadedMetaInfoTableRow::create);
    db.exec(ConvertedInfoTableRow::create);
    SQLite::Transaction transaction(db);
    SQLite::Statement download(
        db,
        "INSERT INTO DownloadedInfo (coverImage, downloadWebIcon, title, type, url, duration, "
        "fileSize, resolution) VALUES (?, ?, ?, 'Video', ?, 215, 48213007, '1080p HD,128kbps,')");
    SQLite::Statement conversion(
        db,
        "INSERT INTO ConvertedInfo (title, type, urlPath, duration, fileSize, resolution, "
        "thumbnail) VALUES (?, 'Video', ?, 215, 48213007, '1920\xC3\x97"
        "1080', ?)");
    for (int i = 0; i < kRows; ++i) {
      const std::string n = std::to_string(i);
      download.bind(1,
                    "/home/user/Videos/Harrowgate/Downloaded/.thumbnail/.work-" + n + "1700000000-cover.png");
      download.bind(
          2, "/home/user/Videos/Harrowgate/Downloaded/.thumbnail/.work-" + n + "1700000000-webIcon.png");
      download.bind(3, "A fairly long title of a downloaded video number " + n);
      download.bind(4, "/home/user/Videos/Harrowgate/Downloaded/A fairly long title " + n + ".mp4");
      download.exec();
      download.reset();
      conversion.bind(1, "holiday " + n);
      conversion.bind(2, "/home/user/Videos/Quillon/Converted/holiday " + n + ".mp4");
      conversion.bind(3, "/home/user/Videos/Quillon/Converted/Thumbnail/" + n + "-thumbnail.bmp");
      conversion.exec();
      conversion.reset();
    }
    transaction.commit();
  }
};

Store& store() {
  static Store instance;
  return instance;
}

// What the finished list does each time it is shown: every download and every meta row.
void BM_LoadDownloadedList(benchmark::State& state) {
  auto& tables = store();
  for (auto _ : state) {
    auto rows = tables.downloads->searchKeyForDownloadedInfo("select * from DownloadedInfo");
    auto metas = tables.downloads->allMetaInfos();
    benchmark::DoNotOptimize(rows);
    benchmark::DoNotOptimize(metas);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// What the converted list does each time it is shown.
void BM_LoadConvertedList(benchmark::State& state) {
  auto& tables = store();
  for (auto _ : state) {
    auto rows = tables.converted->selectAll();
    benchmark::DoNotOptimize(rows);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

// A delete from the finished list: the row, its meta rows, then the full reload of both tables. Each
// iteration first puts a row back (untimed) so that the table keeps its size.
void BM_DeleteAndReloadDownloads(benchmark::State& state) {
  auto& tables = store();
  for (auto _ : state) {
    state.PauseTiming();
    const auto [id, message] = tables.downloads->insert(
        DownloadedInfo(0, "", "", "to delete", "Video", "/home/user/Videos/to delete.mp4", 1, 1, ",,"));
    DownloadedInfo victim(id, "", "", "", "", "", 0, 0, "");
    state.ResumeTiming();
    bool ok = false;
    tables.downloads->deleteInfo(victim, [&](bool success, const QString&) { ok = success; });
    if (!ok) {
      state.SkipWithError("delete failed");
      break;
    }
  }
}

// Converted files stored from Fetchora's threads while the others wait their turn on the connection.
void BM_InsertConvertedFromFourThreads(benchmark::State& state) {
  auto& tables = store();
  const ConvertedInfo info(
      0, "holiday", "Video", QUrl::fromLocalFile("/home/user/Videos/Quillon/Converted/h.mp4"), 215, 48213007,
      1920, 1080, QUrl::fromLocalFile("/home/user/Videos/Quillon/Converted/Thumbnail/1-thumbnail.bmp"));
  for (auto _ : state) {
    bool ok = false;
    tables.converted->insert(info, [&](bool success, const QString&) { ok = success; });
    if (!ok) {
      state.SkipWithError("insert failed");
      break;
    }
  }
}

}  // namespace

BENCHMARK(BM_LoadDownloadedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConvertedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteAndReloadDownloads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertConvertedFromFourThreads)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // The first pass over 100,000 rows also grows the heap; keep that out of the figures.
  store().downloads->updateTableData();
  store().converted->updateTableDate();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
