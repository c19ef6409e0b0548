#pragma once

#include <QString>

// The count line under a record list (finished downloads, converted files), in the user's language.
namespace ListCount {

// "1 item", "0 items", "2 items": the tables give the word for one and for any other count, the same in a
// language without plurals.
QString itemsText(qsizetype count);

// The count of the rows shown, followed by what the list is doing meanwhile: state names the localised text
// of a load under way or failed, or is null. A load may wait long for a database another program holds,
// and may fail: the rows shown meanwhile, and after a failure, are the last good load's, and an empty list
// is not known to be empty, so that the state stands alone then.
QString text(qsizetype shown, const char* state);

}  // namespace ListCount
