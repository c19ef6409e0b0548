#pragma once

// The columns of "ConvertedInfo" in table order, and the fixed statements over them. Values only ever
// travel as bound parameters.
struct ConvertedInfoTableRow {
  enum Column { id, title, type, urlPath, duration, fileSize, resolution, thumbnail, columnCount };

  static constexpr const char* create =
      "CREATE TABLE IF NOT EXISTS \"ConvertedInfo\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
      "\"title\" "
      "TEXT NOT NULL, \"type\" TEXT NOT NULL, \"urlPath\" TEXT NOT NULL, \"duration\" INTEGER NOT NULL, "
      "\"fileSize\" INTEGER NOT NULL, \"resolution\" TEXT NOT NULL, \"thumbnail\" TEXT NOT NULL)";
  static constexpr const char* selectAll =
      "SELECT \"id\", \"title\", \"type\", \"urlPath\", \"duration\", \"fileSize\", \"resolution\", "
      "\"thumbnail\" "
      "FROM \"ConvertedInfo\"";
  static constexpr const char* insert =
      "INSERT INTO \"ConvertedInfo\" (\"title\", \"type\", \"urlPath\", \"duration\", \"fileSize\", "
      "\"resolution\", \"thumbnail\") VALUES (?, ?, ?, ?, ?, ?, ?)";
  static constexpr const char* update =
      "UPDATE \"ConvertedInfo\" SET \"title\" = ?, \"type\" = ?, \"duration\" = ?, \"fileSize\" = ?, "
      "\"urlPath\" = ?, \"resolution\" = ?, \"thumbnail\" = ? WHERE (\"id\" = ?)";
  static constexpr const char* deleteByID = "DELETE FROM \"ConvertedInfo\" WHERE (\"id\" = ?)";
};
