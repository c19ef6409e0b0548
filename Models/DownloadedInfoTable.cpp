#include "Models/DownloadedInfoTable.h"

#include <SQLiteCpp/Statement.h>

#include "Models/DownloadedInfoTableRow.h"
#include "Models/DownloadedMetaInfoTableRow.h"
#include "Models/RowReader.h"
#include "Models/TableStatements.h"

namespace {

std::shared_ptr<DownloadedInfo> readInfo(const SQLite::Statement& row) {
  using C = DownloadedInfoTableRow;
  return std::make_shared<DownloadedInfo>(
      RowReader::integer(row, C::id), RowReader::text(row, C::coverImage),
      RowReader::text(row, C::downloadWebIcon), RowReader::text(row, C::title), RowReader::text(row, C::type),
      RowReader::text(row, C::url), RowReader::integer(row, C::duration),
      RowReader::integer(row, C::fileSize), RowReader::text(row, C::resolution));
}

std::shared_ptr<DownloadedMetaInfo> readMetaInfo(const SQLite::Statement& row) {
  using C = DownloadedMetaInfoTableRow;
  return std::make_shared<DownloadedMetaInfo>(
      RowReader::integer(row, C::id), RowReader::integer(row, C::relatedID), RowReader::text(row, C::metaKey),
      RowReader::text(row, C::metaValue));
}

std::mutex gSharedGuard;
std::shared_ptr<DownloadedInfoTable> gShared;

}  // namespace

DownloadedInfoTable::DownloadedInfoTable(const QUrl& path, const QString& documentPath) {
  const auto held = SQLService::lock();
  db = SQLService::main(path, documentPath, held);
  updateTableDataLocked();
}

DownloadedInfoTable::DownloadedInfoTable(const QUrl& path, const QString& documentPath, OpenLater)
    : openLater_(std::make_pair(path, documentPath)) {}

SQLite::Database* DownloadedInfoTable::openLocked(const std::unique_lock<std::mutex>& held) {
  if (openLater_) {
    const auto [path, documentPath] = *openLater_;
    openLater_.reset();
    db = SQLService::main(path, documentPath, held);
    updateTableDataLocked();
  }
  return db.get();
}

std::shared_ptr<DownloadedInfoTable> DownloadedInfoTable::shared() {
  const std::lock_guard guard(gSharedGuard);
  return gShared;
}

std::shared_ptr<DownloadedInfoTable> DownloadedInfoTable::shared(const QUrl& path,
                                                                 const QString& documentPath) {
  const std::lock_guard guard(gSharedGuard);
  if (!gShared) {
    gShared = std::shared_ptr<DownloadedInfoTable>(new DownloadedInfoTable(path, documentPath, OpenLater{}));
  }
  return gShared;
}

QList<std::shared_ptr<DownloadedMetaInfo>> DownloadedInfoTable::allMetaInfos() {
  return searchKeyForDownloadedMetaInfo(QStringLiteral("select * from ") + metaTableName);
}

void DownloadedInfoTable::updateTableData() {
  const auto held = SQLService::lock();
  if (openLater_) {
    openLocked(held);
    return;
  }
  updateTableDataLocked();
}

void DownloadedInfoTable::updateTableDataLocked() {
  if (!db) {
    return;
  }
  bool busy = false;
  auto rows =
      TableStatements::loadTable(*db, DownloadedInfoTableRow::create, DownloadedInfoTableRow::selectAll,
                                 readInfo, "updateTableData()", &busy);
  if (busy) {
    return;  // the rows of the last load stay; the next change loads again
  }
  if (!rows) {
    db.reset();
    tableData_.clear();
    return;
  }
  tableData_ = std::move(*rows);
  auto metaRows = TableStatements::loadTable(*db, DownloadedMetaInfoTableRow::create,
                                             DownloadedMetaInfoTableRow::selectAll, readMetaInfo,
                                             "updateTableData()", &busy);
  if (busy) {
    return;
  }
  if (!metaRows) {
    db.reset();
    metaTableData_.clear();
    return;
  }
  metaTableData_ = std::move(*metaRows);
}

QList<std::shared_ptr<DownloadedInfo>> DownloadedInfoTable::searchKeyForDownloadedInfo(const QString& sql) {
  const auto held = SQLService::lock();
  return TableStatements::search(openLocked(held), sql, readInfo, "searchKeyForDownloadedInfo(with:)");
}

QList<std::shared_ptr<DownloadedMetaInfo>> DownloadedInfoTable::searchKeyForDownloadedMetaInfo(
    const QString& sql) {
  const auto held = SQLService::lock();
  return TableStatements::search(openLocked(held), sql, readMetaInfo,
                                 "searchKeyForDownloadedMetaInfo(with:)");
}

std::pair<qint64, QString> DownloadedInfoTable::insert(const DownloadedInfo& info) {
  const auto held = SQLService::lock();
  if (!openLocked(held)) {
    return {-1, QStringLiteral("Empty")};
  }
  std::optional<std::string> sql;
  qint64 rowID = -1;
  try {
    SQLite::Statement statement(*db, DownloadedInfoTableRow::insert);
    sql = statement.getQuery();
    statement.bind(1, info.coverImage.value_or(QString()).toStdString());
    statement.bind(2, info.downloadWebIcon.value_or(QString()).toStdString());
    statement.bind(3, info.title.toStdString());
    statement.bind(4, info.type.toStdString());
    statement.bind(5, info.url.toStdString());
    statement.bind(6, static_cast<int64_t>(info.duration));
    statement.bind(7, static_cast<int64_t>(info.fileSize));
    statement.bind(8, info.resolution.toStdString());
    statement.exec();
    rowID = db->getLastInsertRowid();
  } catch (const std::exception& error) {
    return {-1, SQLService::failureMessage(error, sql)};
  }
  updateTableDataLocked();
  return {rowID, QStringLiteral("Empty")};
}

namespace {

void deleteRows(SQLite::Database& db, qint64 id, std::optional<std::string>& sql) {
  SQLite::Statement rows(db, DownloadedInfoTableRow::deleteByID);
  sql = rows.getQuery();
  rows.bind(1, static_cast<int64_t>(id));
  rows.exec();
  sql.reset();
  SQLite::Statement metaRows(db, DownloadedMetaInfoTableRow::deleteByRelatedID);
  sql = metaRows.getQuery();
  metaRows.bind(1, static_cast<int64_t>(id));
  metaRows.exec();
}

}  // namespace

void DownloadedInfoTable::deleteInfo(const DownloadedInfo& info, const Finish& finish) {
  TableStatements::changeThenFinish(
      [this](const auto& held) { return openLocked(held); },
      [&](std::optional<std::string>& sql) { deleteRows(*db, info.id, sql); },
      [this] { updateTableDataLocked(); }, finish, QString());
}

void DownloadedInfoTable::deleteInfos(
    const QList<DownloadedInfo>& infos,
    const std::function<void(int index, bool success, const QString& message)>& finish) {
  QList<std::pair<bool, QString>> outcomes;
  outcomes.reserve(infos.size());
  {
    const auto held = SQLService::lock();
    openLocked(held);
    bool anyDeleted = false;
    for (const DownloadedInfo& info : infos) {
      if (!db) {
        outcomes.append({false, QString()});
        continue;
      }
      std::optional<std::string> sql;
      try {
        deleteRows(*db, info.id, sql);
        outcomes.append({true, QString()});
        anyDeleted = true;
      } catch (const std::exception& error) {
        outcomes.append({false, SQLService::failureMessage(error, sql)});
      }
    }
    if (anyDeleted) updateTableDataLocked();
  }
  if (!finish) return;
  for (int i = 0; i < outcomes.size(); ++i) finish(i, outcomes.at(i).first, outcomes.at(i).second);
}

QMap<qint64, std::shared_ptr<DownloadedInfo>> DownloadedInfoTable::tableData() const {
  const auto held = SQLService::lock();
  return tableData_;
}

QMap<qint64, std::shared_ptr<DownloadedMetaInfo>> DownloadedInfoTable::metaTableData() const {
  const auto held = SQLService::lock();
  return metaTableData_;
}

bool DownloadedInfoTable::isUsable() const {
  const auto held = SQLService::lock();
  return db != nullptr || openLater_.has_value();
}
