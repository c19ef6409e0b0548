/*
 * Always answers true; no condition is checked.
 */
#include "Services/ConverterModuleServiceBase.h"

bool ConverterModuleServiceBase::isAvailable() {
  return true;
}
