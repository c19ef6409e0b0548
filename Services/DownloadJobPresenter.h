#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

#include "Services/Support/LocalizedText.h"

// What a download job tells the screen about its task's row. The job decides (it parses the lines, moves the
// task's state, names and merges the files); the presenter only shows, on the task's row when it has one.
// Every call comes on the main thread, in the order the job's effects happened; a presenter that has no row
// for the task does nothing.
class DownloadJobPresenter {
 public:
  // What the downloader's output lines left for the row since it was last shown.
  struct Lines {
    bool progress = false;                     // a "[download]" line came: the row is a download under way
    std::optional<double> overall;             // the task's share done, 0 to 100
    std::optional<LocalizedText> description;  // said again by the row when the language changes
    bool unknownShare = false;                 // nobody knows the task's length, nor so its share
  };

  // How Fetchora answered a pause or a resume, and whether the task's state took it.
  enum class PauseAnswer { suspended, waiting, running };

  virtual ~DownloadJobPresenter() = default;

  virtual void showLines(qint64 taskID, const Lines& lines) = 0;
  // A pause or a resume was asked for: the button waits, the description says statusKey's text.
  virtual void showControlRequested(qint64 taskID, const QString& statusKey) = 0;
  virtual void showPauseAnswer(qint64 taskID, PauseAnswer answer, bool stateMoved) = 0;
  // The message in words in the error style, with detail (the message itself when empty) as its tooltip;
  // the row keeps it against later lines, and says it again in the language the user picks.
  virtual void showFailure(qint64 taskID, const LocalizedText& message, const QString& detail) = 0;
  // The downloader ended: no pause button, the bar's second stage, no percent; the tags say what the task
  // knows now (a length read from the streams).
  virtual void showDownloadEnded(qint64 taskID) = 0;
  // The description says statusKey's text followed by trailing.
  virtual void showStatus(qint64 taskID, const QString& statusKey, const QString& trailing = {}) = 0;
  // ffmpeg works: the description says statusKey's text and counts dots (0 to 6; none at 0), the bar shows
  // progress (0 to 1).
  virtual void showMergeProgress(qint64 taskID, const QString& statusKey, int dots, double progress) = 0;
  // ffmpeg ended, well or not: the bar goes back to its first stage, empty.
  virtual void showMergeEnded(qint64 taskID) = 0;
  // The file is finished but the history could not take its record: the description says so in the error
  // style, with why as its tooltip.
  virtual void showRecordNotSaved(qint64 taskID, const QString& why) = 0;
  // The file is saved and its task done; its record is being stored. The row stays listed, whatever the list
  // reads of the task since, until the record is stored or the row says why it is not: a record that waits
  // is a state of its row.
  virtual void showRecordPending(qint64 taskID) = 0;
  // The file is saved, but its record waits: for the database, which another program holds (it is stored
  // as soon as that lets go), or for a later launch that can read the file. The description and its tooltip
  // say which, in the error style, and in the language the user picks.
  enum class RecordWait { databaseHeld, laterLaunch };
  virtual void showRecordWaiting(qint64 taskID, RecordWait wait) = 0;
  // The file is saved and recorded, but without the subtitle asked for, which could not be fetched: the
  // description says so, and the row stays until the user removes it.
  virtual void showSubtitleNotFetched(qint64 taskID) = 0;
};
