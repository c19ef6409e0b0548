// The application's own style list, as the build ships it.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>

#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/UIInfo.h"
#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"
#include "support/LogCapture.h"

namespace {

const QStringList kFonts = {"Font#12", "Font#14", "Font#16"};
const QStringList kColours = {"TextColor#1",        "TextColor#2",
                              "TextColor#3",        "TextColor#4",
                              "BackgroundColor#1",  "BackgroundColor#2",
                              "BackgroundColor#3",  "BackgroundColor#4",
                              "MainViewTextColor",  "MainViewButtonBackground",
                              "ProgressColor#1",    "ProgressColor#2",
                              "ProgressTrackColor", "AnalyzeIndicatorColor",
                              "tag_view_color",     "KTButtonNormalColor",
                              "KTButtonHoverColor", "LineViewColor"};
const QStringList kGradients = {"MainViewBackgroundGradientColors#1", "MainViewBackgroundGradientColors#2"};

QVariantMap shippedList() {
  const QString fileName = Bundle::main().object("File Name").toString();
  return PropertyList::readDictionary(Bundle::main().path(fileName + "UI", "plist"));
}

double luminance(const QColor& c) {
  const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(QuillonStyleList, HoldsEveryKeyWithVisibleColours) {
  EXPECT_EQ(Bundle::main().object("File Name").toString(), "Quillon");
  const QVariantMap list = shippedList();
  ASSERT_FALSE(list.isEmpty());
  EXPECT_EQ(list.size(), kFonts.size() + kColours.size() + kGradients.size());
  EXPECT_EQ(kFonts.size() + kColours.size() + kGradients.size(), 23);

  for (const QString& key : kColours) {
    ASSERT_TRUE(list.contains(key)) << key.toStdString();
    const QVariantMap entry = list.value(key).toMap();
    for (const char* member : {"colorRed", "colorGreen", "colorBlue"}) {
      EXPECT_TRUE(PropertyList::isInteger(entry.value(member))) << key.toStdString() << " " << member;
    }
    // Without "alpha" an entry is invisible; with "colorHex" as well it would change colour at other alphas.
    EXPECT_TRUE(entry.contains("alpha")) << key.toStdString();
    EXPECT_FALSE(entry.contains("colorHex")) << key.toStdString();
    EXPECT_EQ(getColor(key).alphaF(), 1.0f) << key.toStdString();
  }
  for (const QString& key : kGradients) {
    ASSERT_TRUE(list.contains(key)) << key.toStdString();
    const QVariantList stops = list.value(key).toMap().value("colors").toList();
    EXPECT_GE(stops.size(), 2) << key.toStdString();
    for (const QVariant& stop : stops) {
      EXPECT_TRUE(stop.toMap().contains("alpha")) << key.toStdString();
    }
    EXPECT_EQ(UIInfo::defaultInfo().nsGradientColors(key).size(), stops.size());
  }
  for (const QString& key : list.keys()) {
    EXPECT_FALSE(key.endsWith("Dark")) << key.toStdString();  // nothing switches to dark entries
  }
  LogCapture log;
  getColor("TextColor#1");
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST(QuillonStyleList, FontsAreInstalledAtTheirPixelSizes) {
  for (const QString& key : kFonts) {
    const QFont font = getFont(key);
    EXPECT_TRUE(QFontDatabase::hasFamily(font.family())) << key.toStdString();
    EXPECT_EQ(font.family(), "DejaVu Sans") << key.toStdString();
    EXPECT_EQ(font.pixelSize(), key.mid(5).toInt()) << key.toStdString();
  }
}

TEST(QuillonStyleList, TextIsReadableOnItsBackgrounds) {
  struct Pair {
    const char* text;
    const char* background;
  };
  const Pair pairs[] = {
      {"TextColor#1", "BackgroundColor#1"},          {"TextColor#1", "BackgroundColor#2"},
      {"TextColor#1", "BackgroundColor#3"},          {"TextColor#1", "BackgroundColor#4"},
      {"TextColor#2", "BackgroundColor#3"},          {"TextColor#3", "BackgroundColor#3"},
      {"TextColor#4", "BackgroundColor#3"},          {"MainViewTextColor", "BackgroundColor#3"},
      {"KTButtonHoverColor", "KTButtonNormalColor"},
  };
  for (const Pair& p : pairs) {
    EXPECT_GE(contrast(getColor(p.text), getColor(p.background)), 4.5) << p.text << " on " << p.background;
  }
  // The widgets draw some text in fixed light colours over the first background.
  const QColor popupRow = QColor::fromRgbF(1, 1, 1, 0.6f);
  const QColor background = getColor("BackgroundColor#1");
  const QColor blended =
      QColor::fromRgbF(popupRow.alphaF() * 1 + (1 - popupRow.alphaF()) * background.redF(),
                       popupRow.alphaF() * 1 + (1 - popupRow.alphaF()) * background.greenF(),
                       popupRow.alphaF() * 1 + (1 - popupRow.alphaF()) * background.blueF());
  EXPECT_GE(contrast(blended, background), 4.5);
}

TEST(QuillonStyleList, JapaneseLaysOutWithoutMissingGlyphs) {
  const QString text = QStringLiteral("ダウンロード完了：動画を変換しています");
  QTextLayout layout(text, getFont("Font#14"));
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int glyphs = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (quint32 index : run.glyphIndexes()) {
      EXPECT_NE(index, 0u) << run.rawFont().familyName().toStdString();
      ++glyphs;
    }
  }
  EXPECT_EQ(glyphs, text.size());
}

}  // namespace
