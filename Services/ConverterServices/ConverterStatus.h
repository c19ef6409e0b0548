#pragma once

#include <optional>

// Where a conversion job stands. At most one job of the converting list is `converting`.
enum class ConverterStatus : int {
  prepare = 0,  // added and not started, or stopped by the user or an interruption
  converting = 1,
  converted = 2,  // finished and recorded
  fail = 3,       // finished without a usable output
  wating = 4,     // asked to start while another job converted; waits for its turn
};

// None for a raw value that is no status.
inline std::optional<ConverterStatus> converterStatusFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue > 4) {
    return std::nullopt;
  }
  return static_cast<ConverterStatus>(rawValue);
}
