// The application's style reads the menu bar's overflow pictures only when they are drawn: they must still
// be the platform style's own pictures, and a menu bar too narrow for its menus must still show them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "App/ApplicationStyle.h"
#include "support/Waits.h"

namespace {

QImage drawn(const QIcon& icon, QIcon::Mode mode) {
  return icon.pixmap(QSize(16, 16), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

TEST(ApplicationStyle, OverflowPicturesAreThePlatformStylesOwnWhenDrawn) {
  ApplicationStyle style;
  std::unique_ptr<QStyle> platform(QStyleFactory::create(style.baseStyle()->name()));
  ASSERT_TRUE(platform);
  for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton,
                           QStyle::SP_ToolBarVerticalExtensionButton, QStyle::SP_DialogOkButton}) {
    SCOPED_TRACE(int(which));
    const QIcon ours = style.standardIcon(which);
    const QIcon theirs = platform->standardIcon(which);
    EXPECT_EQ(ours.isNull(), theirs.isNull());
    EXPECT_EQ(ours.actualSize(QSize(16, 16)), theirs.actualSize(QSize(16, 16)));
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
      EXPECT_EQ(drawn(ours, mode), drawn(theirs, mode));
    }
    // A copy (what a button keeps) draws the same.
    const QIcon copy = ours;
    EXPECT_EQ(drawn(copy, QIcon::Normal), drawn(theirs, QIcon::Normal));
  }
}

TEST(ApplicationStyle, ANarrowMenuBarShowsItsOverflowButtonWithItsPicture) {
  QStyle* previous = QApplication::style();
  const QString previousName = previous ? previous->name() : QString();
  QApplication::setStyle(new ApplicationStyle);
  {
    QMainWindow window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    QMenuBar* bar = window.menuBar();
    bar->setNativeMenuBar(false);
    for (int i = 0; i < 12; ++i) bar->addMenu(QStringLiteral("A rather long menu title %1").arg(i));
    window.resize(200, 120);
    window.show();
    QToolButton* overflow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          for (QToolButton* button : bar->findChildren<QToolButton*>()) {
            if (button->isVisible()) overflow = button;
          }
          return overflow != nullptr;
        },
        Waits::kBound));
    EXPECT_FALSE(overflow->icon().isNull());
    EXPECT_FALSE(overflow->icon().pixmap(QSize(16, 16)).isNull());
  }
  QApplication::setStyle(previousName);
}
