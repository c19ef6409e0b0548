#pragma once

#include <QString>

namespace Fetchora::TemporaryOutput {

// Gives a finished temporary file its final name, never replacing a file that has taken the name meanwhile.
// Empty on success, else why it failed (the temporary file is then left where it is).
QString rename(const QString& from, const QString& to);

}  // namespace Fetchora::TemporaryOutput
