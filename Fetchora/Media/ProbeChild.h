#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Media/MediaProbeResult.h"

namespace Fetchora {

// The probe of a file in a process of its own: the helper program "fetchora-probe" (beside Fetchora's
// modules) runs MediaProbe's own code on the file and writes what it read to its standard output as one JSON
// object, which is checked field by field here.
//
// Why a process: libavformat's MP4 reader keeps an entry of some tens of bytes for every sample a file
// lists, all of it while the file is open. A recording of a day or two lists tens of millions of sound
// frames, and a probe of it in the program would hold hundreds of megabytes at once, many times what the
// download's own work costs; in a helper they are the helper's, and go with it. Ordinary files are still
// probed in the program: a process start would cost them more than their index does.
namespace ProbeChild {

// Samples and fragments listed beyond which a file is probed in the helper (see SampleCount.h). Measured, a
// probe holds some 50 bytes a sample while the file is open (77 MB for a sound of 1.55 million frames) and
// about 100 a fragment, and the helper's start costs 0.15 to 0.25 s on a busy machine. Up to this count (an
// hour of a 30-frame picture with its sound) the index weighs at most some 12 MB, gone once the probe ends,
// and the start would cost the download more than its index; beyond it a file weighs more the longer it
// is, while the start stays small beside the time such a file takes to fetch.
inline constexpr qint64 kMostSamplesInProcess = 250000;

// Whether a local file is probed in the helper rather than in the program.
bool wanted(const QString& path);

// The helper beside Fetchora's modules; empty when it is not there or cannot be run.
QString program();

// The helper's arguments for a probe of path: the options first, the path as one argument after "--".
QStringList arguments(const QString& path, const MediaProbe::Options& options);
// The options and path of such arguments; none when they are not such arguments.
std::optional<std::pair<QString, MediaProbe::Options>> parse(const QStringList& arguments);

// The helper's answer, and back. A result read back is the one written, or none when any field is missing,
// of the wrong kind or out of its range.
QByteArray encode(const MediaProbeResult& result);
std::optional<MediaProbeResult> decode(const QByteArray& answer, QString* why = nullptr);

// The probe of path in the helper, waited for on the calling thread (never the main thread, as for any
// probe). A helper that is missing, ends by a signal or with an error, answers what cannot be read, or runs
// past `bound` (stopped then, with the escalation of every child) gives a result that is neither ok nor
// notMedia: the file could not be probed, which says nothing of what it holds.
MediaProbeResult probe(const QString& path, const MediaProbe::Options& options,
                       const QString& helper = program(),
                       std::chrono::milliseconds bound = std::chrono::minutes(5));

}  // namespace ProbeChild

}  // namespace Fetchora
