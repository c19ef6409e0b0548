/*
 * Fixes the DownloadedInfo schema in one place. Column gives each column's position, which row
 * readers use as an index, and the statements are the texts prepared for creating, reading, adding
 * and deleting rows.
 */
#pragma once

// The columns of "DownloadedInfo" in table order, and the fixed statements over them. Values only ever
// travel as bound parameters.
struct DownloadedInfoTableRow {
  // These positions must follow the create statement's column order, because rows are read by
  // index; columnCount sizes the per-column arrays.
  enum Column {
    id,
    coverImage,
    downloadWebIcon,
    title,
    type,
    url,
    duration,
    fileSize,
    resolution,
    columnCount
  };

  static constexpr const char* create =
      "CREATE TABLE IF NOT EXISTS \"DownloadedInfo\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
      "\"coverImage\" TEXT NOT NULL, \"downloadWebIcon\" TEXT NOT NULL, \"title\" TEXT NOT NULL, \"type\" "
      "TEXT NOT "
      "NULL, \"url\" TEXT NOT NULL, \"duration\" INTEGER NOT NULL, \"fileSize\" INTEGER NOT NULL, "
      "\"resolution\" "
      "TEXT NOT NULL)";
  static constexpr const char* selectAll =
      "SELECT \"id\", \"coverImage\", \"downloadWebIcon\", \"title\", \"type\", \"url\", \"duration\", "
      "\"fileSize\", \"resolution\" FROM \"DownloadedInfo\"";
  // id is left out so SQLite assigns it; insert() binds the eight values as parameters 1 to 8 in
  // this order.
  static constexpr const char* insert =
      "INSERT INTO \"DownloadedInfo\" (\"coverImage\", \"downloadWebIcon\", \"title\", \"type\", \"url\", "
      "\"duration\", \"fileSize\", \"resolution\") VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
  static constexpr const char* deleteByID = "DELETE FROM \"DownloadedInfo\" WHERE (\"id\" = ?)";
};
