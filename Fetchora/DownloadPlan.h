#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace Fetchora {

// How the chosen streams of one task are fetched: one downloader process per stream, all started at once,
// so that the audio does not wait for the video; fragments of a fragmented stream (DASH, HLS) a few at a
// time: the first stream on three connections, each other on one, so that a task never holds more than
// kConnections connections to the site, about what a browser opens.
//
// Each process runs in the download folder and reads the analysed description from its standard input, cut
// down to its own stream (and, for the first, to the subtitle chosen) and naming the task's work folder, so
// that what a process is started with depends on neither the task nor the choice: a process can be started
// before the user has chosen (ReadyDownloaders) and be told later.
//
// The downloader's fixups (rewriting a DASH m4a, MPEG-TS in an MP4, duplicate moov boxes) are full remuxes;
// they are skipped when the caller's own ffmpeg pass rewrites the streams anyway and does what they do for
// correctness. Fixups that pass does not do (an aspect ratio to set, timestamps of a web socket stream)
// keep the downloader's default.
struct DownloadPlan {
  static constexpr int kConnections = 4;

  // What a task asks for.
  struct Choice {
    QStringList requestedIds;  // empty: the downloader chooses
    QString subtitleLanguage;  // empty: none
    QString subtitleFormat;    // the preferred extension of the subtitle
    bool streamsRewritten = false;
  };

  struct Process {
    QStringList arguments;  // what this process adds to the task's common arguments
    QByteArray input;       // the description it loads ("--load-info-json -")
  };
  std::vector<Process> processes;

  // The field of the description that names the work folder, for the output template; the processes run in
  // the work folder's parent.
  static QString workFolderField() { return QStringLiteral("fetchora_folder"); }
  // The output template: "<work folder>/<format id>#<title>.<ext>".
  static QString outputTemplate();

  // subtitleArguments: what makes a process write and convert the subtitles its description holds; the
  // first process gets them.
  static DownloadPlan make(const QJsonObject& analysed, const Choice& choice, const QString& workFolder,
                           const QStringList& subtitleArguments);

  // The arguments the process at position (0: the first stream) gets before anything is chosen: those
  // make() gives it for a choice whose fixups the caller's pass redoes.
  static QStringList readyArguments(int position, const QStringList& subtitleArguments);
};

}  // namespace Fetchora
