#pragma once

#include <QString>

#include "OrnUITools/OrnThemeSetting.h"

// The user's theme choice (automatic, light or dark) as an integer in user defaults, and the notification
// "OrnSwitchThemeNotification" on a change. Static members only.
class OrnSwitchThemeHelper {
 public:
  struct CurrentTheme {
    long long value;
    OrnThemeSetting theme;
  };

  OrnSwitchThemeHelper() = default;

  // "<Host Bundle Identifier>.UserDefaults" when the Info.plist has that text, else
  // "OrnSwitchThemeHelperIdentifier". Worked out at each use.
  static QString identifier();
  // "<suite>.SwitchThemeService", worked out once at first use; a client may assign another.
  static QString userThemeKey();
  static void setUserThemeKey(const QString& key);

  // Writes the stored integer (0 when none) back, so the key exists from the first start on.
  static void initUserTheme();
  // The stored integer (0 when none) and its setting (Light for an integer outside 0..2).
  static CurrentTheme getCurrentTheme();
  // Stores value unless it equals the stored integer.
  static void setUserTheme(long long value);
  // Stores theme and posts "OrnSwitchThemeNotification" (sender: notificationSender()), also when unchanged.
  static void changeTheme(long long theme);

  static const void* notificationSender();

  // For tests: forgets the once-made key.
  static void resetForTesting();
};
