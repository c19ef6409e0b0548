#include "Services/AddToConvertServiceConfigure.h"

AddToConvertServiceConfigure& AddToConvertServiceConfigure::shared() {
  static AddToConvertServiceConfigure instance;
  return instance;
}
