// The cover view's crop, the list row's selection painting, the tint and the subview helpers.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QTest>

#include "Components/AspectFillImageView.h"
#include "Components/CustomHighlightRowView.h"
#include "Components/TintEffect.h"
#include "Components/ViewHelpers.h"
#include "WidgetFixtures.h"

namespace {

// Only the size matters to these tests; the grey fill just gives a valid pixmap.
QPixmap picture(int w, int h) {
  QPixmap pixmap(w, h);
  pixmap.fill(Qt::gray);
  return pixmap;
}

TEST(AspectFillImageView, CoversTheViewAndCropsTheOverflow) {
  struct Case {
    QSize view;
    QSize image;
    bool fill;
    QRectF expected;
  };
  // Fill scales by the larger ratio: 200×100 over 400×400 gives max(0.5, 0.25) = 0.5, so 200×200
  // at y = (100−200)/2 = −50. Fit scales by the smaller ratio: min(0.5, 0.25) = 0.25, so 100×100
  // at x = 50. The 40×20 picture is only centred: ((200−40)/2, (100−20)/2) = (80, 40).
  const Case cases[] = {
      {{200, 100}, {400, 400}, true, QRectF(0, -50, 200, 200)},
      {{100, 200}, {400, 200}, true, QRectF(-150, 0, 400, 200)},
      {{200, 100}, {400, 200}, true, QRectF(0, 0, 200, 100)},  // same proportions
      {{200, 100}, {400, 400}, false, QRectF(50, 0, 100, 100)},
      {{200, 100}, {40, 20}, false, QRectF(80, 40, 40, 20)},  // a small picture is not enlarged
  };
  for (const Case& c : cases) {
    AspectFillImageView view;
    view.resize(c.view);
    view.setScaleAspectFill(c.fill);
    view.awakeFromNib();
    const QPixmap shared = picture(c.image.width(), c.image.height());
    view.setImage(shared);
    EXPECT_EQ(view.imageRect(), c.expected) << c.view.width() << "x" << c.view.height();
    // Setting the image must not resize the caller's pixmap.
    EXPECT_EQ(view.image().size(), c.image);  // the shared picture keeps its size
  }
  // Without an image the rectangle is empty, and fill is on by default.
  AspectFillImageView empty;
  EXPECT_TRUE(empty.scaleAspectFill());
  EXPECT_TRUE(empty.imageRect().isEmpty());
}

TEST(AspectFillImageView, ShowsOnlyTheMiddleBandOfATallPicture) {
  // Scaled by 0.5 to 200×200 and shifted up 50, the view shows source rows 100 to 300, which is
  // exactly the blue band.
  QPixmap bands(400, 400);
  QPainter painter(&bands);
  painter.fillRect(0, 0, 400, 100, Qt::red);
  painter.fillRect(0, 100, 400, 200, Qt::blue);
  painter.fillRect(0, 300, 400, 100, Qt::green);
  painter.end();
  AspectFillImageView view;
  view.resize(200, 100);
  view.setImage(bands);
  const QImage shown = renderTree(&view);
  // Any pixel that is not clearly blue would come from the red or green bands.
  const int notBlue = countPixels(shown, [](const QColor& c) { return c.blue() < 200 || c.red() > 40; });
  EXPECT_EQ(notBlue, 0);
}

TEST(CustomHighlightRowView, SelectedRowPaintsItsColourOthersShowTheList) {
  QWidget list;
  // Three rows of 30 over a green list of 100×90.
  list.resize(100, 90);
  list.setAutoFillBackground(true);
  QPalette filled = list.palette();
  filled.setColor(QPalette::Window, QColor(0, 128, 0));
  list.setPalette(filled);
  CustomHighlightRowView* rows[3];
  for (int i = 0; i < 3; ++i) {
    rows[i] = new CustomHighlightRowView(&list);
    rows[i]->setGeometry(0, i * 30, 100, 30);
    rows[i]->setTableSelectColor(Qt::red);
  }
  rows[0]->setSelected(true);
  rows[2]->setSelected(true);
  // Half-transparent red over (0, 128, 0) gives roughly red 255×0.5 ≈ 128 and green 128×0.5 = 64,
  // which is checked at row 2.
  rows[2]->setTableSelectColor(QColor(255, 0, 0, 128));

  const QImage image = renderTree(&list);
  EXPECT_EQ(image.pixelColor(50, 15), QColor(Qt::red));
  // The unselected middle row paints nothing and shows the list.
  EXPECT_EQ(image.pixelColor(50, 45), QColor(0, 128, 0));
  // A translucent selection colour lies over the list rather than replacing it.
  const QColor blended = image.pixelColor(50, 75);
  EXPECT_EQ(blended.alpha(), 255);
  EXPECT_NEAR(blended.red(), 128, 2);
  EXPECT_NEAR(blended.green(), 64, 2);

  // The lists' clear selection colour leaves a selected row showing the list.
  rows[0]->setTableSelectColor(Qt::transparent);
  EXPECT_EQ(renderTree(&list).pixelColor(50, 15), QColor(0, 128, 0));
  // A deselected row shows the list even when it has a solid selection colour.
  rows[0]->setSelected(false);
  rows[0]->setTableSelectColor(Qt::red);
  EXPECT_EQ(renderTree(&list).pixelColor(50, 15), QColor(0, 128, 0));
}

TEST(Tint, RecoloursEveryDrawnPixelAndKeepsItsAlpha) {
  QWidget holder;
  holder.resize(32, 32);
  auto* spinner = new SpinnerFixture(&holder);
  // The render before tinting, to compare alpha pixel by pixel.
  const QImage plain = renderTree(&holder);

  tint(spinner, QColor(255, 255, 255, 40));  // the colour's own alpha plays no part
  auto* effect = qobject_cast<TintEffect*>(spinner->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  const QImage tinted = renderTree(&holder);
  // Each pixel keeps its alpha within 2, and each visibly drawn pixel (alpha over 16) becomes near
  // white in red and blue. The colour's alpha of 40 therefore does not dim anything.
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QColor before = plain.pixelColor(x, y);
      const QColor after = tinted.pixelColor(x, y);
      ASSERT_NEAR(after.alpha(), before.alpha(), 2) << x << "," << y;
      if (after.alpha() > 16) {
        ASSERT_GE(after.red(), 245) << x << "," << y;
        ASSERT_GE(after.blue(), 245) << x << "," << y;
      }
    }
  }

  // Tinting again changes the one effect; a colour without components removes it.
  tint(spinner, Qt::red);
  EXPECT_EQ(spinner->graphicsEffect(), effect);
  EXPECT_EQ(effect->color(), QColor(Qt::red));
  // An invalid QColor removes the tint effect.
  tint(spinner, QColor());
  EXPECT_EQ(spinner->graphicsEffect(), nullptr);
  // Someone else's effect is left alone by a removal.
  auto* foreign = new QGraphicsOpacityEffect;
  spinner->setGraphicsEffect(foreign);
  tint(spinner, QColor());
  EXPECT_EQ(spinner->graphicsEffect(), foreign);
}

TEST(SubviewHelpers, ListRemoveAndAddChildren) {
  QWidget root;
  auto* a = new QWidget(&root);
  a->setObjectName("A");
  auto* a1 = new QWidget(a);
  a1->setObjectName("A1");
  auto* b = new QLabel(&root);
  b->setObjectName("B");
  QStringList names;
  // Direct children come first (A, B) and grandchildren after (A1), breadth-first.
  for (QWidget* w : allSubviews(&root)) names << w->objectName();
  EXPECT_EQ(names, QStringList({"A", "B", "A1"}));

  QPointer<QWidget> goneA = a;
  // The children are detached at once; deletion waits for the posted DeferredDelete events, which
  // are sent by hand below.
  removeAllSubviews(&root);
  // Gone from the view at once, deleted later.
  EXPECT_TRUE(allSubviews(&root).isEmpty());
  EXPECT_FALSE(goneA.isNull());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(goneA.isNull());

  auto* c = new QWidget;
  auto* d = new QWidget;
  // Children are added in the order given and come back in that order.
  addSubviews(&root, {c, d});
  EXPECT_EQ(allSubviews(&root), QList<QWidget*>({c, d}));
}

}  // namespace
