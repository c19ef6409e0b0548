#pragma once

#include <QString>

#include "Fetchora/Media/MediaProbeResult.h"

namespace Fetchora {

// Reads a media file (or an http/https link) with libavformat: in process, but for a local file whose index
// would weigh more than the program should hold for it (ProbeChild.h), which the same code reads in a helper
// process. Safe to call from any thread; it blocks the caller for as long as the file takes to read, so the
// application calls it off the main thread.
class MediaProbe {
 public:
  struct Options {
    bool thumbnail = false;
    double pictureSeconds =
        4;              // where the thumbnail is taken; files not longer than this give their first frame
    int timeoutMs = 0;  // 0: none for files, 15 s for links
    // Nothing is decoded when the container's header tells all a probe gives (each stream's codec, the
    // picture's size, the sound's rate and channels, the length), as a file just written by ffmpeg into
    // MP4 or Matroska does; other files are read on as usual. Bit rates may then be missing.
    bool fromHeader = false;
  };

  // location: a local path, or an http:// or https:// link.
  static MediaProbeResult probe(const QString& location, const Options& options);
  static MediaProbeResult probe(const QString& location) { return probe(location, Options{}); }
  // The probe in this process, whatever the file: what the helper process runs.
  static MediaProbeResult probeHere(const QString& location, const Options& options);
  // A probe that decodes nothing where the header tells all (Options::fromHeader): for files a tool has
  // just written, whose header is whole. Reading on into a 30 MB stream to learn what its header says
  // costs tens of milliseconds that the user waits for between the download and the merge.
  static MediaProbeResult header(const QString& location) {
    Options options;
    options.fromHeader = true;
    return probe(location, options);
  }

  // "HH:MM:SS" of the seconds rounded to the nearest second; "N/A" for anything not positive and finite.
  static QString durationText(double seconds);

  // Seconds of a "[HH:]MM:SS[.frac]" time text; -1 when it is not one.
  static double secondsOfTime(const QString& text);
};

}  // namespace Fetchora
