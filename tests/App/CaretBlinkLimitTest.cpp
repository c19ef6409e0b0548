#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "App/CaretBlinkLimit.h"
#include "support/EventCounter.h"

namespace {

constexpr int kWait = 30000;

// A field with the caret in it: it blinks while the user is at work, then stays still and repaints nothing
// (an idle window wakes for nothing) until the next key, which brings the blinking back.
TEST(CaretBlinkLimit, TheCaretStopsBlinkingOnceIdleAndBlinksAgainOnInput) {
  const int platformFlash = QApplication::cursorFlashTime();
  ASSERT_GT(platformFlash, 0) << "a platform whose caret does not blink proves nothing";
  QLineEdit field;
  field.show();
  field.activateWindow();
  field.setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
  EventCounter paints(QEvent::Paint);
  field.installEventFilter(&paints);
  {
    CaretBlinkLimit limit(nullptr, 300);
    ASSERT_TRUE(QTest::qWaitFor([&] { return limit.isBlinkStopped(); }, kWait));
    EXPECT_EQ(QApplication::cursorFlashTime(), 0);
    QTest::qWait(500);  // a paint already asked for
    paints.count = 0;
    QTest::qWait(2 * platformFlash);
    EXPECT_EQ(paints.count, 0) << "the caret still blinks";

    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_FALSE(limit.isBlinkStopped());
    EXPECT_EQ(QApplication::cursorFlashTime(), platformFlash);
    paints.count = 0;
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count >= 2; }, kWait)) << "the caret blinks again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return limit.isBlinkStopped(); }, kWait)) << "and stops again";
  }
  EXPECT_EQ(QApplication::cursorFlashTime(), platformFlash) << "the platform's blinking, back with the end";
}

}  // namespace
