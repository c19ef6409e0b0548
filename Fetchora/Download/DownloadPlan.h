#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "Fetchora/Download/DescriptionTable.h"

class QIODevice;

namespace Fetchora {

// How the chosen streams of one task are fetched: by downloader processes each reading the analysed
// description from its standard input, cut down to its own streams (and, for the first, to the subtitle
// chosen) and naming the task's work folder, so that what a process is started with depends on neither the
// task nor the choice: a process can be started before the user has chosen (ReadyDownloaders) and be told
// later.
//
// A task holds at most kConnections connections to the site at once, about what a browser opens. They are
// shared by what remains to fetch (share()): the biggest stream first gets as many as it can use (all of
// them when it comes in fragments, one when it is one file), the next ones what is left, and a stream left
// with none waits for the first to end and then takes its connections: the first stream's process fetches
// it after its own, one after the other. Fetching the biggest stream over every connection and the small
// ones after it ends sooner than giving the small ones a connection each from the start: a stream that runs
// holds its connections until its last fragment, and the biggest one, starved of one, would then end last
// and late. Streams that cannot use the connections (one file each) still come at once, each by a process
// of its own.
//
// A process is started to open up to kConnections fragments at once, the most any choice gives it, and then
// opens no more than its streams have: only one that shares with another running beside it is held to its
// share, and is then started for it alone.
//
// The downloader's fixups (rewriting a DASH m4a, MPEG-TS in an MP4, duplicate moov boxes) are full remuxes;
// they are skipped when the caller's own ffmpeg pass rewrites the streams anyway and does what they do for
// correctness. Fixups that pass does not do (an aspect ratio to set, timestamps of a web socket stream)
// keep the downloader's default.
struct DownloadPlan {
  static constexpr int kConnections = 4;

  // One stream as the sharing sees it.
  struct Stream {
    qint64 remainingBytes = -1;  // what is left to fetch; -1: unknown, taken as the biggest
    int fragments = 0;           // fragments left; 0: one file, fetched over one connection; -1: not known
  };
  // Connections per stream, in the order given: the streams by what remains to fetch, biggest first, each
  // gets as many of the free ones as it can use; 0: it waits. Never more than free in all.
  static std::vector<int> share(const std::vector<Stream>& streams, int free = kConnections);
  // The positions of streams in the order share() serves them.
  static std::vector<int> shareOrder(const std::vector<Stream>& streams);
  // How many connections a stream can use at most.
  static int usableConnections(const Stream& stream);

  // What a task asks for.
  struct Choice {
    QStringList requestedIds;  // empty: the downloader chooses
    QString subtitleLanguage;  // empty: none
    QString subtitleFormat;    // the preferred extension of the subtitle
    bool streamsRewritten = false;
    // Bytes of each requested format already in the work folder (from a run before), and the formats
    // whose file is there whole: what remains to fetch is the rest.
    QHash<QString, qint64> fetchedBytes;
    QSet<QString> finishedIds;
  };

  struct Process {
    QStringList arguments;  // what this process adds to the task's common arguments
    QByteArray input;       // the description it loads ("--load-info-json -")
    QStringList ids;        // the formats it fetches, one after the other
    int connections = 1;    // the most it opens at once
  };
  // The first fetches the stream served first, then every one that waits; it writes the subtitle.
  std::vector<Process> processes;
  // The tool rewrites none of the streams after telling it finished: its fixups are left to the caller's
  // pass and it merges nothing itself, so a stream's "finished" record means its file is in place for good.
  bool streamsFinalOnFinish = false;
  // The size of each requested format as the description gives it; absent: unknown.
  QHash<QString, qint64> expectedBytes;

  // The field of the description that names the work folder, for the output template; the processes run in
  // the work folder's parent.
  static QString workFolderField() { return QStringLiteral("fetchora_folder"); }
  // The field of each format that names its stream's file: the task's own name for it, from the stream's
  // place in the request. Nothing the site or the link chose (a title, which may be made of the link's user
  // name and password; a format id) becomes the name of a file or, through it, an argument of a process.
  static QString streamField() { return QStringLiteral("fetchora_stream"); }
  // The output template: "<work folder>/<stream name>.<ext>"; the extension is one the downloader allows.
  static QString outputTemplate();
  // The name of the file (without its extension) of the stream at position in the request:
  // "stream-<position>". Its subtitle is "stream-<position>.<subtitleName()>.<ext>".
  static QString streamName(int position);
  static QString subtitleName() { return QStringLiteral("subtitle"); }
  // The position of the stream whose file, partial file or subtitle is named fileName; none for another
  // file.
  static std::optional<int> streamPosition(const QString& fileName);
  // The format ids a task asks for, in the order of its streams: formatCodes split at ",", trimmed, empty
  // ones dropped.
  static QStringList requestedIds(const QString& formatCodes);

  // subtitleArguments: what makes a process write and convert the subtitles its description holds; the
  // first process gets them. Each process's description is cut out of the analysed text (read from text,
  // where table says its parts lie) as it stands: the members of the video, its chosen formats and
  // subtitle, and the work folder's field added; nothing is parsed again. None when the text cannot be
  // read.
  static std::optional<DownloadPlan> make(const DescriptionTable& table, QIODevice& text,
                                          const Choice& choice, const QString& workFolder,
                                          const QStringList& subtitleArguments);

  // The arguments the process at position (0: the first stream) gets before anything is chosen: those
  // make() gives it for a choice whose fixups the caller's pass redoes.
  static QStringList readyArguments(int position, const QStringList& subtitleArguments);

  // What make() reads of one format of the description: enough to lay a choice's processes out again
  // without the description, which may be large.
  struct Format {
    qint64 bytes = -1;      // its size as the description gives it; -1: unknown
    int fragments = 0;      // as Stream::fragments
    bool ownFixup = false;  // it needs a fixup of the downloader's that no remux of the caller's does
  };
  // Every format of the description by its id (the first of an id, as make() takes it).
  static QHash<QString, Format> formatsIn(const DescriptionTable& table);
  // How many of the processes make() would start for choice, from the first on, are started as a process
  // started ahead is (readyArguments()), and so can take one over: a process started ahead beyond these would
  // be stopped unused.
  static int startedAhead(const QHash<QString, Format>& formats, const Choice& choice,
                          const QStringList& subtitleArguments);

 private:
  // The processes of a choice without their input: which of the requested streams each fetches (groups,
  // positions in requestedIds), its arguments and connections. requested: each requested id's format, none
  // when the description does not list it.
  struct Layout {
    std::vector<std::vector<int>> groups;
    std::vector<Process> processes;
    bool fixupsRedone = false;
    QHash<QString, qint64> expectedBytes;
  };
  static Layout layOut(const std::vector<std::optional<Format>>& requested, const Choice& choice,
                       const QStringList& subtitleArguments);
  static Format formatOf(const DescriptionTable& table, const DescriptionTable::Format& format);
};

}  // namespace Fetchora
