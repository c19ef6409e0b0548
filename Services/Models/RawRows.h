#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QtGlobal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Whole-table reads without a column object per value: each row's values are looked at where SQLite holds
// them. Reads as RowReader does: a NULL, a value of another type or a missing column reads as "" or 0.
namespace RawRows {

class Row {
 public:
  Row(sqlite3_stmt* statement, int columns) : statement_(statement), columns_(columns) {}
  qint64 integer(int index) const {
    return index < columns_ && sqlite3_column_type(statement_, index) == SQLITE_INTEGER
               ? sqlite3_column_int64(statement_, index)
               : 0;
  }
  // The UTF-8 bytes of a text value, or an empty view; valid until the next row.
  std::string_view text(int index) const {
    if (index >= columns_ || sqlite3_column_type(statement_, index) != SQLITE_TEXT) return {};
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, index));
    return {bytes ? bytes : "", size_t(sqlite3_column_bytes(statement_, index))};
  }

 private:
  sqlite3_stmt* statement_;
  int columns_;
};

// Prepares sql, binds an id to its one parameter when one is given, and hands `each` every row, in place.
// Throws SQLite::Exception on failure.
template <class Each>
void step(SQLite::Database& db, const std::string& sql, Each each, std::optional<qint64> id = std::nullopt) {
  sqlite3* handle = db.getHandle();
  sqlite3_stmt* raw = nullptr;
  const int prepared = sqlite3_prepare_v2(handle, sql.c_str(), int(sql.size()), &raw, nullptr);
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (prepared != SQLITE_OK) throw SQLite::Exception(handle, prepared);
  if (!raw) return;  // only white space or a comment
  if (id) {
    const int bound = sqlite3_bind_int64(raw, 1, *id);
    if (bound != SQLITE_OK) throw SQLite::Exception(handle, bound);
  }
  const Row row(raw, sqlite3_column_count(raw));
  for (;;) {
    const int result = sqlite3_step(raw);
    if (result == SQLITE_DONE) return;
    if (result != SQLITE_ROW) throw SQLite::Exception(handle, result);
    each(row);
  }
}

}  // namespace RawRows
