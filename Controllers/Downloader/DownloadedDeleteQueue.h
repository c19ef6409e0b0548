#pragma once

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

#include "Controllers/RecordFiles.h"

class DownloadedInfo;
class DownloadedInfoTable;

// The finished list's deletes, off the main thread: a delete removes the record's files when asked, then
// its database rows. Batches run one after another on a pool thread; batches that wait while another runs
// are done together, in one database transaction. Each record's outcome reaches its callback on the main
// thread; the callbacks of one enqueue() call run together, in order, in one main-thread step.
//
// A record describes a file on disk: when its media file was to go and could not be removed, the record
// stays (its database rows are not deleted) and the outcome names the file.
namespace DownloadedDeleteQueue {

using Outcome = RecordFiles::DeleteOutcome;

struct Job {
  std::shared_ptr<DownloadedInfo>
      record;                // as captured when the user asked; its files are read from the table
  bool removeFiles = false;  // the media file, then its cover and site icon
  bool multiple = false;     // names the operation in the log when a removal fails
  std::function<void(const Outcome& outcome)> done;  // main thread
};

void enqueue(const std::shared_ptr<DownloadedInfoTable>& table, QList<Job> jobs);

// RecordFiles::remove of the media file, then the cover and site-icon pictures.
QStringList removeFiles(const DownloadedInfo& record, bool multiple);

}  // namespace DownloadedDeleteQueue
