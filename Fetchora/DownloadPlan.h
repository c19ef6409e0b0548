#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace Fetchora {

// How the chosen streams of one task are fetched: one downloader process per stream, all started at once,
// so that the audio does not wait for the video; fragments of a fragmented stream (DASH, HLS) a few at a
// time. A task never holds more than kConnections connections to the site, about what a browser opens.
//
// The downloader's fixups (rewriting a DASH m4a, MPEG-TS in an MP4, duplicate moov boxes) are full remuxes;
// they are skipped when the caller's own ffmpeg pass rewrites the streams anyway and does what they do for
// correctness. Fixups that pass does not do (an aspect ratio to set, timestamps of a web socket stream)
// keep the downloader's default.
struct DownloadPlan {
  static constexpr int kConnections = 4;

  struct Process {
    QString formatId;       // empty: the downloader chooses (no "-f")
    QStringList arguments;  // what this process adds to the task's common arguments
  };
  std::vector<Process> processes;

  // What the analysed description says of each requested format decides the plan; a format it does not
  // list is fetched on one connection with the downloader's fixups. subtitleArguments go to the first
  // process only. streamsRewritten: the caller rewrites every fetched stream with its own ffmpeg pass.
  static DownloadPlan make(const QJsonObject& analysed, const QStringList& requestedIds,
                           const QStringList& subtitleArguments, bool streamsRewritten);
  // The same from the analysed description as stored on disk; an unreadable one gives the safe plan.
  static DownloadPlan make(const QByteArray& analysedJson, const QStringList& requestedIds,
                           const QStringList& subtitleArguments, bool streamsRewritten);
};

}  // namespace Fetchora
