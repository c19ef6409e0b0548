#pragma once

// Whether the downloader screens lead to the converter at all. Sibling products of the series that ship
// without a converter would answer false; this application always has one.
class ConverterModuleServiceBase {
 public:
  static bool isAvailable();
};
