#include "Controllers/Downloader/DownloadedDeleteQueue.h"

#include <QUrl>
#include <mutex>

#include "Platform/Dispatch.h"
#include "Services/LogAt.h"
#include "Services/Models/DownloadedInfo.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/DataFolder.h"

namespace DownloadedDeleteQueue {

namespace {

struct Pending {
  std::shared_ptr<DownloadedInfoTable> table;
  Job job;
  quint64 handOver = 0;  // the enqueue() call that brought it
};

std::mutex gMutex;
QList<Pending> gPending;
bool gRunning = false;
quint64 gHandOvers = 0;

std::shared_ptr<DownloadedInfoTable> tableFor(const std::shared_ptr<DownloadedInfoTable>& asked) {
  if (asked) return asked;
  // Asked before any load made the table: the shared one, made here off the main thread.
  const QString folder = DataFolder::path();
  return DownloadedInfoTable::shared(QUrl::fromLocalFile(folder), folder);
}

void drain() {
  for (;;) {
    QList<Pending> batch;
    {
      const std::lock_guard lock(gMutex);
      if (gPending.isEmpty()) {
        gRunning = false;
        return;
      }
      batch.swap(gPending);
    }
    // Files first. A record whose media file stays on disk keeps its rows: it still describes that file.
    QList<Outcome> outcomes(batch.size());
    QList<int> toDelete;
    for (int i = 0; i < batch.size(); ++i) {
      const Job& job = batch.at(i).job;
      if (job.removeFiles) {
        // The list keeps no site icons: the stored record names every file the download left. A record that
        // cannot be read keeps its files and rows, and its delete fails where the user sees it.
        const std::shared_ptr<DownloadedInfoTable> table = tableFor(batch.at(i).table);
        const std::shared_ptr<DownloadedInfo> stored = table ? table->infoWithID(job.record->id) : nullptr;
        if (!stored) continue;
        outcomes[i].notRemoved = removeFiles(*stored, job.multiple);
      }
      outcomes[i].fileStays = RecordFiles::mediaStays(outcomes.at(i).notRemoved, job.record->url);
      if (!outcomes.at(i).fileStays) toDelete.append(i);
    }
    // Jobs of one table are deleted together; there is one table in practice.
    while (!toDelete.isEmpty()) {
      const std::shared_ptr<DownloadedInfoTable> wanted = batch.at(toDelete.first()).table;
      const std::shared_ptr<DownloadedInfoTable> table = tableFor(wanted);
      QList<int> same;
      for (auto it = toDelete.begin(); it != toDelete.end();) {
        if (batch.at(*it).table == wanted) {
          same.append(*it);
          it = toDelete.erase(it);
        } else {
          ++it;
        }
      }
      QList<DownloadedInfo> infos;
      for (const int index : std::as_const(same)) infos.append(*batch.at(index).job.record);
      if (table) {
        table->deleteInfos(infos, [&outcomes, &same](int index, bool success, const QString&) {
          outcomes[same.at(index)].deleted = success;
        });
      }
    }
    // One main-thread step per hand-over (a multiple delete is one), its records' callbacks in turn; a
    // callback that opens an alert then holds back only the records handed over with it.
    for (int i = 0; i < batch.size();) {
      QList<std::pair<std::function<void(const Outcome&)>, Outcome>> calls;
      const quint64 handOver = batch.at(i).handOver;
      for (; i < batch.size() && batch.at(i).handOver == handOver; ++i) {
        if (batch.at(i).job.done) calls.append({batch.at(i).job.done, outcomes.at(i)});
      }
      if (calls.isEmpty()) continue;
      Dispatch::main().async([calls = std::move(calls)] {
        for (const auto& [done, outcome] : calls) done(outcome);
      });
    }
  }
}

}  // namespace

QStringList removeFiles(const DownloadedInfo& record, bool multiple) {
  QStringList pictures;
  for (const auto& picture : {record.coverImage, record.downloadWebIcon}) {
    if (picture) pictures << *picture;
  }
  return RecordFiles::remove(record.url, pictures, multiple ? "multiDeleteAction(_:)" : "deleteRow(for:)");
}

void enqueue(const std::shared_ptr<DownloadedInfoTable>& table, QList<Job> jobs) {
  bool start = false;
  {
    const std::lock_guard lock(gMutex);
    const quint64 handOver = ++gHandOvers;
    for (Job& job : jobs) {
      if (job.record) gPending.append(Pending{table, std::move(job), handOver});
    }
    if (!gRunning && !gPending.isEmpty()) {
      gRunning = true;
      start = true;
    }
  }
  if (start) Dispatch::global(Dispatch::QoS::Default).async(drain);
}

}  // namespace DownloadedDeleteQueue
