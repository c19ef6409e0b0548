#pragma once

#include <SQLiteCpp/Statement.h>

#include <QString>
#include <optional>

// Column reads that never throw: a row edited by hand may hold NULL, a value of another type, or fewer
// columns than the table has; such a value reads as "" or 0 and the row is kept.
namespace RowReader {

QString text(const SQLite::Statement& row, int index);
qint64 integer(const SQLite::Statement& row, int index);
// Null for NULL, a missing column or a value that is not text.
std::optional<QString> optionalText(const SQLite::Statement& row, int index);

}  // namespace RowReader
