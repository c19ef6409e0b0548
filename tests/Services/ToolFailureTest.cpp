// The lines yt-dlp and ffmpeg end a failed run with, as they really read (taken from runs against a
// loopback server, and from ffmpeg writing to /dev/full), and the sentence each row says for them in both
// languages; the tool's own line stays for the tooltip.
#include <gtest/gtest.h>

#include <optional>

#include "Platform/StringTable.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "Services/ToolFailure.h"

namespace {

using Cause = ToolFailure::Cause;
using Road = ToolFailure::Road;

QString textIn(const QString& language, const LocalizedText& text) {
  SwitchLanguageUtil::setLanguage(language);
  const QString words = text.text();
  SwitchLanguageUtil::setLanguage("en");
  return words;
}

}  // namespace

TEST(ToolFailure, EachToolLineNamesItsCauseInBothLanguages) {
  struct Case {
    const char* line;  // as the job is handed it
    Cause cause;
    const char* download;    // the download row's sentence
    const char* conversion;  // the conversion row's
  };
  const Case cases[] = {
      // yt-dlp, its "[download] " taken out by the run
      {"###[ERROR]### ERROR: Did not get any data blocks", Cause::notMedia,
       "The downloaded file is not a video or audio file we can read.",
       "This is not a video or audio file we can read."},
      {"###[ERROR]### ERROR: Got error: Downloaded 10000 bytes, expected 32538 bytes. Giving up after 10 "
       "retries",
       Cause::connectionClosed, "The server closed the connection before the whole file came.",
       "The server closed the connection before the whole file came."},
      {"###[ERROR]### ERROR: [generic] None: Unable to download webpage: Remote end closed connection "
       "without "
       "response (caused by RemoteDisconnected('Remote end closed connection without response'))",
       Cause::connectionClosed, "The server closed the connection before the whole file came.",
       "The server closed the connection before the whole file came."},
      {"###[ERROR]### ERROR: Got error: HTTP Error 404: File not found. Giving up after 10 retries",
       Cause::partMissing, "A part of the download is missing on the server.",
       "A part of the download is missing on the server."},
      {"###[ERROR]### ERROR: fragment 2 not found, unable to continue", Cause::partMissing,
       "A part of the download is missing on the server.",
       "A part of the download is missing on the server."},
      {"###[ERROR]### ERROR: Unable to download video subtitles for 'en': HTTP Error 404: Not Found",
       Cause::subtitleMissing, "The subtitles are missing on the server.",
       "The subtitles are missing on the server."},
      {"###[ERROR]### ERROR: unable to write data: [Errno 28] No space left on device", Cause::diskFull,
       "The disk is full: there is no room left for the file.",
       "The disk is full: there is no room left for the file."},
      {"###[ERROR]### ERROR: Unable to download webpage: <urlopen error timed out>", Cause::noAnswer,
       "The server did not answer. Please check your connection and try again.",
       "The server did not answer. Please check your connection and try again."},
      {"###[ERROR]### ERROR: unable to download video data: The read operation timed out", Cause::noAnswer,
       "The server did not answer. Please check your connection and try again.",
       "The server did not answer. Please check your connection and try again."},
      // Nothing listens there: it never had the chance to answer.
      {"###[ERROR]### ERROR: unable to download video data: <urlopen error [Errno 111] Connection refused>",
       Cause::refused, "The server could not be reached: the connection was refused.",
       "The server could not be reached: the connection was refused."},
      {"###[ERROR]### ERROR: \rGot error: [Errno 111] Connection refused. Giving up after 10 retries",
       Cause::refused, "The server could not be reached: the connection was refused.",
       "The server could not be reached: the connection was refused."},
      // The answer to the file's own request: the server has no such file.
      {"###[ERROR]### ERROR: unable to download video data: HTTP Error 404: Not Found", Cause::fileMissing,
       "The server does not have the file.", "The server does not have the file."},
      // ffmpeg, its level and the addresses of its parts taken out by the run
      {"Error closing file /home/u/Videos/clip 240p.mp4: No space left on device", Cause::diskFull,
       "The disk is full: there is no room left for the file.",
       "The disk is full: there is no room left for the file."},
      {"Error writing trailer of /home/u/Videos/clip.mkv: No space left on device", Cause::diskFull,
       "The disk is full: there is no room left for the file.",
       "The disk is full: there is no room left for the file."},
      {"Could not write header for output file #0 (incorrect codec parameters ?): No space left on device",
       Cause::diskFull, "The disk is full: there is no room left for the file.",
       "The disk is full: there is no room left for the file."},
      {"[mov,mp4,m4a,3gp,3g2,mj2] moov atom not found", Cause::notMedia,
       "The downloaded file is not a video or audio file we can read.",
       "This is not a video or audio file we can read."},
      // Our own words for a task whose work folder went from outside, whatever its path holds.
      {"###[ERROR]### ERROR: the work folder of the task was removed: /home/u/HTTP Error "
       "404/.fetchora-3-abcDEF",
       Cause::workFolderGone,
       "The download's working folder was removed before it finished. Nothing was saved.", "Failed"},
      // Nothing said why: the plain failure of each road.
      {"###[ERROR]### ERROR: the downloader ended with exit code 1", Cause::unknown, "The download failed.",
       "Failed"},
      {"Conversion failed!", Cause::unknown, "The download failed.", "Failed"},
      {"", Cause::unknown, "The download failed.", "Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ToolFailure failure = ToolFailure::fromLine(QString::fromUtf8(c.line));
    EXPECT_EQ(failure.cause(), c.cause);
    EXPECT_EQ(textIn("en", failure.sentence(Road::download)), QString::fromUtf8(c.download));
    EXPECT_EQ(textIn("en", failure.sentence(Road::conversion)), QString::fromUtf8(c.conversion));
    for (const Road road : {Road::download, Road::conversion}) {
      // Real Japanese, not the English text nor the key.
      const QString ja = textIn("ja", failure.sentence(road));
      EXPECT_FALSE(ja.isEmpty());
      EXPECT_NE(ja, textIn("en", failure.sentence(road)));
      EXPECT_NE(ja, ToolFailure::sentenceKey(failure.cause(), road));
    }
    EXPECT_FALSE(failure.shownLine().contains("###[ERROR]###"));
  }
}

// A tool ended by a signal is cut off whatever its last line said; a download's merge cut off speaks of
// the download, a conversion of the conversion.
TEST(ToolFailure, ACutOffRunSpeaksOfItsOwnRoad) {
  const ToolFailure failure = ToolFailure::cutOff("ffmpeg was stopped by signal 9");
  EXPECT_EQ(failure.cause(), Cause::cutOff);
  EXPECT_EQ(textIn("en", failure.sentence(Road::download)),
            "The download was cut off before it finished. Nothing was saved.");
  EXPECT_EQ(textIn("en", failure.sentence(Road::conversion)),
            "The conversion was cut off before it finished. Nothing was saved.");
  EXPECT_EQ(failure.shownLine(), "ffmpeg was stopped by signal 9");
}

TEST(ToolFailure, TheTooltipLineIsTheToolsFirstLineWithoutOurMarker) {
  const struct {
    const char* line;
    const char* shown;
  } cases[] = {
      {"###[ERROR]### ERROR: fragment 2 not found, unable to continue",
       "ERROR: fragment 2 not found, unable to continue"},
      {"\nError closing file a.mp4: No space left on device\nConversion failed!",
       "Error closing file a.mp4: No space left on device"},
      {"###[ERROR]### ERROR: \rGot error: [Errno 111] Connection refused. Giving up after 10 retries",
       "ERROR: Got error: [Errno 111] Connection refused. Giving up after 10 retries"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolFailure::shownLine(QString::fromUtf8(c.line)), QString::fromUtf8(c.shown)) << c.line;
  }
}

// Every sentence a failure is told in ends as the others do: a full stop in English, 「。」 in Japanese. They
// are the sentences the rows say for a cause (but the conversion row's plain "Failed", a word), every
// failure_ text of the tables but the short words of a row with little room, and what a download's row
// fails with when Fetchora refuses a pause or a resume or knows no such task.
TEST(ToolFailure, EveryFailureSentenceEndsWithItsFullStop) {
  const QString resources = QStringLiteral(QUILLON_SOURCE_DIR "/Resources/%1.lproj/Localizable.strings");
  const std::optional<StringTable> english = StringTable::load(resources.arg("en"));
  const std::optional<StringTable> japanese = StringTable::load(resources.arg("ja"));
  ASSERT_TRUE(english && japanese);

  QStringList keys;
  for (const Cause cause :
       {Cause::unknown, Cause::notMedia, Cause::connectionClosed, Cause::noAnswer, Cause::refused,
        Cause::partMissing, Cause::fileMissing, Cause::subtitleMissing, Cause::diskFull, Cause::cutOff}) {
    for (const Road road : {Road::download, Road::conversion}) {
      if (cause != Cause::unknown || road != Road::conversion) keys << ToolFailure::sentenceKey(cause, road);
    }
  }
  keys << "suspend_failed_label"
       << "resume_failed_label"
       << "task_operation_error_label";
  for (const QString& key : english->keys()) {
    if (key.startsWith("failure_") && !key.endsWith("_short_label")) keys << key;
  }
  keys.removeDuplicates();
  keys.sort();
  const struct {
    const StringTable& table;
    QString stop;
  } languages[] = {{*english, "."}, {*japanese, QString::fromUtf8("。")}};
  for (const auto& language : languages) {
    for (const QString& key : keys) {
      const std::optional<QString> text = language.table.find(key);
      ASSERT_TRUE(text) << key.toStdString();
      EXPECT_TRUE(text->endsWith(language.stop)) << key.toStdString() << ": " << text->toStdString();
    }
  }
}
