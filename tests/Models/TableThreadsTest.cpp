/*
 * Stress-tests the shared database tables across threads. Four workers each fetch the shared
 * ConvertedInfoTable and insert 250 rows. Meanwhile the main thread repeatedly selects, deletes
 * and reloads rows of a DownloadedInfoTable seeded with 50 rows, so the two kinds of work overlap.
 * Afterwards every worker must have been handed the same table object and no insert may have
 * failed. The converted rows must also come back with distinct ids and titles, and each table's
 * cached data must match its rows.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "Models/DatabaseFixture.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/Models/DownloadedInfoTable.h"

namespace {

class TableThreadsTest : public DatabaseFixture {};

}  // namespace

// Fetchora's threads store conversions while the finished list deletes and reloads on the main thread; the
// shared objects are first asked for from several threads at once.
TEST_F(TableThreadsTest, ConcurrentInsertsDeletesAndReloadsKeepEveryRow) {
  constexpr int kThreads = 4;
  constexpr int kInsertsPerThread = 250;
  const QUrl url = folderURL();
  const QString path = folder();

  auto downloads = DownloadedInfoTable::shared(url, path);
  for (int i = 0; i < 50; ++i) {
    downloads->insert(
        DownloadedInfo(0, std::nullopt, std::nullopt, QString::number(i), "Video", "/d.mp4", 1, 1, ",,"));
  }

  // Each thread writes only its own slot, so no lock is needed; the slots are read only after
  // every thread is joined.
  std::vector<std::shared_ptr<ConvertedInfoTable>> seen(kThreads);
  std::atomic<int> failures{0};
  // Counts down as each worker finishes its inserts; the main loop keeps deleting and reloading
  // until it reaches zero.
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      seen[t] = ConvertedInfoTable::shared(url, path);
      for (int i = 0; i < kInsertsPerThread; ++i) {
        const ConvertedInfo info(0, QString("%1-%2").arg(t).arg(i), "Video", QUrl::fromLocalFile("/c.mp4"), 1,
                                 2, 3, 4, std::nullopt);
        seen[t]->insert(info, [&](bool success, const QString&) {
          if (!success) {
            ++failures;
          }
        });
      }
      --running;
    });
  }

  int deletes = 0;
  while (running.load() > 0) {
    const auto rows = downloads->searchKeyForDownloadedInfo("select * from DownloadedInfo");
    if (!rows.isEmpty()) {
      downloads->deleteInfo(*rows.front(), [&](bool success, const QString&) { deletes += success ? 1 : 0; });
    }
    downloads->updateTableData();
    std::this_thread::yield();
  }
  for (auto& thread : threads) {
    thread.join();
  }

  for (const auto& table : seen) {
    EXPECT_EQ(table, seen.front());
  }
  EXPECT_EQ(failures.load(), 0);
  const auto rows = seen.front()->selectAll();
  ASSERT_EQ(rows.size(), kThreads * kInsertsPerThread);
  std::set<qint64> ids;
  std::set<QString> titles;
  for (const auto& row : rows) {
    ids.insert(row->id);
    titles.insert(row->title);
  }
  EXPECT_EQ(ids.size(), rows.size());
  // Titles are built as thread and index, e.g. "2-17", so all 1000 are distinct, and a duplicate
  // title would mean the same insert was stored twice.
  EXPECT_EQ(titles.size(), rows.size());
  EXPECT_EQ(seen.front()->tableData().size(), rows.size());
  // This is the 50 seeded rows less each delete whose callback reported success.
  EXPECT_EQ(downloads->tableData().size(), 50 - deletes);
  EXPECT_TRUE(downloads->isUsable());
}
