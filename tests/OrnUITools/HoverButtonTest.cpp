// Hover callbacks, the layer a loaded button takes over, its layer animation and its title alignment.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QPointer>
#include <QTest>
#include <QVariantAnimation>

#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "RenderWidget.h"
#include "support/Waits.h"

namespace {

// Sends the events straight to the widget, without real pointer motion, so hover callbacks fire
// synchronously and in a fixed order.
void enter(QWidget* w) {
  QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(w, &event);
}

void leave(QWidget* w) {
  QEvent event(QEvent::Leave);
  QApplication::sendEvent(w, &event);
}

TEST(HoverButton, CallsTheNewestCallbackOncePerInstalledArea) {
  struct Case {
    const char* name;
    std::function<void(HoverButton&, QStringList&)> setup;
    QStringList want;
  };
  // Each add installs another area, yet every area calls the newest callback, so two areas give
  // "in", "in", "out", "out" and the old strings never appear. Remove drops only the last area
  // added.
  const Case cases[] = {
      {"nothing installed", [](HoverButton&, QStringList&) {}, {}},
      {"one area",
       [](HoverButton& b, QStringList& calls) {
         b.addHoverGestureRecognizer([&calls](bool in) { calls << (in ? "in" : "out"); });
       },
       {"in", "out"}},
      {"removed",
       [](HoverButton& b, QStringList& calls) {
         b.addHoverGestureRecognizer([&calls](bool in) { calls << (in ? "in" : "out"); });
         b.removeHoverGestureRecognizer();
       },
       {}},
      {"two areas",
       [](HoverButton& b, QStringList& calls) {
         b.addHoverGestureRecognizer([&calls](bool in) { calls << (in ? "old in" : "old out"); });
         b.addHoverGestureRecognizer([&calls](bool in) { calls << (in ? "in" : "out"); });
       },
       {"in", "in", "out", "out"}},
      {"two areas, then removed, then one more",
       [](HoverButton& b, QStringList& calls) {
         b.addHoverGestureRecognizer([&calls](bool in) { calls << (in ? "old" : "old"); });
         b.addHoverGestureRecognizer([&calls](bool in) { calls << (in ? "old" : "old"); });
         b.removeHoverGestureRecognizer();  // drops the last area only
         b.addHoverGestureRecognizer([&calls](bool in) { calls << (in ? "in" : "out"); });
       },
       {"in", "in", "out", "out"}},
  };
  for (const Case& c : cases) {
    HoverButton button;
    QStringList calls;
    c.setup(button, calls);
    enter(&button);
    leave(&button);
    EXPECT_EQ(calls, c.want) << c.name;
  }

  // Removing when nothing was added leaves no hover area and no tracking areas.
  HoverButton untouched;
  untouched.removeHoverGestureRecognizer();
  EXPECT_FALSE(untouched.hoverTrackingArea());
  EXPECT_TRUE(untouched.trackingAreas().isEmpty());
}

TEST(HoverButton, LoadingHandsTheLayerToTheShapeLayer) {
  HoverButton button;
  button.resize(60, 24);
  setBackground(&button, QColor(Qt::red), 5);
  // The frame is read before awakeFromNib so the check below shows that the shape layer keeps the
  // button's geometry.
  const QRectF frame = layer(&button)->frame();
  // Replaces the button's layer with its shape layer, copying the background colour, corner radius
  // and masking.
  button.awakeFromNib();

  const std::shared_ptr<Layer> taken = layer(&button);
  ASSERT_EQ(taken, std::static_pointer_cast<Layer>(button.animateLayer()));
  EXPECT_TRUE(taken->isShapeLayer());
  EXPECT_EQ(taken->backgroundColor(), QColor(Qt::red));
  EXPECT_EQ(taken->cornerRadius(), 5);
  EXPECT_TRUE(taken->masksToBounds());
  EXPECT_EQ(taken->frame(), frame);

  // A later background changes only the shape's fill; the copied background stays what is seen.
  setBackground(&button, QColor(Qt::blue), 0);
  EXPECT_EQ(button.animateLayer()->fillColor(), QColor(Qt::blue));
  EXPECT_EQ(taken->backgroundColor(), QColor(Qt::red));

  // Without awakeFromNib the shape layer is never installed, so the button's layer stays a
  // different object.
  HoverButton inCode;
  setBackground(&inCode, QColor(Qt::red), 5);
  EXPECT_NE(layer(&inCode), std::static_pointer_cast<Layer>(inCode.animateLayer()));
}

TEST(HoverButton, LayerAnimationKeepsItsEndValueAndIsReplacedAtOnce) {
  HoverButton button;
  button.awakeFromNib();
  // Animates opacity from 1 to 0.5 with the default timing, checked below as 240 ms with a linear
  // curve.
  button.addAnimationForLayer("opacity", 1, 0.5);
  QPointer<QVariantAnimation> first = button.animateLayer()->animation("AnimateLayerAnimation");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->duration(), 240);
  EXPECT_EQ(first->easingCurve().type(), QEasingCurve::Linear);
  EXPECT_TRUE(QTest::qWaitFor([&] { return first->state() == QAbstractAnimation::Stopped; }, Waits::kBound));
  // After the animation stops, its end value stays the presented one.
  EXPECT_DOUBLE_EQ(button.animateLayer()->presentationValue("opacity").toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(button.animateLayer()->opacity(), 1.0);  // the model value is left alone

  // The new animation replaces the first at once and starts near its from value of 0.2.
  button.addAnimationForLayer("opacity", 0.2, 1.0, 10);
  EXPECT_TRUE(first.isNull());  // the earlier animation is gone at once
  EXPECT_NEAR(button.animateLayer()->presentationValue("opacity").toDouble(), 0.2, 0.05);
}

TEST(HoverButton, PaintsAStyledTitleWithItsAlignment) {
  HoverButton button("\u2588\u2588\u2588");
  // Flat, so no button frame is drawn that could add to the pixel counts.
  button.setFlat(true);
  button.resize(200, 30);
  for (OrnTextAlignment alignment : {OrnTextAlignment::left, OrnTextAlignment::right}) {
    setAttributedTitle(&button, QColor(230, 20, 20), std::nullopt, alignment);
    const QImage image = renderWidget(&button);
    // Counts reddish pixels in each half of the 200-pixel-wide button. A left-aligned title must
    // leave the right half with none, and a right-aligned title the left half.
    const int left = countPixels(image, isReddish, QRect(0, 0, 100, 30));
    const int right = countPixels(image, isReddish, QRect(100, 0, 100, 30));
    if (alignment == OrnTextAlignment::left) {
      EXPECT_GT(left, 20);
      EXPECT_EQ(right, 0);
    } else {
      EXPECT_EQ(left, 0);
      EXPECT_GT(right, 20);
    }
  }
}

}  // namespace
