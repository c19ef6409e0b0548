#include "Controllers/Downloader/DownloadedDeleteQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <mutex>

#include "App/Support/DataFolder.h"
#include "Models/DownloadedInfo.h"
#include "Models/DownloadedInfoTable.h"
#include "Platform/Dispatch.h"
#include "Services/LogAt.h"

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

// Removes one file; false (logged) when it is there and could not be removed.
bool removeOne(const QString& path, bool multiple) {
  QFile file(path);
  if (file.remove()) return true;
  if (multiple) {
    LOG_ERROR_AT("multiDeleteAction(_:)", file.errorString());
  } else {
    LOG_ERROR_AT("deleteRow(for:)", file.errorString());
  }
  return false;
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
    // Jobs of one table are deleted together; there is one table in practice.
    while (!batch.isEmpty()) {
      const std::shared_ptr<DownloadedInfoTable> wanted = batch.first().table;
      std::shared_ptr<DownloadedInfoTable> table = wanted;
      if (!table) {
        // Asked before any load made the table: the shared one, made here off the main thread.
        const QString folder = DataFolder::path();
        table = DownloadedInfoTable::shared(QUrl::fromLocalFile(folder), folder);
      }
      for (const Pending& pending : std::as_const(batch)) {
        if (pending.table != wanted || !pending.job.removeFiles || !pending.job.record) continue;
        // The list keeps no site icons: the stored record names every file the download left.
        const std::shared_ptr<DownloadedInfo> stored =
            table ? table->infoWithID(pending.job.record->id) : nullptr;
        removeFiles(stored ? *stored : *pending.job.record, pending.job.multiple);
      }
      QList<Pending> same;
      for (auto it = batch.begin(); it != batch.end();) {
        if (it->table == wanted) {
          same.append(std::move(*it));
          it = batch.erase(it);
        } else {
          ++it;
        }
      }
      QList<DownloadedInfo> infos;
      for (const Pending& pending : std::as_const(same)) infos.append(*pending.job.record);
      QList<bool> outcomes(same.size(), false);
      if (table) {
        table->deleteInfos(
            infos, [&outcomes](int index, bool success, const QString&) { outcomes[index] = success; });
      }
      // One main-thread step per hand-over (a multiple delete is one), its records' callbacks in turn; a
      // callback that opens an alert then holds back only the records handed over with it.
      for (int i = 0; i < same.size();) {
        QList<std::pair<std::function<void(bool)>, bool>> calls;
        const quint64 handOver = same.at(i).handOver;
        for (; i < same.size() && same.at(i).handOver == handOver; ++i) {
          if (same.at(i).job.done) calls.append({same.at(i).job.done, outcomes.at(i)});
        }
        if (calls.isEmpty()) continue;
        Dispatch::main().async([calls = std::move(calls)] {
          for (const auto& [done, success] : calls) done(success);
        });
      }
    }
  }
}

}  // namespace

void removeFiles(const DownloadedInfo& record, bool multiple) {
  if (!QFileInfo::exists(record.url)) return;
  if (!removeOne(record.url, multiple)) return;
  for (const auto& picture : {record.coverImage, record.downloadWebIcon}) {
    if (!picture || picture->isEmpty() || !QFileInfo::exists(*picture)) continue;
    if (!removeOne(*picture, multiple)) return;
  }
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
