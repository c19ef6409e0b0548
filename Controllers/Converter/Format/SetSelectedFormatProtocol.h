#pragma once

#include <QString>

#include "Controllers/Converter/Format/FormatDetail.h"

// Receives the format chosen in the format picker: caller is "all" for every job, or the row number in
// decimal for one job. Called on the main thread; the picker closes only after it returned, so everything
// the choice changes is done by then.
class SetSelectedFormatProtocol {
 public:
  virtual ~SetSelectedFormatProtocol() = default;
  // Whether a choice for caller would change anything now; when it would not, the picker stays open,
  // setSelectedFormat is not called, and the picker shows refusedFormatText.
  virtual bool canSelectFormat(const QString& caller) const {
    (void)caller;
    return true;
  }
  // Why a choice for caller is not taken now, in the user's language; empty when there is nothing to say.
  virtual QString refusedFormatText(const QString& caller) const {
    (void)caller;
    return {};
  }
  virtual void setSelectedFormat(const QString& caller, const FormatDetail& format) = 0;
};
