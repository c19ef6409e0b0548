// The series buttons and the hover tile, with their colours from a small style list so that every
// shade of the cross-fade can be named.
#include <gtest/gtest.h>

#include <QTest>
#include <QVariantAnimation>

#include "Components/BgHoverableView.h"
#include "Components/KTButton.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/StyledText.h"
#include "StyleListFixture.h"
#include "WidgetFixtures.h"

namespace {

QString hex(const QColor& color) {
  return color.isValid() ? color.toRgb().name().toUpper() : QStringLiteral("invalid");
}

QString titleHex(const QAbstractButton* button) {
  const std::optional<StyledText> styled = StyledTextChannel::read(button);
  if (!styled || styled->runs.isEmpty()) return QStringLiteral("none");
  return hex(styled->runs.first().foreground.color());
}

class KTButtonTest : public ::testing::Test {
 protected:
  StyleListFixture styles{StyleListFixture::hexColor("KTButtonNormalColor", "204060") +
                          StyleListFixture::hexColor("KTButtonHoverColor", "E0C0A0")};
  KTButton button{"Convert"};

  void SetUp() override {
    button.resize(120, 32);
    button.setup(5);
  }

  // The shown background at time ms of the running cross-fade.
  QString backgroundAt(int ms) {
    button.backgroundAnimation()->setCurrentTime(ms);
    return hex(button.backgroundColor());
  }
};

TEST_F(KTButtonTest, SetupGivesTheRestingLook) {
  EXPECT_EQ(hex(button.backgroundColor()), "#204060");
  EXPECT_EQ(titleHex(&button), "#E0C0A0");
  EXPECT_FALSE(button.isHover());
  // The title keeps its text and is centred in the button's font.
  EXPECT_EQ(button.text(), "Convert");
  EXPECT_EQ(StyledTextChannel::titleAlignment(&button) & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

  // Painted from the current size: a button laid out after setup fills its whole rectangle.
  button.resize(200, 40);
  const QImage image = renderTree(&button);
  EXPECT_EQ(hex(image.pixelColor(195, 20)), "#204060");
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // the rounded corner
}

TEST_F(KTButtonTest, EnteringCrossFadesToTheHoverColour) {
  sendEnter(&button);
  EXPECT_TRUE(button.isHover());
  EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(titleHex(&button), "#204060");  // at once
  EXPECT_EQ(backgroundAt(0), "#204060");
  const QColor middle = (button.backgroundAnimation()->setCurrentTime(150), button.backgroundColor());
  EXPECT_NEAR(middle.red(), 0x80, 1);
  EXPECT_NEAR(middle.green(), 0x80, 1);
  EXPECT_NEAR(middle.blue(), 0x80, 1);
  EXPECT_EQ(backgroundAt(300), "#E0C0A0");
  // The finished fade holds its end colour.
  EXPECT_EQ(button.backgroundAnimation()->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(hex(button.backgroundColor()), "#E0C0A0");

  sendLeave(&button);
  EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(titleHex(&button), "#E0C0A0");
  EXPECT_EQ(backgroundAt(0), "#E0C0A0");
  EXPECT_EQ(backgroundAt(300), "#204060");
}

TEST_F(KTButtonTest, InactiveButtonRefusesTheHoverLookButStillFadesOnLeaving) {
  sendEnter(&button);
  backgroundAt(300);
  button.setStatus(false);
  // Writing status alone changes nothing on screen.
  EXPECT_EQ(hex(button.backgroundColor()), "#E0C0A0");

  sendLeave(&button);
  EXPECT_EQ(button.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(backgroundAt(0), "#E0C0A0");
  EXPECT_EQ(backgroundAt(300), "#204060");
  EXPECT_EQ(titleHex(&button), "#E0C0A0");

  sendEnter(&button);
  EXPECT_TRUE(button.isHover());
  EXPECT_EQ(button.cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_EQ(hex(button.backgroundColor()), "#204060");
  EXPECT_EQ(button.backgroundAnimation()->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(titleHex(&button), "#E0C0A0");
}

TEST_F(KTButtonTest, QuickChangesReplaceTheRunningFade) {
  sendEnter(&button);
  QVariantAnimation* fade = button.backgroundAnimation();
  fade->setCurrentTime(150);
  sendLeave(&button);
  sendEnter(&button);
  sendLeave(&button);
  // One fade, restarted from the hover colour each time, never two fighting over the background.
  EXPECT_EQ(button.findChildren<QVariantAnimation*>().size(), 1);
  EXPECT_EQ(button.backgroundAnimation(), fade);
  EXPECT_EQ(backgroundAt(300), "#204060");
}

TEST_F(KTButtonTest, TitlesSetByScreensSurviveHoverAndPainting) {
  button.setText("Cancel");
  setAttributedTitle(&button, QColor(0xE0, 0xC0, 0xA0), std::nullopt);
  sendEnter(&button);
  EXPECT_EQ(button.text(), "Cancel");
  EXPECT_EQ(titleHex(&button), "#204060");

  // Setting up again restores the resting look, dropping the running fade.
  button.setup(5);
  EXPECT_EQ(hex(button.backgroundColor()), "#204060");
  EXPECT_EQ(titleHex(&button), "#E0C0A0");
  EXPECT_EQ(button.text(), "Cancel");
}

TEST(BgHoverableView, SwitchesBackgroundOnHoverAndRunsTheClickActionPerPress) {
  BgHoverableView tile;
  tile.resize(160, 120);
  tile.setNormalStyle(QColor(10, 20, 30));
  tile.setHoverStyle(QColor(200, 100, 50));
  tile.awakeFromNib();
  ASSERT_TRUE(layer(&tile));
  EXPECT_EQ(layer(&tile)->cornerRadius(), 5);
  EXPECT_TRUE(layer(&tile)->masksToBounds());
  EXPECT_EQ(layer(&tile)->backgroundColor(), QColor(10, 20, 30));

  sendEnter(&tile);
  EXPECT_EQ(tile.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(layer(&tile)->backgroundColor(), QColor(200, 100, 50));
  sendLeave(&tile);
  EXPECT_EQ(tile.cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(layer(&tile)->backgroundColor(), QColor(10, 20, 30));

  // Without an action a press only resets the cursor.
  sendEnter(&tile);
  QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(tile.cursor().shape(), Qt::ArrowCursor);

  int clicks = 0;
  tile.setClickAction([&] { ++clicks; });
  QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(clicks, 1);
  QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(30, 30));
  QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(clicks, 2);
}

}  // namespace
