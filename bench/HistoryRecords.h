/*
 * Builds random history rows for benchmarks. title() composes word-based titles, and mediaPath()
 * turns a title into a file path. fillDownloads and fillConversions run their tables' create
 * statements, then insert count rows numbered from `from` inside one transaction, using one
 * prepared statement. The caller's mt19937 drives every random choice, so the same seed gives the
 * same rows.
 */
#pragma once

// Stored histories for the list benchmarks, written straight into the database as the program would have
// recorded them: titles of 40 to 80 characters (Latin or Japanese words or both), media paths of about 100
// characters in one download folder, covers and thumbnails in the program's picture folders.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QString>
#include <random>
#include <string>

#include "Services/Models/ConvertedInfoTableRow.h"
#include "Services/Models/DownloadedInfoTableRow.h"
#include "Services/Models/DownloadedMetaInfoTableRow.h"

namespace HistoryRecords {

// Both word lists hold 16 entries, which matches the 0 to 15 range of the word distribution in
// title().
inline const char* const kLatin[] = {"song", "live",    "holiday", "concert", "tutorial", "review",
                                     "city", "night",   "walk",    "river",   "piano",    "guitar",
                                     "news", "cooking", "garden",  "train"};
inline const char* const kJapanese[] = {"夏祭り", "東京", "夜景", "散歩", "料理",   "音楽",
                                        "ライブ", "旅行", "桜",   "海辺", "ピアノ", "ニュース",
                                        "電車",   "紅葉", "雪",   "花火"};

// A title of `from` to `to` characters, Latin or Japanese words or both; half the Latin words capitalised,
// as titles are.
inline QString title(std::mt19937& random, int from = 40, int to = 80) {
  std::uniform_int_distribution<int> length(from, to);
  std::uniform_int_distribution<int> word(0, 15);
  std::uniform_int_distribution<int> kind(0, 2);
  const int want = length(random);
  // A mix of 0 gives all Latin words, 1 gives all Japanese, and 2 tosses a coin for each word.
  const int mix = kind(random);
  QString text;
  while (text.size() < want) {
    const bool japanese = mix == 1 || (mix == 2 && word(random) % 2);
    if (!text.isEmpty()) text += QLatin1Char(' ');
    if (japanese) {
      text += QString::fromUtf8(kJapanese[word(random)]);
    } else {
      QString latin = QString::fromUtf8(kLatin[word(random)]);
      // The same distribution serves as a coin here, so the number of draws per word varies with
      // the outcomes.
      if (word(random) % 2) latin[0] = latin[0].toUpper();
      text += latin;
    }
  }
  // The loop overshoots by up to one word and a space, and left() cuts back to exactly want. For
  // example, want 42 and a text of 46 leaves 42 characters, possibly ending mid-word.
  return text.left(want);
}

// A media file's path of about 100 characters: the download folder and a name made from the title.
inline std::string mediaPath(const QString& title, int n, const char* folder, const char* extension) {
  // The title is cut to 48 characters, then " [n]." and the extension are added. n keeps paths
  // apart when two titles repeat.
  return std::string(folder) + title.left(48).toStdString() + " [" + std::to_string(n) + "]." + extension;
}

inline void fillDownloads(SQLite::Database& db, int from, int count, std::mt19937& random) {
  db.exec(DownloadedInfoTableRow::create);
  db.exec(DownloadedMetaInfoTableRow::create);
  // All inserts commit together at the end. If an exception leaves before commit(), the SQLiteCpp
  // transaction rolls back on destruction.
  SQLite::Transaction transaction(db);
  SQLite::Statement insert(db, DownloadedInfoTableRow::insert);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<qint64> size(1000000, 4000000000LL);
  std::uniform_int_distribution<qint64> seconds(10, 7200);
  const std::string pictures = "/home/someone/Videos/Harrowgate/Downloaded/.thumbnail/download-";
  for (int i = from; i < from + count; ++i) {
    const QString name = title(random);
    // The stamp's last two fields come from i: i = 7 gives 17 and 7, so each row's picture names
    // differ.
    const std::string stamp = "2026-12-14 10." + std::to_string(10 + i % 50) + "." + std::to_string(i);
    insert.bind(1, pictures + stamp + "-cover.png");
    insert.bind(2, pictures + stamp + "-webIcon.png");
    insert.bind(3, name.toStdString());
    // Rows whose i is a multiple of 5 are audio. Fields 5 and 8 follow the same test, so these
    // rows get an m4a path and no video size.
    insert.bind(4, i % 5 == 0 ? "Audio" : "Video");
    insert.bind(5, mediaPath(name, i, "/home/someone/Videos/Downloads/", i % 5 == 0 ? "m4a" : "mp4"));
    // In about one row in ten, percent below 10 stores -1. Duration and size draw separately, so
    // either can be -1 alone.
    insert.bind(6, static_cast<int64_t>(percent(random) < 10 ? -1 : seconds(random)));
    insert.bind(7, static_cast<int64_t>(percent(random) < 10 ? -1 : size(random)));
    insert.bind(8, i % 5 == 0 ? ",128kbps," : "1080p,128kbps,");
    insert.exec();
    // reset lets the prepared statement run again with the next row's bindings.
    insert.reset();
  }
  transaction.commit();
}

inline void fillConversions(SQLite::Database& db, int from, int count, std::mt19937& random) {
  db.exec(ConvertedInfoTableRow::create);
  SQLite::Transaction transaction(db);
  SQLite::Statement insert(db, ConvertedInfoTableRow::insert);
  std::uniform_int_distribution<qint64> size(1000000, 4000000000LL);
  std::uniform_int_distribution<qint64> seconds(10, 7200);
  for (int i = from; i < from + count; ++i) {
    const QString name = title(random);
    // Every fourth row is audio. It gets an mp3 path, "0×0" as its size and an empty thumbnail
    // path.
    const bool audio = i % 4 == 0;
    insert.bind(1, name.toStdString());
    insert.bind(2, audio ? "Audio" : "Video");
    insert.bind(3, mediaPath(name, i, "/home/someone/Videos/Quillon/Converted/", audio ? "mp3" : "mp4"));
    insert.bind(4, static_cast<int64_t>(seconds(random)));
    insert.bind(5, static_cast<int64_t>(size(random)));
    insert.bind(6, audio ? "0×0" : "1920×1080");
    insert.bind(7, audio ? std::string()
                         : "/home/someone/Videos/Quillon/Converted/Thumbnail/2026-12-14 10." +
                               std::to_string(10 + i % 50) + "." + std::to_string(i) + "-thumbnail.bmp");
    insert.exec();
    insert.reset();
  }
  transaction.commit();
}

}  // namespace HistoryRecords
