#pragma once

#include <QString>

// One entry of the format catalogue as the picker's category list shows it.
struct FormatCategory {
  qint64 id = 0;   // the entry's "finder"
  QString title;   // entry name, e.g. "MP4"; the categoryName of each of its formats and its icon's name
  QString suffix;  // file suffix with its dot, given to each of its formats
};
