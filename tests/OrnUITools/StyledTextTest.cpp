// Styled texts on labels, fields and buttons, with the real style list.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/OrnUITool.h"
#include "RenderWidget.h"
#include "support/LogCapture.h"

namespace {

const QString kMarkup = QStringLiteral("<b>x</b> <a href=\"http://127.0.0.1/\">link</a>");

TEST(StyledText, RestylesTheCurrentTextWithoutChangingIt) {
  const QColor color = getColor("TextColor#2");
  const QFont font = getFont("Font#16");

  QLabel label;
  label.setText(kMarkup);
  setAttributedString(&label, color, font, 0, OrnTextAlignment::center);
  EXPECT_EQ(label.text(), kMarkup);
  EXPECT_EQ(label.textFormat(), Qt::PlainText);  // markup from outside stays text
  EXPECT_EQ(label.palette().color(QPalette::WindowText), color);
  EXPECT_EQ(label.font().pixelSize(), 16);
  EXPECT_EQ(label.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  EXPECT_EQ(label.alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);

  QLineEdit field;
  field.setText(kMarkup);
  field.setCursorPosition(3);
  setAttributedString(&field, color, font, 0, OrnTextAlignment::right);
  EXPECT_EQ(field.text(), kMarkup);
  EXPECT_EQ(field.cursorPosition(), 3);  // restyling does not retype
  EXPECT_EQ(field.palette().color(QPalette::Text), color);
  EXPECT_EQ(field.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);

  QPushButton button;
  button.setText(kMarkup);
  setAttributedTitle(&button, color, std::nullopt);
  EXPECT_EQ(button.text(), kMarkup);
  EXPECT_EQ(button.palette().color(QPalette::ButtonText), color);
  EXPECT_EQ(button.font(), QFont());  // no font: the default font
}

TEST(StyledText, AlignmentsDefaultAsEachOperationPromises) {
  const QList<QColor> gradient = {Qt::red, Qt::blue};
  struct Case {
    const char* operation;
    std::function<std::optional<StyledText>(QWidget* owner)> run;
    OrnTextAlignment want;
  };
  const Case cases[] = {
      {"field text",
       [](QWidget* owner) {
         auto* f = new QLabel("t", owner);
         setAttributedString(f, Qt::red, std::nullopt);
         return StyledTextChannel::read(f);
       },
       OrnTextAlignment::natural},
      {"placeholder",
       [](QWidget* owner) {
         auto* f = new QLineEdit(owner);
         setAttributedPlaceholder(f, Qt::red, std::nullopt);
         return StyledTextChannel::readPlaceholder(f);
       },
       OrnTextAlignment::natural},
      {"button title",
       [](QWidget* owner) {
         auto* b = new QPushButton("t", owner);
         setAttributedTitle(b, Qt::red, std::nullopt);
         return StyledTextChannel::read(b);
       },
       OrnTextAlignment::center},
      {"gradient title by key",
       [](QWidget* owner) {
         auto* b = new QPushButton(owner);
         OrnUITool::setGradientTitleAttribute(b, "t", "Font#14", "MainViewBackgroundGradientColors#1");
         return StyledTextChannel::read(b);
       },
       OrnTextAlignment::natural},
      {"gradient title",
       [gradient](QWidget* owner) {
         auto* b = new QPushButton("t", owner);
         setLinearGradientAttributedTitle(b, std::nullopt, gradient);
         return StyledTextChannel::read(b);
       },
       OrnTextAlignment::center},
      {"title by key",
       [](QWidget* owner) {
         auto* b = new QPushButton(owner);
         OrnUITool::setTitleAttribute(b, "t", "TextColor#1", "Font#14");
         return StyledTextChannel::read(b);
       },
       OrnTextAlignment::center},
  };
  QWidget owner;
  for (const Case& c : cases) {
    const std::optional<StyledText> styled = c.run(&owner);
    ASSERT_TRUE(styled && styled->wholeRun()) << c.operation;
    EXPECT_EQ(styled->wholeRun()->alignment, c.want) << c.operation;
  }
}

TEST(StyledText, LineHeightIsSetOnlyWhenNotZero) {
  const QFont font = getFont("Font#14");
  EXPECT_FALSE(OrnUITool::getAttributedString("t", Qt::red, font, 0, OrnTextAlignment::left)
                   .wholeRun()
                   ->maximumLineHeight.has_value());
  EXPECT_EQ(OrnUITool::getAttributedString("t", Qt::red, font, 20, OrnTextAlignment::left)
                .wholeRun()
                ->maximumLineHeight,
            20.0);
  EXPECT_TRUE(OrnUITool::getAttributedString("t", Qt::red, font, std::nan(""), OrnTextAlignment::left)
                  .wholeRun()
                  ->maximumLineHeight.has_value());
  // The key form carries the entry's own colour at alpha 1.
  const StyledText byKey =
      OrnUITool::getAttributedString("t", "TextColor#1", "Font#16", OrnTextAlignment::center);
  EXPECT_EQ(byKey.wholeRun()->foreground.color(), getColor("TextColor#1"));
  EXPECT_EQ(byKey.wholeRun()->font.pixelSize(), 16);
}

TEST(StyledText, PlaceholderShowsInItsOwnStyleOnlyWhileTheFieldIsEmpty) {
  struct Case {
    const char* name;
    bool ownFont;
    OrnTextAlignment alignment;
  };
  for (const Case& c : {Case{"field's font", true, OrnTextAlignment::natural},
                        Case{"larger font, right", false, OrnTextAlignment::right}}) {
    QLineEdit field;
    field.resize(240, 36);
    field.setPlaceholderText("Paste a link");
    QFont font = field.font();
    if (!c.ownFont) font = getFont("Font#16");
    setAttributedPlaceholder(&field, QColor(230, 20, 20), font, c.alignment);
    EXPECT_EQ(field.placeholderText(), "Paste a link") << c.name;

    const QImage empty = renderWidget(&field);
    const int left = countPixels(empty, isReddish, QRect(0, 0, 120, 36));
    const int right = countPixels(empty, isReddish, QRect(120, 0, 120, 36));
    if (c.alignment == OrnTextAlignment::right) {
      EXPECT_EQ(left, 0) << c.name;
      EXPECT_GT(right, 10) << c.name;
    } else {
      EXPECT_GT(left, 10) << c.name;
    }
    field.setText("https://example.invalid/");
    EXPECT_EQ(countPixels(renderWidget(&field), isReddish), 0) << c.name;
  }
  QLineEdit none;
  setAttributedPlaceholder(&none, Qt::red, std::nullopt);
  ASSERT_TRUE(StyledTextChannel::readPlaceholder(&none));
  EXPECT_EQ(StyledTextChannel::readPlaceholder(&none)->text, "");
}

TEST(StyledText, MultiRunFollowsTheCountRules) {
  const QString value = "alpha beta alpha gamma";
  const StyleSetting s12{"Font#12", "TextColor#1"};
  const StyleSetting s14{"Font#14", "TextColor#2"};
  const StyleSetting s16{"Font#16", "TextColor#4"};
  const QString notEnough = "Parameter: settings' count did not enough!";
  const QString mismatch = "Parameter: settings' count and texts' count did not matched!";
  struct Run {
    qsizetype start, length;
    int pixels;
  };
  struct Case {
    const char* name;
    QStringList texts;
    QList<StyleSetting> settings;
    QString logLine;  // empty: styled
    QList<Run> runs;
  };
  const Case cases[] = {
      {"one setting", {"alpha"}, {s12}, notEnough, {}},
      {"three settings, three texts", {"alpha", "beta", "gamma"}, {s12, s14, s16}, mismatch, {}},
      {"two settings, three texts", {"alpha", "beta", "gamma"}, {s12, s14}, mismatch, {}},
      {"three settings, two texts", {"beta", "gamma"}, {s12, s14, s16}, {}, {{6, 4, 12}, {17, 5, 14}}},
      {"two settings, one text", {"alpha"}, {s12, s14}, {}, {{0, 5, 12}}},
      {"two settings, two texts", {"gamma", "beta"}, {s12, s14}, {}, {{17, 5, 12}, {6, 4, 14}}},
      {"a missing text is skipped", {"zzz", "beta"}, {s12, s14}, {}, {{6, 4, 14}}},
      {"no texts", {}, {s12, s14}, {}, {}},
  };
  for (const Case& c : cases) {
    QLabel label(value);
    LogCapture log;
    OrnUITool::setDifferentAttribute(&label, c.texts, OrnTextAlignment::left, c.settings);
    if (!c.logLine.isEmpty()) {
      EXPECT_EQ(log.lines(), QStringList{c.logLine}) << c.name;
      EXPECT_FALSE(StyledTextChannel::read(&label)) << c.name;
      EXPECT_EQ(label.text(), value) << c.name;
      continue;
    }
    EXPECT_TRUE(log.lines().isEmpty()) << c.name;
    const std::optional<StyledText> styled = StyledTextChannel::read(&label);
    ASSERT_TRUE(styled) << c.name;
    EXPECT_EQ(styled->text, value) << c.name;
    ASSERT_EQ(styled->runs.size(), c.runs.size()) << c.name;
    for (qsizetype i = 0; i < c.runs.size(); ++i) {
      EXPECT_EQ(styled->runs[i].start, c.runs[i].start) << c.name;
      EXPECT_EQ(styled->runs[i].length, c.runs[i].length) << c.name;
      EXPECT_EQ(styled->runs[i].font.pixelSize(), c.runs[i].pixels) << c.name;
    }
    EXPECT_EQ(StyledTextChannel::currentText(&label), value) << c.name;
  }
}

TEST(StyledText, MultiRunRichTextEscapesTheLabelsText) {
  QLabel label(kMarkup + " tail");
  OrnUITool::setDifferentAttribute(&label, {"tail"}, OrnTextAlignment::natural,
                                   {{"Font#14", "TextColor#2"}, {"Font#12", "TextColor#1"}});
  EXPECT_EQ(label.textFormat(), Qt::RichText);
  EXPECT_TRUE(label.text().contains("&lt;b&gt;x&lt;/b&gt;"));
  EXPECT_FALSE(label.text().contains("<a href"));
  EXPECT_FALSE(label.openExternalLinks());
  // Restyling the label again starts from its own text, not from the markup made for it.
  setAttributedString(&label, Qt::red, std::nullopt);
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.text(), kMarkup + " tail");

  // Text set on the label after a multi-run styling is the text to restyle, not the old runs' text.
  OrnUITool::setDifferentAttribute(&label, {"tail"}, OrnTextAlignment::natural,
                                   {{"Font#14", "TextColor#2"}, {"Font#12", "TextColor#1"}});
  label.setText("replaced");
  setAttributedString(&label, Qt::red, std::nullopt);
  EXPECT_EQ(label.text(), "replaced");
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

TEST(StyledText, GradientImagesPaintOnlyWithTwoOrMoreColours) {
  const QRectF rect(0, 0, 40, 10);
  const auto transparent = [](const QImage& image) {
    return countPixels(image, [](const QColor& c) { return c.alpha() != 0; }) == 0;
  };
  EXPECT_TRUE(transparent(OrnUITool::getLinearGradientAttribute(rect, QList<QColor>{}, {}, 0)));
  EXPECT_TRUE(transparent(OrnUITool::getLinearGradientAttribute(rect, QList<QColor>{Qt::red}, {}, 0)));
  EXPECT_TRUE(transparent(OrnUITool::getLinearGradientAttribute(rect, UIKey("NoSuchGradient"))));

  const QImage across = OrnUITool::getLinearGradientAttribute(rect, {Qt::red, Qt::blue}, {}, 0);
  EXPECT_TRUE(isReddish(across.pixelColor(0, 5)));
  EXPECT_GT(across.pixelColor(39, 5).blue(), 200);
  // 90 degrees runs bottom to top: the first colour at the bottom.
  const QImage upward =
      OrnUITool::getLinearGradientAttribute(QRectF(0, 0, 10, 40), {Qt::red, Qt::blue}, {}, 90);
  EXPECT_TRUE(isReddish(upward.pixelColor(5, 39)));
  EXPECT_GT(upward.pixelColor(5, 0).blue(), 200);

  // Three colours: placed by their locations, or spread evenly (with a log line) when the counts differ.
  const QList<QColor> three = {Qt::red, Qt::green, Qt::blue};
  {
    LogCapture log;
    const QImage placed = OrnUITool::getLinearGradientAttribute(QRectF(0, 0, 101, 4), three, {0, 0.2, 1}, 0);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_GT(placed.pixelColor(20, 1).green(), 230);
  }
  {
    LogCapture log;
    const QImage even = OrnUITool::getLinearGradientAttribute(QRectF(0, 0, 101, 4), three, {0, 1}, 0);
    EXPECT_EQ(log.lines(), QStringList{"Locations and Colors were not matched. Using Default Setting"});
    EXPECT_GT(even.pixelColor(50, 1).green(), 230);
    EXPECT_LT(even.pixelColor(20, 1).green(), 200);
  }
  // A gradient key without stops gives an invisible text.
  const StyledText invisible =
      OrnUITool::getLinearGradientAttributedString(rect, "t", "Font#14", "NoSuchGradient");
  EXPECT_TRUE(transparent(invisible.wholeRun()->foreground.textureImage()));
}

TEST(StyledText, GradientTextIsPaintedWithTheGradient) {
  const QString blocks(8, QChar(0x2588));
  QLabel label;
  label.resize(200, 40);
  OrnUITool::setLinearGradientTextAttribute(&label, blocks, "Font#16", "MainViewBackgroundGradientColors#1");
  EXPECT_EQ(label.text(), blocks);
  const QBrush brush = label.palette().brush(QPalette::WindowText);
  EXPECT_EQ(brush.style(), Qt::TexturePattern);
  EXPECT_EQ(brush.textureImage().size(), QSize(200, 40));  // sized to the label's bounds

  setLinearGradientAttributedString(&label, getFont("Font#16"), {QColor(230, 20, 20), QColor(230, 20, 20)});
  EXPECT_GT(countPixels(renderWidget(&label), isReddish), 50);
}

}  // namespace
