// The detail lines one widget paints: what they look like next to the icon-and-label lines they stand for,
// and their texts selected with the mouse.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include "Components/InfoLinesView.h"
#include "Components/ViewHelpers.h"
#include "WidgetFixtures.h"
#include "support/Waits.h"

namespace {

QPixmap icon(const QColor& color, int side = 16) {
  QPixmap pixmap(side, side);
  pixmap.fill(color);
  return pixmap;
}

// The lines as a horizontal stack of widgets: per line an icon label of 16×16 and a plain text label.
QWidget* labelLines(const QList<InfoLinesView::Line>& lines, const QColor& color, const QFont& font) {
  auto* stack = new QWidget;
  auto* layout = new QHBoxLayout(stack);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (const auto& item : lines) {
    auto* line = new QWidget(stack);
    auto* lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    lineLayout->setSpacing(5);
    auto* image = new QLabel(line);
    image->setFixedSize(16, 16);
    image->setAlignment(Qt::AlignCenter);
    image->setPixmap(item.icon);
    auto* text = makePlainLabel(line);
    text->setText(item.text);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, color);
    text->setPalette(palette);
    text->setFont(font);
    lineLayout->addWidget(image);
    lineLayout->addWidget(text);
    layout->addWidget(line);
  }
  return stack;
}

TEST(InfoLinesView, LooksLikeTheIconAndLabelLinesItStandsFor) {
  struct Case {
    const char* name;
    int pointSize;  // a font taller than the icons too
    QSize extra;    // room around the lines that the widget is given
  };
  const Case cases[] = {{"small font, exact size", 9, {0, 0}},
                        {"small font, in a larger space", 9, {40, 9}},
                        {"large font, in a larger space", 20, {13, 6}}};
  const QList<InfoLinesView::Line> lines = {{icon(Qt::red), "mp4"},
                                            {icon(Qt::green, 12), "00:00:04"},  // a smaller icon is centred
                                            {icon(Qt::blue), "103.78 KB"},
                                            {icon(Qt::yellow), "320\u00D7240"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFont font;
    font.setPointSize(c.pointSize);
    const QColor color(200, 220, 240);
    std::unique_ptr<QWidget> expected(labelLines(lines, color, font));
    InfoLinesView view;
    view.setLines(lines, color, font);
    EXPECT_EQ(view.sizeHint(), expected->sizeHint());
    EXPECT_EQ(view.minimumSizeHint(), expected->minimumSizeHint());
    const QSize size = expected->sizeHint() + c.extra;
    expected->resize(size);
    view.resize(size);
    EXPECT_EQ(renderTree(&view), renderTree(expected.get()));
    EXPECT_EQ(view.texts(), (QStringList{"mp4", "00:00:04", "103.78 KB", "320\u00D7240"}));
  }
}

TEST(InfoLinesView, ASelectableTextIsSelectedWithTheMouse) {
  InfoLinesView view;
  QFont font;
  font.setPointSize(10);
  view.setLines({{icon(Qt::red), "mp4"}, {icon(Qt::blue), "00:00:04"}}, Qt::black, font);
  view.resize(view.sizeHint() + QSize(0, 4));
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, Waits::kBound));
  const auto selectableLabels = [&] {
    QList<QLabel*> out;
    for (QLabel* label : view.findChildren<QLabel*>())
      if (label->isVisible() && (label->textInteractionFlags() & Qt::TextSelectableByMouse)) out << label;
    return out;
  };
  const int secondText = view.sizeHint().width() - 10;
  const int middle = view.height() / 2;

  // Not selectable: the pointer over a text changes nothing.
  QTest::mouseMove(&view, QPoint(secondText, middle));
  EXPECT_TRUE(selectableLabels().isEmpty());

  // Selectable: a drag over the second text selects part of it, as in a label.
  view.setSelectable(true);
  QTest::mouseMove(&view, QPoint(secondText - 1, middle));
  ASSERT_EQ(selectableLabels().size(), 1);
  QLabel* label = selectableLabels().first();
  EXPECT_EQ(label->text(), "00:00:04");
  const QPoint start = label->mapFrom(&view, QPoint(secondText - 30, middle));
  QTest::mousePress(label, Qt::LeftButton, {}, start);
  QTest::mouseMove(label, QPoint(label->width() - 1, start.y()));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() - 1, start.y()));
  EXPECT_FALSE(label->selectedText().isEmpty());
  EXPECT_TRUE(QString("00:00:04").endsWith(label->selectedText()));

  // A press on the first text (the pointer passed over it, the selection stayed) starts selecting there.
  QTest::mouseMove(&view, QPoint(22, middle));
  EXPECT_EQ(label->text(), "00:00:04");
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(22, middle));
  QTest::mouseMove(&view, QPoint(16 + 5 + 40, middle));
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(16 + 5 + 40, middle));
  EXPECT_EQ(label->text(), "mp4");
  EXPECT_EQ(label->selectedText(), "mp4");

  // New lines put the label away; lines no longer selectable have none.
  view.setLines({{icon(Qt::red), "mkv"}}, Qt::black, font);
  EXPECT_TRUE(selectableLabels().isEmpty());
  view.setSelectable(false);
  QTest::mouseMove(&view, QPoint(24, middle));
  EXPECT_TRUE(selectableLabels().isEmpty());
}

}  // namespace
