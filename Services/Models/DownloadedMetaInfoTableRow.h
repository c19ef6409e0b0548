#pragma once

// The columns of "DownloadedMetaInfo" in table order, and the fixed statements over them.
struct DownloadedMetaInfoTableRow {
  enum Column { id, relatedID, metaKey, metaValue, columnCount };

  static constexpr const char* create =
      "CREATE TABLE IF NOT EXISTS \"DownloadedMetaInfo\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
      "\"relatedID\" INTEGER NOT NULL, \"metaKey\" TEXT NOT NULL, \"metaValue\" TEXT NOT NULL)";
  static constexpr const char* selectAll =
      "SELECT \"id\", \"relatedID\", \"metaKey\", \"metaValue\" FROM \"DownloadedMetaInfo\"";
  static constexpr const char* deleteByRelatedID =
      "DELETE FROM \"DownloadedMetaInfo\" WHERE (\"relatedID\" = ?)";
};
