#pragma once

#include <QString>

#include "Services/Support/LocalizedText.h"

// Why a download or a conversion failed, read from the line its tool (yt-dlp or ffmpeg) ended with, and
// said in a sentence the user reads: the rows of both tabs take their words from here, so that one fault
// reads the same wherever it happens, in either language. The tool's own line stays for whoever wants it,
// in a tooltip, and reaches it only through shownLine(). Any thread.
class ToolFailure {
 public:
  enum class Cause {
    unknown,           // nothing in the line says why
    notMedia,          // what came is no video or audio (an empty body, a page served as a clip)
    connectionClosed,  // the server stopped sending before the whole file came
    noAnswer,          // the server did not answer in time
    refused,           // nothing took the connection: the server could not be reached
    partMissing,       // the server lacks a piece of a stream (a fragment) of which others came
    fileMissing,       // the server lacks the file (it answers 404 or 410 for it)
    subtitleMissing,   // the server lacks the subtitles that were asked for
    diskFull,          // no room left where the file is written
    cutOff,            // the tool was ended by a signal from outside
    workFolderGone,    // the task's work folder was removed from outside before the download was in
  };
  // Whose row tells it: a download (its merge or conversion included) or a conversion of the converter.
  enum class Road { download, conversion };

  ToolFailure() = default;
  // The cause that the tool's line names, with that line.
  static ToolFailure fromLine(const QString& toolLine);
  // A tool ended by a signal: that is the cause, whatever its last line said.
  static ToolFailure cutOff(const QString& toolLine);
  // A cause known otherwise than from the line (ffmpeg could not read an input as media).
  static ToolFailure withCause(Cause cause, const QString& toolLine);
  // The cause of a download's line, as far as what came shows it: a piece the server lacks is a part of
  // the file only when some of it came (bytesCame); before that, the server lacks the file as far as anyone
  // can tell.
  static ToolFailure fromDownloadLine(const QString& toolLine, bool bytesCame);

  Cause cause() const { return cause_; }
  // The sentence for the cause on road's row; the road's plain failure when the cause is unknown.
  LocalizedText sentence(Road road) const;
  static QString sentenceKey(Cause cause, Road road);
  // The cause in a word or two, for a row with little room (a conversion's): the full disk, a file that is
  // no media; the plain failure for any other cause, which the sentence then tells in the tooltip.
  LocalizedText word() const;
  // The tool's line as a tooltip shows it: its first line, without the marker our runs put before a
  // yt-dlp error; empty when the tool said nothing.
  QString shownLine() const { return shownLine(toolLine_); }
  // Every tool line on its way to the screen passes here.
  static QString shownLine(const QString& toolLine);

 private:
  ToolFailure(Cause cause, QString toolLine) : cause_(cause), toolLine_(std::move(toolLine)) {}

  Cause cause_ = Cause::unknown;
  QString toolLine_;
};
