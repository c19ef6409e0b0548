/*
 * Reads and writes the ConvertedInfo table through SQLite statements, converting between stored
 * text columns and ConvertedInfo objects. Every operation first takes SQLService's lock and gets
 * the connection from openLocked. Writes hand TableStatements::changeThenFinish the statement, the
 * after-change step and the completion. Locations are stored as local paths and a missing
 * thumbnail as an empty text. The picture size is stored as a resolution text, which
 * resolutionText writes and resolution reads. readRecords packs every row into ConvertedRecords
 * instead of building one object per row.
 */
#include "Services/Models/ConvertedInfoTable.h"

#include <SQLiteCpp/Statement.h>

#include "Platform/NotificationCenter.h"
#include "Services/Models/ConvertedInfoTableRow.h"
#include "Services/Models/RawRows.h"
#include "Services/Models/RecordStored.h"
#include "Services/Models/RowReader.h"
#include "Services/Models/TableStatements.h"
#include "Services/Support/DataFolder.h"

namespace {

// The separator between width and height in the stored resolution text.
const QChar kTimes(0x00D7);

// Builds a record from a row fetched by column position. An empty thumbnail text becomes no
// thumbnail, and a resolution side that does not parse gives 0.
std::shared_ptr<ConvertedInfo> readInfo(const SQLite::Statement& row) {
  using C = ConvertedInfoTableRow;
  const auto [width, height] = ConvertedInfoTable::resolution(RowReader::text(row, C::resolution));
  const QString thumbnail = RowReader::text(row, C::thumbnail);
  return std::make_shared<ConvertedInfo>(
      RowReader::integer(row, C::id), RowReader::text(row, C::title), RowReader::text(row, C::type),
      QUrl::fromLocalFile(RowReader::text(row, C::urlPath)), RowReader::integer(row, C::duration),
      RowReader::integer(row, C::fileSize), width, height,
      thumbnail.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl::fromLocalFile(thumbnail)));
}

// No thumbnail is stored as an empty text, which readInfo reads back as none.
std::string storedLocation(const std::optional<QUrl>& location) {
  return location ? location->toLocalFile().toStdString() : std::string();
}

}  // namespace

// Unlike the process object, which opens at its first operation, this one loads at once.
ConvertedInfoTable::ConvertedInfoTable(const QUrl& path, const QString& documentPath)
    : ConvertedInfoTable(path, documentPath, OpenLater{}) {
  updateTableDate();
}

QList<std::shared_ptr<ConvertedInfo>> ConvertedInfoTable::selectAll() {
  return searchKey(QStringLiteral("select * from ConvertedInfo;"));
}

void ConvertedInfoTable::updateTableDate() {
  reload();
}

void ConvertedInfoTable::updateTableDateLocked() {
  // The create statement makes the table when it is missing; the select then checks that the table
  // can be read.
  checkTablesLocked({{ConvertedInfoTableRow::create, ConvertedInfoTableRow::selectAll}}, "updateTableDate()");
}

std::optional<bool> ConvertedInfoTable::containsFile(const QString& path, qint64 fileSize) {
  // The lock is held until the check returns.
  const auto held = SQLService::lock();
  return TableStatements::containsFile(openLocked(held), tableName, "urlPath", path, fileSize);
}

void ConvertedInfoTable::insert(const ConvertedInfo& info, const Finish& finish, bool* busy) {
  TableStatements::changeThenFinish(
      [this](const auto& held) { return openLocked(held); },
      [&](std::optional<std::string>& sql) {
        // The query text is kept before binding so that a failure message can show it.
        SQLite::Statement statement(*db, ConvertedInfoTableRow::insert);
        sql = statement.getQuery();
        // Parameters 1 to 7 follow the insert statement's column list; the id is left to the
        // table.
        statement.bind(1, info.title.toStdString());
        statement.bind(2, info.type.toStdString());
        statement.bind(3, info.url.toLocalFile().toStdString());
        statement.bind(4, static_cast<int64_t>(info.duration));
        statement.bind(5, static_cast<int64_t>(info.fileSize));
        statement.bind(6, resolutionText(info.width, info.height).toStdString());
        statement.bind(7, storedLocation(info.thumbnail));
        statement.exec();
      },
      [this] { updateTableDateLocked(); },
      [this, &finish](bool stored, const QString& message) {
        // Told once the lock is released: a list on screen reads its records
        // again.
        if (stored) {
          NotificationCenter::defaultCenter().post(RecordStored::converted, this);
        }
        if (finish) finish(stored, message);
      },
      QStringLiteral("Empty"), busy);
}

// Works like insert, but it runs synchronously and returns its result instead of calling a
// completion.
std::pair<bool, QString> ConvertedInfoTable::update(const ConvertedInfo& info) {
  const auto held = SQLService::lock();
  if (!openLocked(held)) {
    return {false, QStringLiteral("Empty")};
  }
  std::optional<std::string> sql;
  try {
    SQLite::Statement statement(*db, ConvertedInfoTableRow::update);
    sql = statement.getQuery();
    statement.bind(1, info.title.toStdString());
    statement.bind(2, info.type.toStdString());
    statement.bind(3, static_cast<int64_t>(info.duration));
    statement.bind(4, static_cast<int64_t>(info.fileSize));
    // The location is bound fifth, where the update statement names urlPath, not in table column
    // order.
    statement.bind(5, info.url.toLocalFile().toStdString());
    statement.bind(6, resolutionText(info.width, info.height).toStdString());
    statement.bind(7, storedLocation(info.thumbnail));
    statement.bind(8, static_cast<int64_t>(info.id));
    statement.exec();
  } catch (const std::exception& error) {
    return {false, SQLService::failureMessage(error, sql)};
  }
  // Reached only when the statement ran; a failure returns before this line.
  updateTableDateLocked();
  return {true, QStringLiteral("Empty")};
}

void ConvertedInfoTable::deleteInfo(const ConvertedInfo& info, const Finish& finish) {
  TableStatements::changeThenFinish([this](const auto& held) { return openLocked(held); },
                                    [&](std::optional<std::string>& sql) {
                                      SQLite::Statement statement(*db, ConvertedInfoTableRow::deleteByID);
                                      sql = statement.getQuery();
                                      statement.bind(1, static_cast<int64_t>(info.id));
                                      statement.exec();
                                    },
                                    [this] { updateTableDateLocked(); }, finish, QString());
}

QList<std::shared_ptr<ConvertedInfo>> ConvertedInfoTable::searchKey(const QString& sql, bool* failed) {
  const auto held = SQLService::lock();
  // readInfo reads each row by position, so the statement must return its columns in table order.
  return TableStatements::search(openLocked(held), sql, readInfo, "searchKey(with:)", failed);
}

std::optional<ConvertedRecords> ConvertedInfoTable::readRecords() {
  const auto held = SQLService::lock();
  SQLite::Database* handle = openLocked(held);
  if (!handle) return std::nullopt;
  using C = ConvertedInfoTableRow;
  // Packed in parts of a bounded size, each with room for its rows: one list grown by doubling would copy
  // 100,000 records over and over.
  constexpr int kPart = 8192;
  // Finished parts of kPart records each; join then links them without copying their texts.
  std::vector<ConvertedRecords> parts;
  ConvertedRecords::Builder builder;
  int inPart = 0;
  try {
    RawRows::step(*handle, "select * from ConvertedInfo;", [&](const RawRows::Row& row) {
      // Each new part starts with room for kPart rows.
      if (inPart == 0) builder.reserve(kPart);
      const auto [width, height] = ConvertedRecords::resolution(row.text(C::resolution));
      builder.add(ConvertedRecords::Values{row.integer(C::id), row.integer(C::duration),
                                           row.integer(C::fileSize), width, height, row.text(C::title),
                                           row.text(C::type), row.text(C::urlPath), row.text(C::thumbnail)});
      if (++inPart == kPart) {
        parts.push_back(builder.finish());
        inPart = 0;
      }
    });
  } catch (const std::exception& error) {
    LOG_ERROR_AT("readRecords()", QString::fromUtf8(error.what()));
    return std::nullopt;
  }
  // Keeps the last partial part, or an empty part for an empty table, so join always gets at least
  // one. With 20,000 rows the parts hold 8192, 8192 and 3616 records; with exactly 16,384 no empty
  // part is added.
  if (inPart > 0 || parts.empty()) parts.push_back(builder.finish());
  return ConvertedRecords::join(std::move(parts));
}

QMap<qint64, std::shared_ptr<ConvertedInfo>> ConvertedInfoTable::tableData() {
  const auto held = SQLService::lock();
  return TableStatements::readTable(openLocked(held), ConvertedInfoTableRow::selectAll, readInfo,
                                    "tableData()");
}

QString ConvertedInfoTable::resolutionText(qint64 width, qint64 height) {
  // "-1×-1" or "0×0" would read as a frame size of a file that has no frames.
  if (width < 1 || height < 1) {
    return QString();
  }
  // For 1920 and 1080 this gives "1920×1080".
  return QString::number(width) + kTimes + QString::number(height);
}

// The text is parsed as UTF-8 bytes by the same reader readRecords uses, so both give the same
// sizes.
std::pair<qint64, qint64> ConvertedInfoTable::resolution(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return ConvertedRecords::resolution(std::string_view(bytes.constData(), size_t(bytes.size())));
}
