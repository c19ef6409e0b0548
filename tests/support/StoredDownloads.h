#pragma once

#include <QTest>
#include <memory>

#include "Services/Models/DownloadedInfoTable.h"

// The finished download's record is written off the main thread, after the task is done: waits for the
// record of this url to show up in the table, null when it never does.
inline std::shared_ptr<DownloadedInfo> waitForStoredDownload(DownloadedInfoTable& table, const QString& url) {
  std::shared_ptr<DownloadedInfo> found;
  (void)QTest::qWaitFor(
      [&] {
        table.updateTableData();
        for (const auto& row : table.tableData()) {
          if (row->url == url) found = row;
        }
        return found != nullptr;
      },
      60000);
  return found;
}
