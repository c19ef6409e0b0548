#pragma once

#include <QList>
#include <functional>
#include <memory>

class DownloadedInfo;
class DownloadedInfoTable;

// The finished list's deletes, off the main thread: a delete removes the record's files when asked, then
// its database rows. Batches run one after another on a pool thread; batches that wait while another runs
// are done together, in one database transaction. Each record's outcome reaches its callback on the main
// thread; the callbacks of one enqueue() call run together, in order, in one main-thread step.
namespace DownloadedDeleteQueue {

struct Job {
  std::shared_ptr<DownloadedInfo>
      record;                // as captured when the user asked; its files are read from the table
  bool removeFiles = false;  // the media file, then its cover and site icon
  bool multiple = false;     // names the operation in the log when a removal fails
  std::function<void(bool success)> done;  // main thread
};

void enqueue(const std::shared_ptr<DownloadedInfoTable>& table, QList<Job> jobs);

// Removes the media file and, only when that worked, the cover and site-icon pictures. A media file that is
// already gone leaves the pictures; the first failure ends the removals and is logged.
void removeFiles(const DownloadedInfo& record, bool multiple);

}  // namespace DownloadedDeleteQueue
