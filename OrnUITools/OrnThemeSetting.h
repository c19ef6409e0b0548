/*
 * Names the three theme choices by the integers stored in user defaults, and converts such an
 * integer back, refusing any other value.
 */
#pragma once

#include <optional>

enum class OrnThemeSetting : int { Automatic = 0, Light = 1, Dark = 2 };

// None for any integer but 0, 1 and 2.
inline std::optional<OrnThemeSetting> ornThemeSetting(long long rawValue) {
  switch (rawValue) {
    case 0:
      return OrnThemeSetting::Automatic;
    case 1:
      return OrnThemeSetting::Light;
    case 2:
      return OrnThemeSetting::Dark;
    default:
      return std::nullopt;
  }
}
