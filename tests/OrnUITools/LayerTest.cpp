// View styling, layers and the small conveniences on Qt types, checked on offscreen pixels.
#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <vector>

#include "OrnUITools/AnimationContext.h"
#include "OrnUITools/Extensions/ArrayExtensions.h"
#include "OrnUITools/Extensions/BezierPathExtensions.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/OrnUITool.h"
#include "OrnUITools/ShapeLayer.h"
#include "RenderWidget.h"
#include "support/Waits.h"

namespace {

bool isOrange(const QColor& c) {
  return c.alpha() == 255 && c.red() == 255 && c.green() > 130 && c.green() < 165 && c.blue() < 20;
}
bool isRed(const QColor& c) {
  return c.alpha() == 255 && c.red() == 255 && c.green() == 0 && c.blue() == 0;
}
bool isClear(const QColor& c) {
  return c.alpha() == 0;
}

// Only the top-left corner gets radius 10, so pixel (1, 1) falls in its cut-away curve and is
// clear. Pixels two away from each other corner stay inside the outline and show the default
// orange fill.
TEST(Layer, PerCornerRoundingRoundsOnlyTheTopLeftAndStaysOrangeUntilABackground) {
  QWidget view;
  view.resize(40, 40);
  OrnUITool::setCornerRadius(&view, 10, 0, 0, 0);

  QImage image = renderWidget(&view);
  EXPECT_TRUE(isClear(image.pixelColor(1, 1)));
  EXPECT_TRUE(isOrange(image.pixelColor(38, 1)));
  EXPECT_TRUE(isOrange(image.pixelColor(1, 38)));
  EXPECT_TRUE(isOrange(image.pixelColor(38, 38)));

  // The radius of 15 passed here does not reach the shape. Pixel (1, 1) stays clear while the
  // other three corners turn red, so the per-corner outline set before still decides the shape and
  // only its fill colour changes.
  setBackground(&view, QColor(Qt::red), 15);
  image = renderWidget(&view);
  EXPECT_TRUE(isClear(image.pixelColor(1, 1)));
  EXPECT_TRUE(isRed(image.pixelColor(38, 1)));
  EXPECT_TRUE(isRed(image.pixelColor(1, 38)));
  EXPECT_TRUE(isRed(image.pixelColor(38, 38)));
  // On a shape layer only the fill changed: no radius, no clipping, no layer background.
  const std::shared_ptr<Layer> shape = layer(&view);
  ASSERT_TRUE(shape && shape->isShapeLayer());
  EXPECT_EQ(shape->cornerRadius(), 0);
  EXPECT_FALSE(shape->masksToBounds());
  EXPECT_FALSE(shape->backgroundColor().isValid());

  // The outline was built for 40 x 40 from the bottom-left; a larger view keeps it there.
  view.resize(80, 80);
  // In the image's y-down pixels the 40 x 40 outline now spans x 0 to 40 and y 40 to 80. So (20,
  // 60) lies inside it and (60, 20) lies outside.
  image = renderWidget(&view);
  EXPECT_TRUE(isRed(image.pixelColor(20, 60)));
  EXPECT_TRUE(isClear(image.pixelColor(60, 20)));
}

TEST(Layer, BackgroundsRoundAndClip) {
  QWidget view;
  view.resize(40, 40);
  // With no radius the layer keeps corner radius 0 but clipping is still switched on. The square
  // corner pixel (0, 0) therefore shows the red fill.
  setBackground(&view, QColor(Qt::red));
  QImage image = renderWidget(&view);
  EXPECT_TRUE(isRed(image.pixelColor(0, 0)));
  EXPECT_EQ(layer(&view)->cornerRadius(), 0);
  EXPECT_TRUE(layer(&view)->masksToBounds());

  // Here the colour is looked up by key and drawn with radius 12. Corner pixel (0, 0) falls
  // outside the rounded shape and is clear, while the centre takes the colour the key resolves to.
  OrnUITool::setBackground(&view, UIKey("BackgroundColor#1"), 12);
  image = renderWidget(&view);
  EXPECT_TRUE(isClear(image.pixelColor(0, 0)));
  EXPECT_EQ(image.pixelColor(20, 20), QColor(30, 32, 38));

  // A rounded, clipping layer clips child widgets too.
  auto* child = new QWidget(&view);
  child->setGeometry(view.rect());
  child->setAutoFillBackground(true);
  child->setPalette(QPalette(Qt::blue));
  // A non-empty widget mask shows the clipping is applied to the widget as a whole. That is why
  // the blue child, added after the background, loses its corner pixel too.
  EXPECT_FALSE(view.mask().isEmpty());
  EXPECT_TRUE(renderWidget(&view).pixelColor(0, 0).alpha() == 0);
  EXPECT_EQ(renderWidget(&view).pixelColor(20, 20), QColor(Qt::blue));
}

TEST(Layer, BordersTurnClippingOnOnlyWithARadius) {
  struct Case {
    double radius;
    bool masksBefore;
    bool masksAfter;
  };
  // Each case gives the border radius, the clipping flag set before, and the flag expected after.
  // Clipping is switched on only when the radius is above zero, and an earlier true is never
  // switched off.
  for (const Case& c : {Case{0, false, false}, Case{0, true, true}, Case{4, false, true}}) {
    QWidget view;
    view.resize(30, 30);
    setWantsLayer(&view)->setMasksToBounds(c.masksBefore);
    // The radius 9 set here is always replaced by the border's own radius, even when that radius
    // is 0.
    layer(&view)->setCornerRadius(9);
    setBorder(&view, 2, QColor(Qt::red), c.radius);
    EXPECT_EQ(layer(&view)->cornerRadius(), c.radius);
    EXPECT_EQ(layer(&view)->masksToBounds(), c.masksAfter) << c.radius;
    // Pixel (15, 0) lies on the top edge inside the 2-pixel border. The centre (15, 15) stays
    // clear, so a border adds no fill.
    EXPECT_TRUE(isRed(renderWidget(&view).pixelColor(15, 0)));
    EXPECT_TRUE(isClear(renderWidget(&view).pixelColor(15, 15)));
  }
}

TEST(Layer, LayerShadowTakesTheColoursAlphaAndFollowsTheCorners) {
  QWidget view;
  view.resize(100, 40);
  setCornerRadius(&view, 8);
  // The shadow's opacity comes from the colour's alpha of 0.3. The offset of (0, -2) is given in
  // the layer's y-up frame and becomes (0, 2), pointing down, on the widget's drop-shadow effect.
  addShadow(&view, QColor::fromRgbF(0, 0, 0, 0.3f), 4, QSizeF(0, -2));
  const std::shared_ptr<Layer> shown = layer(&view);
  EXPECT_NEAR(shown->shadowOpacity(), 0.3, 1e-4);
  // Clipping stays off after a shadow is added, so the shadow can be drawn outside the view's
  // bounds.
  EXPECT_FALSE(shown->masksToBounds());
  ASSERT_TRUE(shown->shadowPath());
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(0, 0, 100, 40), 8, 8);
  EXPECT_EQ(*shown->shadowPath(), rounded);
  auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(view.graphicsEffect());
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->offset(), QPointF(0, 2));  // below the view

  // A radius beyond half the shorter side is taken as half of it.
  QWidget small;
  small.resize(40, 40);
  // A 40 x 40 view allows at most 40 / 2 = 20, so the requested 30 is cut to 20. The resulting
  // shadow path is a circle.
  setCornerRadius(&small, 30);
  addShadow(&small, QColor(Qt::black), 3, QSizeF(0, 0));
  QPainterPath circle;
  circle.addRoundedRect(QRectF(0, 0, 40, 40), 20, 20);
  EXPECT_EQ(*layer(&small)->shadowPath(), circle);

  // A fully transparent colour gives no shadow.
  QWidget faint;
  addShadow(&faint, QColor(0, 0, 0, 0), 3, QSizeF(0, -1));
  // An alpha of 0 gives opacity 0, and no graphics effect is installed at all.
  EXPECT_EQ(layer(&faint)->shadowOpacity(), 0);
  EXPECT_EQ(faint.graphicsEffect(), nullptr);
}

TEST(Layer, GradientLayerPaintsTheFirstColourAtTheBottomByDefault) {
  // Renders a gradient layer alone into a transparent 20 x 20 image so single pixels can be read
  // back.
  const auto paint = [](const std::shared_ptr<GradientLayer>& gradient) {
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    gradient->render(painter, QRectF(0, 0, 20, 20));
    return image;
  };
  const QRectF frame(0, 0, 20, 20);
  QImage image = paint(OrnUITool::getGradientLayer(frame, {Qt::red, Qt::blue}));
  // By default the first colour, red, lands on the bottom row (y 19) and blue on the top row (y
  // 0).
  EXPECT_TRUE(isReddish(image.pixelColor(10, 19)));
  EXPECT_GT(image.pixelColor(10, 0).blue(), 200);

  // The last two arguments, {0, 1} then {0, 0}, reverse the direction in the layer's unit space,
  // so red moves to the top row.
  image = paint(OrnUITool::getGradientLayer(frame, {Qt::red, Qt::blue}, std::nullopt, {0, 1}, {0, 0}));
  EXPECT_TRUE(isReddish(image.pixelColor(10, 0)));
  EXPECT_GT(image.pixelColor(10, 19).blue(), 200);

  // An empty list and a single colour both paint nothing; no pixel in the image is left
  // non-transparent.
  for (const QList<QColor>& few : {QList<QColor>{}, QList<QColor>{Qt::red}}) {
    image = paint(OrnUITool::getGradientLayer(frame, few));
    EXPECT_EQ(countPixels(image, [](const QColor& c) { return c.alpha() != 0; }), 0);
  }

  // The lists are kept as given, whatever their counts.
  const auto kept = OrnUITool::getGradientLayer(frame, {Qt::red, Qt::green, Qt::blue}, QList<double>{0, 1});
  EXPECT_EQ(kept->colors().size(), 3);
  EXPECT_EQ(kept->locations()->size(), 2);
  EXPECT_FALSE(OrnUITool::getGradientLayer(frame, {Qt::red, Qt::blue})->locations().has_value());

  // Inserted under a widget's own layer, it paints in the widget's y-up frame.
  QWidget view;
  view.resize(20, 40);
  // The 20 x 20 gradient frame starts at the bottom of the 20 x 40 view because the frame is y-up.
  // In image rows it covers y 20 to 40, so (10, 35) is red and (10, 5) is clear.
  setWantsLayer(&view)->insertSublayer(OrnUITool::getGradientLayer(QRectF(0, 0, 20, 20), {Qt::red, Qt::red}),
                                       0);
  image = renderWidget(&view);
  EXPECT_TRUE(isClear(image.pixelColor(10, 5)));
  EXPECT_TRUE(isRed(image.pixelColor(10, 35)));
}

TEST(Layer, SafeElementReadsAndPathCopies) {
  const std::vector<int> empty;
  const QList<QString> two = {"a", "b"};
  // getValue returns an empty result for any index outside the container, on either side and on an
  // empty container, for both std::vector and QList.
  EXPECT_FALSE(getValue(empty, 0));
  EXPECT_EQ(getValue(two, 1), "b");
  EXPECT_FALSE(getValue(two, 2));
  EXPECT_FALSE(getValue(two, -1));

  QPainterPath path;
  path.moveTo(0, 0);
  addLine(path, {10, 0});
  // addCurve takes the end point first and the two control points after it. QPainterPath stores a
  // cubic as the first control point, then the second, then the end, so elements 2 and 4 hold (12,
  // 2) and (20, 20).
  addCurve(path, {20, 20}, {12, 2}, {18, 8});
  path.closeSubpath();
  const QPainterPath copy = cgPath(path);
  ASSERT_EQ(copy.elementCount(), path.elementCount());
  for (int i = 0; i < path.elementCount(); ++i) {
    EXPECT_EQ(copy.elementAt(i).type, path.elementAt(i).type) << i;
    EXPECT_EQ(QPointF(copy.elementAt(i)), QPointF(path.elementAt(i))) << i;
  }
  EXPECT_EQ(QPointF(copy.elementAt(2)), QPointF(12, 2));  // first control point first
  EXPECT_EQ(QPointF(copy.elementAt(4)), QPointF(20, 20));
}

// Counts each slot's calls. second() also records the button it was given, to check that setAction
// passes the clicked button.
class ActionTarget : public QObject {
 public:
  void first() { ++firstCalls; }
  void second(QAbstractButton* sender) {
    ++secondCalls;
    lastSender = sender;
  }
  int firstCalls = 0;
  int secondCalls = 0;
  QAbstractButton* lastSender = nullptr;
};

TEST(Layer, SetActionReplacesTheEarlierAction) {
  QPushButton button;
  ActionTarget target;
  setAction(&button, &target, &ActionTarget::first);
  button.click();
  setAction(&button, &target, &ActionTarget::second);
  button.click();
  // Each click reached only the action that was set at that moment, so the second setAction
  // removed the first binding.
  EXPECT_EQ(target.firstCalls, 1);
  EXPECT_EQ(target.secondCalls, 1);
  EXPECT_EQ(target.lastSender, &button);

  // The target is made on the heap so it can be destroyed while it is still the button's action.
  // The following click checks that the binding goes away with the object.
  auto* gone = new ActionTarget;
  setAction(&button, gone, &ActionTarget::first);
  delete gone;
  button.click();  // nothing to call, nothing to crash
}

TEST(Layer, AnimationGroupsShareTheirTimingAndCompleteOnce) {
  QWidget view;
  view.resize(10, 10);
  int completions = 0;
  QPropertyAnimation* grow = nullptr;
  // The duration is given in seconds: 0.05 s becomes 50 ms on each property animation made inside
  // the block. Every animation shares the group's easing curve.
  animation(
      &view, 0.05, TimingFunctionName::easeInEaseOut,
      [&] { grow = AnimationContext::animate(&view, "size", QSize(30, 20)); }, [&] { ++completions; });
  ASSERT_TRUE(grow);
  EXPECT_EQ(grow->duration(), 50);
  EXPECT_EQ(grow->easingCurve(), easingCurve(TimingFunctionName::easeInEaseOut));
  // Waits for the single completion call, within the shared test bound, and then checks the final
  // size was reached.
  EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, Waits::kBound));
  EXPECT_EQ(view.size(), QSize(30, 20));

  // With nothing animated the completion still comes, later.
  animation(
      &view, 0.2, TimingFunctionName::linear, [] {}, [&] { ++completions; });
  // With an empty block, the completion is not called synchronously inside animation(). It arrives
  // later from the event loop.
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 2; }, Waits::kBound));

  // A newer change of the same property replaces a running one at once.
  QPointer<QPropertyAnimation> first = AnimationContext::animate(&view, "size", QSize(100, 100));
  AnimationContext::animate(&view, "size", QSize(12, 12));
  EXPECT_TRUE(!first || first->state() == QAbstractAnimation::Stopped);
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.size() == QSize(12, 12); }, Waits::kBound));
}

}  // namespace
