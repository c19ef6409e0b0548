// A text kept to be said again in another language: its words follow the language in force each time they
// are asked for, values and all, and what a value holds is shown as it is, never filled in again.
#include <gtest/gtest.h>

#include "Services/Support/LocalizedText.h"
#include "Services/Support/SwitchLanguageUtil.h"

TEST(LocalizedText, SaysItsWordsInTheLanguageInForceWithItsValuesAsTheyAre) {
  using T = LocalizedText;
  struct Case {
    const char* what;
    LocalizedText text;
    QString en;
    QString ja;
  };
  const Case cases[] = {
      {"a key with a value", T::localized("size_estimate_label", {T::asWritten("13.00 MB")}),
       "about 13.00 MB", "約 13.00 MB"},
      {"a key inside a text as written",
       T::asWritten("Downloading: %1 - %2",
                    {T::localized("size_estimate_label", {T::asWritten("2 MB")}), T::asWritten("1MB/s")}),
       "Downloading: about 2 MB - 1MB/s", "Downloading: 約 2 MB - 1MB/s"},
      {"a value that holds markers of its own",
       T::asWritten("%1 / %2", {T::asWritten("%2%1"), T::asWritten("x")}), "%2%1 / x", "%2%1 / x"},
      {"a marker without a value", T::asWritten("%1 and %2 at 100%", {T::asWritten("a")}), "a and %2 at 100%",
       "a and %2 at 100%"},
      {"a key with no value", T::localized("record_not_saved_label"), "Saved, not added to history",
       "保存済み・履歴には未追加"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SwitchLanguageUtil::setLanguage("en");
    EXPECT_EQ(c.text.text(), c.en);
    SwitchLanguageUtil::setLanguage("ja");
    EXPECT_EQ(c.text.text(), c.ja);
  }
  SwitchLanguageUtil::setLanguage("en");
  EXPECT_TRUE(T().isEmpty());
  EXPECT_EQ(T::localized("a"), T::localized("a"));
  EXPECT_NE(T::localized("a"), T::asWritten("a"));
}
