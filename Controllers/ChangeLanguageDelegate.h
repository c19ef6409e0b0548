#pragma once

// A screen that re-applies its texts when the interface language changes.
class ChangeLanguageDelegate {
 public:
  virtual ~ChangeLanguageDelegate() = default;
  virtual void languageDidChange() = 0;
};
