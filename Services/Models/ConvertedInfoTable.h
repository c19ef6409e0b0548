#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "Services/Models/ConvertedInfo.h"
#include "Services/Models/ConvertedRecords.h"
#include "Services/Models/SharedTable.h"
#include "Services/SQLService.h"

// The converted files ("ConvertedInfo") over the shared connection; same rules as DownloadedInfoTable:
// every operation whole under SQLService's connection lock, completions after it is released and before the
// operation returns, no exceptions, and unusable for good once it has no connection or a load failed.
//
// Stored forms: a location as its plain local path; the resolution as width "×" (U+00D7) height, or "" for a
// file without a picture (a side below 1), as a downloaded audio file's record names no video quality; a
// missing thumbnail as "".
//
// The object keeps no copy of the rows: a load makes sure the table is there and readable, and tableData()
// reads it when asked.
class ConvertedInfoTable : private SharedTable<ConvertedInfoTable> {
 public:
  using Finish = std::function<void(bool success, const QString& message)>;

  static constexpr const char* tableName = "ConvertedInfo";

  ConvertedInfoTable(const QUrl& path, const QString& documentPath);
  ConvertedInfoTable(const ConvertedInfoTable&) = delete;
  ConvertedInfoTable& operator=(const ConvertedInfoTable&) = delete;

  // The object of the process: shared() is null before a screen made it; shared(path, documentPath) makes
  // it from these folders when there is none yet (only one is ever made); sharedInDataFolder() makes it from
  // the application's data folder, the table both converter screens use. It opens the connection and loads
  // at its first operation, not when it is made: screens make it on the main thread, which must never wait
  // for a database that another process holds.
  using SharedTable::shared;
  using SharedTable::sharedInDataFolder;

  // searchKey("select * from ConvertedInfo;").
  QList<std::shared_ptr<ConvertedInfo>> selectAll();
  // Creates the table when missing and checks that it can be read; a failure is logged and leaves the
  // object unusable.
  void updateTableDate();
  // finish runs exactly once: (true, "Empty") when stored, (false, "Empty") when unusable, (false, message)
  // when the statement failed; *busy, when given, tells a database that another program held past the wait.
  // The new row id is not reported.
  void insert(const ConvertedInfo& info, const Finish& finish, bool* busy = nullptr);
  // Whether a record names the file at path with this size; none when that cannot be read.
  std::optional<bool> containsFile(const QString& path, qint64 fileSize);
  // Rewrites the row with info.id: (true, "Empty") also when no row has that id, (false, "Empty") when
  // unusable, (false, message) when the statement failed.
  std::pair<bool, QString> update(const ConvertedInfo& info);
  // finish runs exactly once: (true, "") also for an id without a row, (false, "") when unusable,
  // (false, message) when the statement failed. The files on disk stay.
  void deleteInfo(const ConvertedInfo& info, const Finish& finish);
  // Rows of a statement read by position in "ConvertedInfo" column order; the text must never carry outside
  // input. No rows when it could not be read (logged), which also sets `*failed` when given.
  QList<std::shared_ptr<ConvertedInfo>> searchKey(const QString& sql, bool* failed = nullptr);
  // Every record, as selectAll() reads them, packed for the converted list. None when nothing could be read
  // (logged).
  std::optional<ConvertedRecords> readRecords();

  // The rows as they are stored now, keyed by row id; empty when the object is unusable.
  QMap<qint64, std::shared_ptr<ConvertedInfo>> tableData();
  using SharedTable::isUsable;

  // The stored resolution text ("" without a picture), and its reading: pieces between "×", empty ones
  // dropped; each an optional sign and decimal digits, else 0.
  static QString resolutionText(qint64 width, qint64 height);
  static std::pair<qint64, qint64> resolution(const QString& text);

 private:
  friend class SharedTable<ConvertedInfoTable>;
  void updateTableDateLocked();

  // The object of the process: opens at its first operation.
  ConvertedInfoTable(const QUrl& path, const QString& documentPath, OpenLater)
      : SharedTable(path, documentPath, &ConvertedInfoTable::updateTableDateLocked) {}
};
