// Every widget on one real X screen (xvfb), with a popup menu open over them, grabbed whole to a picture
// to look at: the menu and its knob, the series button at rest and hovered, a hover tile, the drop
// target, both progress bars in both stages, the tip dot, a cropped cover, list rows and a tinted spinner.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>
#include <cstdlib>

#include "Components/AnimateTipView.h"
#include "Components/AspectFillImageView.h"
#include "Components/BgHoverableView.h"
#include "Components/ClickAndDragDestinationView.h"
#include "Components/CustomHighlightRowView.h"
#include "Components/IndetermineLinearProgressBar.h"
#include "Components/KTButton.h"
#include "Components/LScroller.h"
#include "Components/LinearProgressBar.h"
#include "Components/PopupMenu.h"
#include "Components/PopupMenuWindow.h"
#include "Components/ViewHelpers.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "WidgetFixtures.h"
#include "support/Waits.h"

namespace {

// This program runs under xvfb-run to use the X display; without this the test main would choose the
// offscreen platform.
const bool kUseDisplay = [] {
  if (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  return true;
}();

class NoChoice : public PopupMenuDelegate {
 public:
  void popupMenuDidSelectedWithIndex(qint64, PopupMenu*) override {}
};

QLabel* caption(QWidget* parent, const QString& text, int x, int y) {
  auto* label = new QLabel(text, parent);
  setAttributedString(label, getColor("TextColor#3"), getFont("Font#12"));
  label->move(x, y);
  return label;
}

// A cover picture of three horizontal bands; a wide view shows only the middle one.
QPixmap bandedCover() {
  QPixmap cover(300, 300);
  QPainter painter(&cover);
  painter.fillRect(0, 0, 300, 75, QColor(200, 40, 40));
  painter.fillRect(0, 75, 300, 150, QColor(40, 90, 220));
  painter.fillRect(0, 225, 300, 75, QColor(40, 170, 60));
  painter.setPen(Qt::white);
  painter.setFont(getFont("Font#16"));
  painter.drawText(QRect(0, 75, 300, 150), Qt::AlignCenter, "COVER");
  return cover;
}

TEST(WidgetGallery, ShowsEveryWidgetWithAnOpenPopup) {
  ASSERT_TRUE(kUseDisplay);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");

  QWidget gallery;
  gallery.setWindowTitle("Widget gallery");
  gallery.setGeometry(0, 0, 1180, 700);
  setBackground(&gallery, getColor("BackgroundColor#3"));

  // Series buttons: at rest and hovered.
  caption(&gallery, "KTButton: normal, hovered", 20, 14);
  auto* normal = new KTButton("Convert", &gallery);
  normal->setGeometry(20, 40, 120, 34);
  normal->setup(5);
  auto* hovered = new KTButton("Convert", &gallery);
  hovered->setGeometry(160, 40, 120, 34);
  hovered->setup(5);
  hovered->updateBackground(true);
  hovered->backgroundAnimation()->setCurrentTime(300);

  // A hover tile, as the start screen shows two.
  caption(&gallery, "BgHoverableView", 300, 14);
  auto* tile = new BgHoverableView(&gallery);
  tile->setGeometry(300, 40, 160, 110);
  tile->setNormalStyle(getColor("MainViewButtonBackground"));
  tile->setHoverStyle(getColor("BackgroundColor#1"));
  tile->awakeFromNib();
  auto* tileTitle = new QLabel("Video Converter", tile);
  setAttributedString(tileTitle, getColor("TextColor#1"), getFont("Font#14"), 0, OrnTextAlignment::center);
  tileTitle->setGeometry(0, 70, 160, 24);

  // The popup menu's anchor.
  caption(&gallery, "PopupMenu", 20, 96);
  auto* anchor = new KTButton("Quality ▾", &gallery);
  anchor->setGeometry(20, 120, 200, 30);
  anchor->setup(5);

  // The drop target.
  caption(&gallery, "ClickAndDragDestinationView", 500, 14);
  auto* drop = new ClickAndDragDestinationView(&gallery);
  drop->setGeometry(500, 40, 420, 260);
  drop->configure("VideoConvertImage", "Add or drag files here", 5, QColor::fromRgbF(1, 1, 1, 0.7f),
                  QColor::fromRgbF(0, 0, 0, 0.2f));
  drop->awakeFromNib();

  // Two-stage bars: fetching, then the second stage over a finished first.
  caption(&gallery, "LinearProgressBar: first stage, second stage", 20, 330);
  auto* fetching = new LinearProgressBar(&gallery);
  fetching->setGeometry(20, 356, 300, 12);
  fetching->awakeFromNib();
  fetching->setProgress(0.6);
  fetching->progressBarAnimation()->setCurrentTime(250);
  auto* processing = new LinearProgressBar(&gallery);
  processing->setGeometry(20, 380, 300, 12);
  processing->awakeFromNib();
  processing->setProgress(1);
  processing->progressBarAnimation()->setCurrentTime(250);
  processing->setIsFirst(false);
  processing->setProgress(0.4);
  processing->secondProgressBarAnimation()->setCurrentTime(250);

  // The sliding bar at its two ends.
  caption(&gallery, "IndetermineLinearProgressBar: start, far end", 20, 410);
  IndetermineLinearProgressBar* sliding[2];
  for (int i = 0; i < 2; ++i) {
    sliding[i] = new IndetermineLinearProgressBar(&gallery);
    sliding[i]->setGeometry(20, 436 + i * 22, 300, 10);
    sliding[i]->awakeFromNib();
    sliding[i]->startAnimation();
    sliding[i]->animation(0)->pause();
    sliding[i]->animation(0)->setCurrentTime(i == 0 ? 0 : 1000);
  }

  // The tip dot, grown.
  caption(&gallery, "AnimateTipView", 360, 330);
  auto* tip = new AnimateTipView(&gallery);
  tip->setGeometry(360, 356, 24, 24);

  // A cover cropped to fill a wide view.
  caption(&gallery, "AspectFillImageView", 500, 330);
  auto* cover = new AspectFillImageView(&gallery);
  cover->setGeometry(500, 356, 200, 100);
  cover->setImage(bandedCover());

  // List rows over a filled list: one selected.
  caption(&gallery, "CustomHighlightRowView: row 2 selected", 740, 330);
  auto* list = new QWidget(&gallery);
  list->setGeometry(740, 356, 300, 120);
  setBackground(list, getColor("BackgroundColor#2"));
  for (int i = 0; i < 4; ++i) {
    auto* row = new CustomHighlightRowView(list);
    row->setGeometry(0, i * 30, 300, 30);
    row->setTableSelectColor(getColor("BackgroundColor#1"));
    row->setSelected(i == 1);
    auto* text = new QLabel(QStringLiteral("Row %1").arg(i + 1), row);
    setAttributedString(text, getColor("TextColor#1"), getFont("Font#12"));
    text->move(10, 7);
  }

  // A spinner tinted white on the feedback form's button colour.
  caption(&gallery, "tint: spinner before, after", 20, 500);
  auto* spinnerBackground = new QWidget(&gallery);
  spinnerBackground->setGeometry(20, 526, 100, 48);
  setBackground(spinnerBackground, getColor("KTButtonNormalColor"), 5);
  auto* plainSpinner = new SpinnerFixture(spinnerBackground);
  plainSpinner->move(10, 8);
  auto* tintedSpinner = new SpinnerFixture(spinnerBackground);
  tintedSpinner->move(58, 8);
  tint(tintedSpinner, Qt::white);

  gallery.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery, Waits::kBound));
  tip->startAnimation();
  tip->ovalLayer()->expandAnimation()->setCurrentTime(300);
  tip->wobbleTimer()->stop();

  NoChoice delegate;
  QPointer<PopupMenu> menu =
      PopupMenu::show(anchor, {"Original", "2160p 4K", "1440p", "1080p", "720p", "480p", "360p"},
                      QStringList{"AppIcon"}, &delegate, 200, [](PopupMenu* m) {
                        m->backColor = getColor("BackgroundColor#1");
                        m->textColor = Qt::white;
                        m->cornerRadius = 6;
                        m->fontSize = 12;
                        m->itemHeight = 30;
                        m->borderWidth = 0;
                        m->borderColor = Qt::transparent;
                      });
  ASSERT_TRUE(menu && menu->menuWindow());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu->menuWindow(), Waits::kBound));
  menu->appearAnimation()->setCurrentTime(250);
  menu->scrollView()->verticalScrollBar()->setValue(20);
  QTest::qWait(200);

  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QImage shot = screen->grabWindow(0).toImage();
  ASSERT_FALSE(shot.isNull());
  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../test-output";
  QDir().mkpath(folder);
  const QString file = QDir::cleanPath(folder + "/Components-widget-gallery.png");
  ASSERT_TRUE(shot.save(file));
  std::printf("widget gallery: %s\n", qPrintable(file));

  // What must hold on the picture itself (the gallery sits at the screen's top-left).
  const QPoint origin = gallery.mapToGlobal(QPoint(0, 0));
  const auto at = [&](int x, int y) { return shot.pixelColor(origin.x() + x, origin.y() + y).rgb(); };
  EXPECT_EQ(at(30, 45), getColor("KTButtonNormalColor").rgb());
  EXPECT_EQ(at(170, 45), getColor("KTButtonHoverColor").rgb());
  EXPECT_EQ(at(305, 140), getColor("MainViewButtonBackground").rgb());
  EXPECT_EQ(at(20 + 100, 356 + 6), getColor("TextColor#2").rgb());          // first stage
  EXPECT_EQ(at(20 + 60, 380 + 6), getColor("TextColor#4").rgb());           // second stage over the first
  EXPECT_EQ(at(20 + 250, 380 + 6), getColor("TextColor#2").rgb());          // the finished first below
  EXPECT_EQ(at(500 + 100, 356 + 10), QColor(40, 90, 220).rgb());            // only the cover's middle band
  EXPECT_EQ(at(740 + 250, 356 + 45), getColor("BackgroundColor#1").rgb());  // the selected row
  EXPECT_EQ(at(740 + 250, 356 + 75),
            getColor("BackgroundColor#2").rgb());               // an unselected row shows the list
  EXPECT_EQ(at(360 + 4, 356 + 20), QColor(255, 45, 85).rgb());  // the dot, bottom-left
  // The menu hangs below its anchor, in its own colour, with the knob drawn on it.
  const QPoint menuAt = menu->menuWindow()->geometry().topLeft();
  EXPECT_EQ(menuAt, anchor->mapToGlobal(QPoint(0, 30)));
  EXPECT_EQ(shot.pixelColor(menuAt + QPoint(180, 75)).rgb(), getColor("BackgroundColor#1").rgb());
  auto* scroller = qobject_cast<LScroller*>(menu->scrollView()->verticalScrollBar());
  ASSERT_NE(scroller, nullptr);
  const QRect knob = scroller->knobRect().translated(scroller->mapToGlobal(QPoint(0, 0)));
  EXPECT_NE(shot.pixelColor(knob.center()).rgb(), getColor("BackgroundColor#1").rgb());

  menu->menuWindow()->close();
}

}  // namespace
