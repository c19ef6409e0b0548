// Renders a sample of the toolkit's look on a real X display (xvfb) and saves it as a picture to look at:
// the style list's fonts and text colours on its backgrounds, Japanese text, rounded corners, a gradient,
// a line view and a three-button alert.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/LineView.h"
#include "OrnUITools/OrnUITool.h"
#include "OrnUITools/UIInfo.h"
#include "support/Waits.h"

namespace {

// This program runs under xvfb-run to use the X display; without this the test main would choose the
// offscreen platform.
const bool kUseDisplay = [] {
  if (std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
  return true;
}();

QLabel* styledLabel(QWidget* parent, const QString& text, const char* color, const char* font) {
  auto* label = new QLabel(text, parent);
  setAttributedString(label, getColor(color), getFont(font));
  return label;
}

QWidget* backgroundPanel(QWidget* parent, const char* background) {
  auto* panel = new QWidget(parent);
  panel->setFixedSize(200, 190);
  OrnUITool::setBackground(panel, UIKey(background), 10);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(12, 8, 12, 8);
  column->addWidget(styledLabel(panel, background, "TextColor#3", "Font#12"));
  column->addWidget(styledLabel(panel, "Font#16 TextColor#1", "TextColor#1", "Font#16"));
  column->addWidget(styledLabel(panel, "Font#14 TextColor#2", "TextColor#2", "Font#14"));
  column->addWidget(styledLabel(panel, "Font#12 TextColor#4", "TextColor#4", "Font#12"));
  column->addWidget(styledLabel(panel, "Font#14 MainViewText", "MainViewTextColor", "Font#14"));
  column->addWidget(styledLabel(panel, QStringLiteral("変換が完了しました"), "TextColor#1", "Font#14"));
  return panel;
}

TEST(StyleSample, RendersTheToolkitsLook) {
  ASSERT_TRUE(kUseDisplay);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");

  QWidget sample;
  sample.setWindowTitle("Style sample");
  sample.setFixedSize(880, 420);
  setBackground(&sample, getColor("BackgroundColor#4"));

  const char* backgrounds[] = {"BackgroundColor#1", "BackgroundColor#2", "BackgroundColor#3",
                               "BackgroundColor#4"};
  for (int i = 0; i < 4; ++i) {
    backgroundPanel(&sample, backgrounds[i])->move(16 + i * 214, 16);
  }

  auto* line = new LineView(&sample);
  line->setGeometry(16, 220, 848, 2);
  line->settingUI();

  // Only the top-left corner rounded, as the shell's title areas are.
  auto* corner = new QWidget(&sample);
  corner->setGeometry(16, 240, 200, 80);
  OrnUITool::setCornerRadius(corner, 24, 0, 0, 0);
  OrnUITool::setBackground(corner, UIKey("MainViewButtonBackground"), 0);
  styledLabel(corner, "top-left rounded", "TextColor#1", "Font#12")->move(40, 30);

  // The default gradient direction puts the first colour at the bottom.
  auto* gradient = new QWidget(&sample);
  gradient->setGeometry(230, 240, 200, 80);
  setWantsLayer(gradient)->addSublayer(
      OrnUITool::getGradientLayer(QRectF(0, 0, 200, 80), {QColor(200, 40, 40), QColor(40, 80, 220)}));
  styledLabel(gradient, "red at the bottom", "MainViewTextColor", "Font#12")->move(40, 30);

  auto* shell = new QWidget(&sample);
  shell->setGeometry(444, 240, 200, 80);
  setWantsLayer(shell)->addSublayer(OrnUITool::getGradientLayer(
      QRectF(0, 0, 200, 80), UIInfo::defaultInfo().nsGradientColors("MainViewBackgroundGradientColors#1"),
      std::nullopt, {0, 1}, {0, 0}));
  setBorder(shell, 1, getColor("LineViewColor"), 6);
  styledLabel(shell, "shell gradient", "TextColor#3", "Font#12")->move(40, 30);

  auto* button = new HoverButton("Convert", &sample);
  button->setFlat(true);
  button->setGeometry(660, 260, 120, 36);
  setBackground(button, getColor("KTButtonNormalColor"), 5);
  setAttributedTitle(button, getColor("KTButtonHoverColor"), getFont("Font#14"));

  auto* gradientText = new QLabel(&sample);
  gradientText->setGeometry(16, 340, 260, 40);
  OrnUITool::setLinearGradientTextAttribute(gradientText, "Gradient text ▸ グラデーション", "Font#16",
                                            OrnTextAlignment::left, "MainViewBackgroundGradientColors#2");
  setLinearGradientAttributedString(gradientText, getFont("Font#16"), OrnTextAlignment::left,
                                    {getColor("TextColor#2"), getColor("TextColor#4")});

  sample.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sample, Waits::kBound));
  const QImage page = sample.grab().toImage();

  // The three-button alert, grabbed while it is up.
  QImage alert;
  QMap<QString, int> lefts;
  QTimer timer;
  timer.setInterval(10);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    timer.stop();
    QTest::qWait(100);
    for (QAbstractButton* b : box->buttons()) lefts.insert(b->text(), b->mapTo(box, QPoint(0, 0)).x());
    alert = box->grab().toImage();
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == "Quit") b->click();
    }
  });
  timer.start();
  const int answer = OrnUITool::threeButtonAlert("Quit Quillon?", "Downloads are still running.", "Quit",
                                                 "Back to downloads", "Cancel");
  EXPECT_EQ(answer, 1000);
  ASSERT_FALSE(alert.isNull());

  QImage picture(std::max(page.width(), alert.width() + 16), page.height() + alert.height() + 16,
                 QImage::Format_ARGB32);
  picture.fill(QColor(90, 90, 90));
  QPainter painter(&picture);
  painter.drawImage(0, 0, page);
  painter.drawImage(16, page.height() + 8, alert);
  painter.end();

  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../test-output";
  QDir().mkpath(folder);
  const QString file = folder + "/OrnUITools-style-sample.png";
  ASSERT_TRUE(picture.save(file));
  std::printf("style sample: %s\n", qPrintable(QDir::cleanPath(file)));

  // What must hold on the picture itself.
  const qreal ratio = page.devicePixelRatio();
  const auto at = [&](int x, int y) { return page.pixelColor(int(x * ratio), int(y * ratio)); };
  EXPECT_EQ(at(20 + 100, 200), getColor("BackgroundColor#1"));
  EXPECT_EQ(at(17, 241), getColor("BackgroundColor#4"));  // outside the rounded corner
  EXPECT_EQ(at(214, 318), getColor("MainViewButtonBackground"));
  EXPECT_GT(at(240, 318).red(), at(240, 318).blue());  // gradient: red at the bottom
  EXPECT_GT(at(240, 242).blue(), at(240, 242).red());
  // The first button given lies rightmost, the others to its left in order.
  ASSERT_EQ(lefts.size(), 3);
  EXPECT_GT(lefts.value("Quit"), lefts.value("Back to downloads"));
  EXPECT_GT(lefts.value("Back to downloads"), lefts.value("Cancel"));
}

}  // namespace
