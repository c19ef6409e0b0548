#pragma once

// Re-applies a screen's texts after a language change.
class OrnSwitchLanguageDelegate {
 public:
  virtual ~OrnSwitchLanguageDelegate() = default;
  virtual void updateView() = 0;
};
