#pragma once

// What a merge needs of the sheet that shows it: the converter's merge sheet implements it.
class MergeSheetProtocol {
 public:
  virtual ~MergeSheetProtocol() = default;
  // true: the cancel button reads "Cancel" and is enabled; false: it reads "Canceling" and is disabled.
  virtual void setCancelEnabled(bool enabled) = 0;
  // Closes the sheet (its converting screen takes it down).
  virtual void dismiss() = 0;
};
