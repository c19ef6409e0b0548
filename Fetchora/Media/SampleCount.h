#pragma once

#include <QString>
#include <QtGlobal>

namespace Fetchora {

// How many samples (frames of picture or sound) an MP4, M4A, MOV or fragmented MP4 file lists in its boxes,
// and one more for each fragment, read from the box headers alone: each track's sample-size table and each
// fragment's runs. Counting stops once the count passes `enough`, so that a file of a hundred thousand
// fragments costs no more than it must. 0 for a file of any other kind, or one that cannot be read.
//
// libavformat's MP4 reader keeps an entry of some tens of bytes for every sample it is told of when it opens
// such a file, and about as much for every fragment: the count says what opening it will cost before it is
// opened. Other kinds of file keep far fewer entries (Matroska one a cue point, MPEG-TS and MP3 none).
qint64 listedSamples(const QString& path, qint64 enough);

}  // namespace Fetchora
