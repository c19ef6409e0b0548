// The style catalogue against fixture style lists read through the real property-list reader.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <cmath>
#include <limits>

#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/UIInfo.h"
#include "ScopedResources.h"
#include "support/LogCapture.h"

namespace {

const QByteArray kFixtureList = R"(
  <key>Both</key><dict><key>colorRed</key><integer>255</integer><key>colorGreen</key><integer>0</integer>
    <key>colorBlue</key><integer>0</integer><key>colorHex</key><string>0000FF</string>
    <key>alpha</key><integer>1</integer></dict>
  <key>HexOnly</key><dict><key>colorHex</key><string>FFFFFF</string><key>alpha</key><real>1</real></dict>
  <key>RGBNoAlpha</key><dict><key>colorRed</key><integer>10</integer><key>colorGreen</key><integer>20</integer>
    <key>colorBlue</key><integer>30</integer></dict>
  <key>RedOnly</key><dict><key>colorRed</key><integer>255</integer><key>alpha</key><real>1</real></dict>
  <key>WholeReal</key><dict><key>colorRed</key><real>51.0</real><key>colorGreen</key><integer>102</integer>
    <key>colorBlue</key><integer>153</integer><key>alpha</key><real>0.5</real></dict>
  <key>FractionRed</key><dict><key>colorRed</key><real>12.5</real><key>colorHex</key><string>00FF00</string>
    <key>alpha</key><real>1</real></dict>
  <key>TextRed</key><dict><key>colorRed</key><string>255</string><key>alpha</key><real>1</real></dict>
  <key>NotADictionary</key><string>red</string>
  <key>Plain</key><dict><key>colorRed</key><integer>255</integer><key>colorGreen</key><integer>255</integer>
    <key>colorBlue</key><integer>255</integer><key>alpha</key><real>1</real></dict>
  <key>PlainDark</key><dict><key>colorRed</key><integer>0</integer><key>colorGreen</key><integer>0</integer>
    <key>colorBlue</key><integer>255</integer><key>alpha</key><real>1</real></dict>
  <key>OnlyPlain</key><dict><key>colorRed</key><integer>0</integer><key>colorGreen</key><integer>255</integer>
    <key>colorBlue</key><integer>0</integer><key>alpha</key><real>1</real></dict>
  <key>Size14Real</key><dict><key>font</key><string>DejaVu Sans</string><key>size</key><real>14.0</real></dict>
  <key>Size13Half</key><dict><key>font</key><string>DejaVu Sans</string><key>size</key><real>13.5</real></dict>
  <key>SizeText</key><dict><key>font</key><string>DejaVu Sans</string><key>size</key><string>14</string></dict>
  <key>UnknownFamily</key><dict><key>font</key><string>No Such Family Quillon</string>
    <key>size</key><integer>14</integer></dict>
  <key>SomeGradient</key><dict><key>colors</key><array>
    <dict><key>colorRed</key><integer>255</integer><key>alpha</key><real>1</real></dict>
    <string>skipped</string>
    <dict><key>colorBlue</key><integer>255</integer></dict>
    <dict><key>colorGreen</key><real>12.5</real><key>alpha</key><integer>1</integer></dict>
  </array></dict>
  <key>PlainColors</key><dict><key>colors</key><array>
    <dict><key>colorRed</key><integer>255</integer><key>alpha</key><real>1</real></dict>
    <dict><key>colorRed</key><integer>255</integer><key>alpha</key><real>1</real></dict>
  </array></dict>
  <key>BrokenGradient</key><dict><key>colors</key><string>not a list</string></dict>
)";

constexpr double kOver = 256.0 / 255.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Rgba {
  double r, g, b, a;
};

void expectColor(const QColor& c, const Rgba& want, const std::string& what) {
  // Extended components are kept at half precision.
  EXPECT_NEAR(c.redF(), want.r, 2e-3) << what;
  EXPECT_NEAR(c.greenF(), want.g, 2e-3) << what;
  EXPECT_NEAR(c.blueF(), want.b, 2e-3) << what;
  EXPECT_NEAR(c.alphaF(), want.a, 2e-3) << what;
}

class UIInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(resources.writeStyleList(kFixtureList)); }
  void TearDown() override { UIInfo::defaultInfo().setMode("Light"); }
  ScopedResources resources;
};

TEST_F(UIInfoTest, ColoursFollowTheEntryAndTheAskedAlpha) {
  struct Case {
    const char* key;
    double alpha;
    Rgba want;
  };
  const Case cases[] = {
      {"Both", 1.0, {1, 0, 0, 1}},    // RGB wins under alpha 1
      {"Both", 0.5, {0, 0, 1, 0.5}},  // hex wins under any other alpha
      {"Both", kNaN, {0, 0, 1, 0}},   // not-a-number is "another alpha", not 1
      {"HexOnly", 1.0, {1, 1, 1, 1}},
      {"HexOnly", 0.4, {1, 1, 1, 0.4}},
      {"RGBNoAlpha", 1.0, {10 / 255.0, 20 / 255.0, 30 / 255.0, 0}},  // no "alpha": invisible
      {"RedOnly", 1.0, {1, kOver, kOver, 1}},                        // only red is tested for 256
      {"WholeReal", 1.0, {0.2, 0.4, 0.6, 0.5}},                      // an integral <real> is an integer
      {"FractionRed", 1.0, {0, 1, 0, 1}},  // 12.5 counts as absent: the hex colour shows
      {"TextRed", 1.0, {0, 0, 0, 1}},      // "255" as text counts as absent
      {"NotADictionary", 1.0, {0, 0, 0, 1}},
      {"Unknown", 1.0, {0, 0, 0, 1}},
      {"Unknown", 0.3, {kOver, kOver, kOver, 0.3}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.key) + " at " + std::to_string(c.alpha);
    expectColor(getColor(c.key, c.alpha), c.want, what);
    expectColor(UIInfo::defaultInfo().nsColor(c.key, c.alpha), c.want, what);
  }
  // The rebuilt colour keeps the components and takes exactly the asked alpha.
  expectColor(colorFromUIKey("RGBNoAlpha"), {10 / 255.0, 20 / 255.0, 30 / 255.0, 1}, "rebuilt");
  expectColor(colorFromUIKey("Both", 0.25), {0, 0, 1, 0.25}, "rebuilt at 0.25");
}

TEST_F(UIInfoTest, DarkModePrefersDarkVariantsOnlyWhenSpelledExactly) {
  struct Case {
    const char* mode;
    const char* key;
    Rgba want;
  };
  const Case cases[] = {
      {"Dark", "Plain", {0, 0, 1, 1}},
      {"Dark", "OnlyPlain", {0, 1, 0, 1}},
      {"dark", "Plain", {1, 1, 1, 1}},
      {"Light", "Plain", {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    UIInfo::defaultInfo().setMode(c.mode);
    expectColor(getColor(c.key), c.want, std::string(c.mode) + " " + c.key);
  }
  UIInfo::defaultInfo().modifyMode([](QString& mode) { mode = "Dark"; });
  EXPECT_EQ(UIInfo::defaultInfo().mode(), "Dark");
}

TEST_F(UIInfoTest, FontsTakeWholeSizesInPixelsAndNeverFailSilently) {
  ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Sans"));
  struct Case {
    const char* key;
    int pixels;
  };
  for (const Case& c : {Case{"Size14Real", 14}, Case{"Size13Half", 12}, Case{"SizeText", 12}}) {
    const QFont font = getFont(c.key);
    EXPECT_EQ(font.family(), "DejaVu Sans") << c.key;
    EXPECT_EQ(font.pixelSize(), c.pixels) << c.key;
    ASSERT_TRUE(fontFromUIKey(c.key).has_value()) << c.key;
    EXPECT_EQ(fontFromUIKey(c.key)->pixelSize(), c.pixels) << c.key;
  }
  // A family that is not installed: the default font from getFont, nothing from the optional form.
  EXPECT_EQ(getFont("UnknownFamily"), QFont());
  EXPECT_FALSE(fontFromUIKey("UnknownFamily").has_value());
  // A missing key means "Helvetica", which Debian does not install.
  EXPECT_EQ(UIInfo::defaultInfo().myui("Unknown").fontName, "Helvetica");
  EXPECT_EQ(UIInfo::defaultInfo().myui("Unknown").size, 12.0);
  ASSERT_FALSE(QFontDatabase::hasFamily("Helvetica"));
  EXPECT_EQ(getFont("Unknown"), QFont());
}

TEST_F(UIInfoTest, GradientStopsAreReadOnlyUnderGradientKeys) {
  const QList<QColor> stops = UIInfo::defaultInfo().nsGradientColors("SomeGradient");
  ASSERT_EQ(stops.size(), 3);  // the text element is skipped
  expectColor(stops[0], {1, 0, 0, 1}, "first stop");
  expectColor(stops[1], {0, 0, 1, 0}, "a stop without alpha is transparent");
  expectColor(stops[2], {0, 0, 0, 1}, "a fractional member reads as 0");
  EXPECT_TRUE(UIInfo::defaultInfo().nsGradientColors("PlainColors").isEmpty());
  EXPECT_TRUE(UIInfo::defaultInfo().nsGradientColors("BrokenGradient").isEmpty());
  EXPECT_TRUE(UIInfo::defaultInfo().nsGradientColors("UnknownGradient").isEmpty());
}

TEST_F(UIInfoTest, AnEditedListIsSeenAtTheNextLookup) {
  // Same length, different bytes: a cache keyed on size or time would miss the edit.
  const QByteArray red =
      "<key>Edited</key><dict><key>colorHex</key><string>FF0000</string>"
      "<key>alpha</key><real>1</real></dict>";
  QByteArray blue = red;
  blue.replace("FF0000", "0000FF");
  ASSERT_TRUE(resources.writeStyleList(red));
  expectColor(getColor("Edited"), {1, 0, 0, 1}, "before");
  ASSERT_TRUE(resources.writeStyleList(blue));
  expectColor(getColor("Edited"), {0, 0, 1, 1}, "after");
}

// The list is kept parsed between lookups, yet every lookup answers from the file as it is: an edit in place
// that keeps the size and the second (only the nanoseconds of its time differ), a removal, a restoration.
TEST_F(UIInfoTest, EachLookupAnswersFromTheListAsItIsNow) {
  const QByteArray red =
      "<key>Edited</key><dict><key>colorHex</key><string>FF0000</string>"
      "<key>alpha</key><real>1</real></dict>";
  QByteArray blue = red;
  blue.replace("FF0000", "0000FF");
  const QString list = resources.path() + "/FixtureUI.plist";
  // Long past, so that no lookup has reason to distrust the file's stamp.
  constexpr qint64 kSecond = 1700000000;
  struct Step {
    const char* what;
    const QByteArray* bytes;  // null: the file is removed
    long nanoseconds;
    Rgba want;
    int missingLines;
  };
  const Step steps[] = {
      {"first reading", &red, 100, {1, 0, 0, 1}, 0},
      {"same size, same second", &blue, 200, {0, 0, 1, 1}, 0},
      {"unchanged", &blue, 200, {0, 0, 1, 1}, 0},
      {"removed", nullptr, 0, {0, 0, 0, 1}, 2},
      {"removed, looked up again", nullptr, 0, {0, 0, 0, 1}, 2},
      {"restored", &red, 100, {1, 0, 0, 1}, 0},
  };
  for (const Step& step : steps) {
    if (step.bytes) {
      ASSERT_TRUE(resources.writeStyleList(*step.bytes)) << step.what;
      ASSERT_TRUE(TestEnvironment::setModifiedTime(list, kSecond, step.nanoseconds)) << step.what;
    } else {
      QFile::remove(list);
    }
    LogCapture log;
    expectColor(getColor("Edited"), step.want, step.what);
    EXPECT_EQ(log.lines().count("Could not find .plist file"), step.missingLines) << step.what;
  }
}

TEST(UIInfoMissingList, EveryLookupLogsTwiceAndGivesDefaults) {
  struct Case {
    const char* name;
    QVariantMap info;
    QByteArray listBytes;  // empty: no list file
  };
  const Case cases[] = {
      {"no Info.plist", {}, {}},
      {"no File Name", {{"CFBundleIdentifier", "org.quillon.Quillon"}}, {}},
      {"File Name not text", {{"File Name", qint64(3)}}, {}},
      {"no list file", ScopedResources::defaultInfo(), {}},
      {"unreadable list", ScopedResources::defaultInfo(), "this is not a property list"},
      {"root not a dictionary", ScopedResources::defaultInfo(),
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
  };
  for (const Case& c : cases) {
    ScopedResources resources(c.info);
    if (!c.listBytes.isEmpty()) {
      ASSERT_TRUE(resources.write("FixtureUI.plist", c.listBytes));
    }
    LogCapture log;
    expectColor(getColor("TextColor#1"), {0, 0, 0, 1}, c.name);
    EXPECT_EQ(log.lines().count("Could not find .plist file"), 2) << c.name;
    EXPECT_EQ(log.lines().size(), 2) << c.name;
    expectColor(getColor("TextColor#1", 0.1), {kOver, kOver, kOver, 0.1}, c.name);
    EXPECT_EQ(UIInfo::defaultInfo().myui("Font#14").fontName, "Helvetica") << c.name;
  }
}

TEST(ColorFromHex, ReadsOnlyStrictHexDigits) {
  struct Case {
    const char* hex;
    Rgba want;
  };
  const Case cases[] = {
      {"FF0000", {1, 0, 0, 1}},
      {"FF", {0, 0, 1, 1}},
      {"ABC", {0, 0x0A / 255.0, 0xBC / 255.0, 1}},
      {"1234567", {0x23 / 255.0, 0x45 / 255.0, 0x67 / 255.0, 1}},
      {"ff8800", {1, 0x88 / 255.0, 0, 1}},
      {"7FFFFFFFFFFFFFFF", {1, 1, 1, 1}},  // the largest value still reads
      {"#FF0000", {0, 0, 0, 1}},
      {"", {0, 0, 0, 1}},
      {"FF0000 ", {0, 0, 0, 1}},
      {" FF0000", {0, 0, 0, 1}},
      {"-FF", {0, 0, 0, 1}},
      {"+FF", {0, 0, 0, 1}},
      {"0xFF", {0, 0, 0, 1}},
      {"8000000000000000", {0, 0, 0, 1}},  // one above: overflow reads as 0, not saturated
      {"FFFFFFFFFFFFFFFFFFFF", {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    expectColor(colorFromHex(c.hex), c.want, std::string("\"") + c.hex + "\"");
  }
  expectColor(colorFromHex("00FF00", 0.25), {0, 1, 0, 0.25}, "alpha");
}

}  // namespace
