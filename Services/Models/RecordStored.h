#pragma once

#include <QString>

// The notifications a record table posts once it has stored a record, on the thread that stored it, with no
// lock held: a list on screen reads its records again, so that it shows every record there is.
namespace RecordStored {

inline const QString downloaded = QStringLiteral("DownloadedInfoTable.recordStored");
inline const QString converted = QStringLiteral("ConvertedInfoTable.recordStored");

}  // namespace RecordStored
