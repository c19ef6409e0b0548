#pragma once

#include <QUrl>

namespace URLFileSize {

// Size in bytes of the file at the location's path, 0 when it cannot be told. A file that cannot be read
// prints one "FileAttribute error: …" line on standard output (not the log), so a missing file and an empty
// one both give 0 but only the missing one leaves a trace.
quint64 fileSize(const QUrl& url);

}  // namespace URLFileSize
