#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Services/Models/DownloadedInfo.h"
#include "Services/Models/DownloadedMetaInfo.h"
#include "Services/Models/DownloadedRecords.h"
#include "Services/Models/SharedTable.h"
#include "Services/SQLService.h"

// The finished downloads ("DownloadedInfo") and their key/value rows ("DownloadedMetaInfo") over the shared
// connection. Reached from the main thread, pool threads and Fetchora's threads: every operation runs whole
// under SQLService's connection lock, and completions run after it is released, before the operation
// returns, on the caller's thread (so a completion may use the table again).
//
// An object without a connection, or whose load failed, is unusable for the rest of the process: reads
// give empty lists, insert gives (-1, "Empty"), deleteInfo reports (false, ""). No operation throws.
//
// The object keeps no copy of the rows: a load makes sure the tables are there and readable, and
// tableData() reads them when asked (100,000 records held as objects would cost over a hundred megabytes
// for as long as the process runs).
class DownloadedInfoTable : private SharedTable<DownloadedInfoTable> {
 public:
  using Finish = std::function<void(bool success, const QString& message)>;

  static constexpr const char* tableName = "DownloadedInfo";
  static constexpr const char* metaTableName = "DownloadedMetaInfo";

  // path: the data folder as a file location; documentPath: the same folder as a path. Opens (or shares) the
  // connection, creates the tables when missing and loads them.
  DownloadedInfoTable(const QUrl& path, const QString& documentPath);
  DownloadedInfoTable(const DownloadedInfoTable&) = delete;
  DownloadedInfoTable& operator=(const DownloadedInfoTable&) = delete;

  // The object of the process: shared() is null before a screen made it; shared(path, documentPath) makes
  // it from these folders when there is none yet, only one even when several threads ask at once. It opens
  // the connection and loads at its first operation, not when it is made: screens make it on the main
  // thread, which must never wait for a database that another process holds.
  using SharedTable::shared;

  // Every meta row ("select * from DownloadedMetaInfo"); `failed` as for searchKeyForDownloadedMetaInfo.
  QList<std::shared_ptr<DownloadedMetaInfo>> allMetaInfos(bool* failed = nullptr);
  // Creates the tables when missing and checks that both can be read; a failure is logged and
  // leaves the object unusable.
  void updateTableData();
  // Rows of a statement read by position in "DownloadedInfo" column order. The finished list passes
  // "select * from DownloadedInfo"; the text must never carry outside input.
  QList<std::shared_ptr<DownloadedInfo>> searchKeyForDownloadedInfo(const QString& sql);
  // No rows when the statement could not be read (logged), which also sets `*failed` when given.
  QList<std::shared_ptr<DownloadedMetaInfo>> searchKeyForDownloadedMetaInfo(const QString& sql,
                                                                            bool* failed = nullptr);
  // Every record, as searchKeyForDownloadedInfo("select * from DownloadedInfo") reads them, packed for the
  // finished list. The values are copied out of SQLite in batches, and each batch is packed on the pool
  // while the next batch is read (the keys of 100,000 titles cost more than reading them). None when
  // nothing could be read (logged).
  std::optional<DownloadedRecords> readRecords();
  // The stored record with this id, or null when there is none or it cannot be read.
  std::shared_ptr<DownloadedInfo> infoWithID(qint64 id);
  // Whether a record names the file at path with this size; none when that cannot be read.
  std::optional<bool> containsFile(const QString& path, qint64 fileSize);
  // (new row id, "Empty"), or (-1, message) when the row was not stored. The record's id is left as it is.
  // *busy, when given, tells a database that another program held past the wait.
  std::pair<qint64, QString> insert(const DownloadedInfo& info, bool* busy = nullptr);
  // Deletes the row with info.id and its meta rows; finish runs exactly once: (true, "") also for an id
  // without a row, (false, "") when unusable, (false, message) when a statement failed.
  void deleteInfo(const DownloadedInfo& info, const Finish& finish);
  // Deletes several records as deleteInfo() does each, in one transaction.
  // finish runs once per record, in the given order, with that record's outcome; a record that fails stays
  // whole (row and meta rows) and the others are deleted.
  void deleteInfos(const QList<DownloadedInfo>& infos,
                   const std::function<void(int index, bool success, const QString& message)>& finish);

  // The rows as they are stored now, keyed by row id; empty when the object is unusable.
  QMap<qint64, std::shared_ptr<DownloadedInfo>> tableData();
  QMap<qint64, std::shared_ptr<DownloadedMetaInfo>> metaTableData();
  using SharedTable::isUsable;

 private:
  friend class SharedTable<DownloadedInfoTable>;
  void updateTableDataLocked();
  void deleteInfosLocked(const QList<DownloadedInfo>& infos, QList<std::pair<bool, QString>>& outcomes);

  // The object of the process: opens at its first operation.
  DownloadedInfoTable(const QUrl& path, const QString& documentPath, OpenLater)
      : SharedTable(path, documentPath, &DownloadedInfoTable::updateTableDataLocked) {}
};
