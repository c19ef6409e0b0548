#pragma once

#include <optional>

// The preferred side of the anchor for a popup menu, with the raw values callers store.
enum class PopupMenuPriorityDirection : int { top = 0, bottom = 1, left = 2, right = 3 };

// The direction of a raw value; none outside 0 to 3.
inline std::optional<PopupMenuPriorityDirection> popupMenuPriorityDirection(int rawValue) {
  if (rawValue < 0 || rawValue > 3) return std::nullopt;
  return static_cast<PopupMenuPriorityDirection>(rawValue);
}
