#pragma once

#include <QtGlobal>

#include "Services/Support/LocalizedText.h"

// What the screen says while a server has not answered yet, wherever the user waits for one (a download's
// row, the analyse bar): "Connecting…" at first, then, once that is longer than any server takes to begin,
// that the server has not answered, and how long it has been.
namespace ServerWaitText {

LocalizedText of(qint64 waitedSeconds);

}  // namespace ServerWaitText
