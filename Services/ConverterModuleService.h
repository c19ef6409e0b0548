#pragma once

#include <QString>

#include "Services/ConverterModuleServiceBase.h"

class ConverterModuleService : public ConverterModuleServiceBase {
 public:
  // Hands a downloaded file to the converter (AddToConvertServiceConfigure::toHandleURLs) when it still
  // exists; a missing file is not handed over. Main thread.
  static void add(const QString& path);
};
