/*
 * Column reads that never throw: a column past the row's end, a NULL, or a value of another type
 * reads as null, empty text or 0. text is optionalText with an empty string in place of null.
 */
#include "Services/Models/RowReader.h"

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

namespace RowReader {

std::optional<QString> optionalText(const SQLite::Statement& row, int index) {
  if (index >= row.getColumnCount()) {
    return std::nullopt;
  }
  const SQLite::Column column = row.getColumn(index);
  if (column.getType() != SQLITE_TEXT) {
    return std::nullopt;
  }
  // The length comes from getBytes, so every byte of the value is decoded.
  return QString::fromUtf8(static_cast<const char*>(column.getBlob()), column.getBytes());
}

QString text(const SQLite::Statement& row, int index) {
  return optionalText(row, index).value_or(QString());
}

qint64 integer(const SQLite::Statement& row, int index) {
  if (index >= row.getColumnCount()) {
    return 0;
  }
  const SQLite::Column column = row.getColumn(index);
  return column.getType() == SQLITE_INTEGER ? column.getInt64() : 0;
}

}  // namespace RowReader
