#pragma once

#include <QString>

// The quality texts that the downloader's sheets and rows show. A task and its record keep a quality as it
// was written ("1080p HD", "128kbps", "Unknown" for a stream whose page named no height, "0kbps" for one that
// named no bit rate); what the user reads never gives a figure nobody knows. Main thread only (the words
// follow the interface language).
namespace QualityText {

// The localised word for a quality nobody gave.
QString unknown();
// A stored quality as shown: the text itself when it starts with a positive number, else unknown(); an
// empty text (no such stream) stays empty.
QString shown(const QString& stored);

}  // namespace QualityText
