#pragma once

// Re-applies a screen's colours, fonts and texts after a theme change.
class OrnSwitchThemeDelegate {
 public:
  virtual ~OrnSwitchThemeDelegate() = default;
  virtual void updateView() = 0;
};
