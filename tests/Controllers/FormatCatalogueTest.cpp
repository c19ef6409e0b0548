// The output-format catalogue, the recent-format list and the accepted extensions: what ships, and how
// the readers treat damaged files.
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <cstdlib>

#include "Platform/Bundle.h"
#include "Platform/PropertyList.h"
#include "Services/Format/ConverterFormatInfo.h"
#include "Services/Format/FormatDetail.h"
#include "Services/Format/HistoryFormatList.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

namespace {

const QByteArray kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">";

// Wraps a body in the property-list header and the closing root tag, so the body must be exactly
// one root value. For example, plist("<array/>") gives a well-formed file whose root is an empty
// array.
QByteArray plist(const QByteArray& body) {
  return kHead + body + "</plist>\n";
}

// Builds one recent-list dictionary with width and height of -1, fixed audio and video IDs, and a
// suffix that defaults to ".mp4". Read back, it shows as "category title", so entry("MKV", "B") is
// listed as "MKV B".
QByteArray entry(const QByteArray& category, const QByteArray& title, const QByteArray& suffix = ".mp4") {
  return "<dict><key>categoryName</key><string>" + category + "</string><key>title</key><string>" + title +
         "</string><key>width</key><integer>-1</integer><key>height</key><integer>-1</integer>"
         "<key>audioID</key><integer>86018</integer><key>videoID</key><integer>27</integer>"
         "<key>suffix</key><string>" +
         suffix + "</string></dict>";
}

// The same entry without its "suffix".
QByteArray entryWithoutSuffix(const QByteArray& category, const QByteArray& title) {
  // This relies on entry's default suffix being ".mp4". If that default changed, the replace below
  // would match nothing and the suffix would stay in the entry.
  QByteArray e = entry(category, title);
  return e.replace("<key>suffix</key><string>.mp4</string>", "");
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as an empty array, so a missing file compares unequal to
  // any non-empty content.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Display names are kept in list order, so an EXPECT_EQ on the result checks both the members and
// their order.
QStringList names(const QList<FormatDetail>& formats) {
  QStringList out;
  for (const FormatDetail& f : formats) out << f.displayName();
  return out;
}

// A resources folder holding only the given catalogue, for as long as the object lives.
class CatalogueResources {
 public:
  // The static counter gives each instance its own folder (catalogue-1, catalogue-2, …), so a
  // later catalogue never overwrites a file that an earlier one wrote.
  explicit CatalogueResources(const QByteArray& catalogue) {
    static int counter = 0;
    const QString folder = TestEnvironment::makeFolder(QStringLiteral("catalogue-%1").arg(++counter));
    TestEnvironment::writeFile(folder + "/ConverterFormatList.plist", catalogue);
    // The previous value of QUILLON_RESOURCES is kept so the destructor can restore it. Objects
    // created in a loop each restore it in turn as they go out of scope.
    previous_ = qgetenv("QUILLON_RESOURCES");
    qputenv("QUILLON_RESOURCES", folder.toLocal8Bit());
  }
  ~CatalogueResources() { qputenv("QUILLON_RESOURCES", previous_); }

 private:
  QByteArray previous_;
};

// finderType lets a test write the finder under another element, e.g. "real" gives <real>2</real>.
// The suffix comes from the lowercased title, so "MKV" gets ".mkv", which the group test checks on
// every loaded format.
QByteArray catalogueEntry(const QByteArray& title, int finder, const QByteArray& items,
                          const QByteArray& finderType = "integer") {
  return "<dict><key>title</key><string>" + title + "</string><key>finder</key><" + finderType + ">" +
         QByteArray::number(finder) + "</" + finderType + "><key>suffix</key><string>." + title.toLower() +
         "</string><key>items</key><array>" + items + "</array></dict>";
}

// widthElement lets an item carry its width as a non-integer element, e.g. <real>640.0</real>, so
// a test can check that such an item is skipped.
QByteArray catalogueItem(const QByteArray& title, const QByteArray& widthElement = "<integer>640</integer>") {
  return "<dict><key>title</key><string>" + title + "</string><key>width</key>" + widthElement +
         "<key>height</key><integer>360</integer><key>audioID</key><integer>86018</integer>"
         "<key>videoID</key><integer>27</integer></dict>";
}

class HistoryFormatListTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh(); }
  // Moves on to a list file that does not exist yet.
  void fresh() { path_ = TestEnvironment::root() + "/history-" + QString::number(++counter_) + ".plist"; }
  QString path() const { return path_; }

 private:
  static inline int counter_ = 0;
  QString path_;
};

}  // namespace

// Equality looks only at the name. Width, audioID and suffix may all differ and the formats still
// compare equal, but a different title (here only in case) makes them unequal.
TEST(FormatDetail, TheBuiltInDefaultIsMP4SameAsSourceAndFormatsCompareByNameAlone) {
  const FormatDetail d = FormatDetail::builtInDefault();
  EXPECT_EQ(d.displayName(), "MP4 Same as source");
  EXPECT_EQ(std::tuple(d.width, d.height, d.audioID, d.videoID, d.suffix),
            std::tuple(qint64(-1), qint64(-1), qint64(86018), qint64(27), QString(".mp4")));
  FormatDetail other = d;
  other.width = 1280;
  other.audioID = 0;
  other.suffix = ".mov";
  EXPECT_EQ(other, d);
  other.title = "Same as Source";
  EXPECT_FALSE(other == d);
}

TEST(FormatCatalogue, TheShippedCatalogueLoadsEveryItemWithUniqueFindersAndKnownSuffixes) {
  const QVariantMap root = PropertyList::readDictionary(Bundle::main().path("ConverterFormatList", "plist"));
  const QVariantMap list = root.value("videoconvert_list").toMap();
  ASSERT_EQ(QSet<QString>(list.keyBegin(), list.keyEnd()), (QSet<QString>{"Video", "Audio", "Device"}));

  QSet<qint64> finders;
  int categories = 0;
  for (const QString& word : QStringList{"Video", "Audio", "Device"}) {
    // Every item of the file must load: a <real> where an <integer> belongs would drop it silently.
    int itemsInFile = 0;
    // The expected total is counted straight from the raw dictionary, so it does not depend on the
    // loader being checked.
    for (const QVariant& e : list.value(word).toList())
      itemsInFile += e.toMap().value("items").toList().size();
    // A new object is made for each word because loading appends to what the object already holds.
    // Reusing one object would make the counts add up across words.
    ConverterFormatInfo info("ConverterFormatList");
    info.loadFormats(word);
    EXPECT_EQ(info.formatDetailArray.size(), itemsInFile) << word.toStdString();
    EXPECT_EQ(info.formatCategoryArray.size(), list.value(word).toList().size()) << word.toStdString();
    for (const FormatCategory& c : info.formatCategoryArray) {
      // The set lives outside the word loop, so finders must be unique across all three groups,
      // not just within one.
      EXPECT_FALSE(finders.contains(c.id)) << "finder " << c.id << " twice";
      finders.insert(c.id);
      EXPECT_TRUE(c.suffix.startsWith('.')) << c.title.toStdString();
      ++categories;
    }
    for (const FormatDetail& f : info.formatDetailArray) {
      // videoID is zero exactly for the Audio group's formats. A Video or Device format with no
      // video stream would fail here, and so would an Audio format that has one.
      EXPECT_EQ(f.videoID == 0, word == "Audio") << f.displayName().toStdString();
      EXPECT_NE(f.audioID, 0) << f.displayName().toStdString();
    }
  }
  // The shipped file holds 19 categories across Video, Audio and Device together.
  EXPECT_EQ(categories, 19);

  ConverterFormatInfo video("ConverterFormatList");
  video.loadFormats("Video");
  const auto mp4 = std::find_if(video.formatDetailArray.cbegin(), video.formatDetailArray.cend(),
                                [](const FormatDetail& f) { return f.displayName() == "MP4 720p"; });
  ASSERT_NE(mp4, video.formatDetailArray.cend());
  EXPECT_EQ(std::tuple(mp4->width, mp4->height, mp4->suffix),
            std::tuple(qint64(1280), qint64(720), QString(".mp4")));
}

// The key "Video and Audio" is loaded for both words, while the lowercase "video" key never
// matches "Video", so LOWER never appears. The "Audio" key holds a string and adds nothing. BAD,
// whose finder is a <real>, is dropped whole. EMPTY is kept as a category with no formats. The
// stray string is skipped, and in MOV, item D (real width) and the string are dropped while E is
// kept.
TEST(FormatCatalogue, GroupsLoadUnderEveryWordTheirKeyHoldsAndBrokenEntriesAndItemsAreSkipped) {
  const QByteArray body =
      "<dict><key>videoconvert_list</key><dict>"
      "<key>Video and Audio</key><array>" +
      catalogueEntry("MKV", 1, catalogueItem("A") + catalogueItem("B")) +
      catalogueEntry("BAD", 2, catalogueItem("C"), "real") + catalogueEntry("EMPTY", 3, "") +
      "<string>not an entry</string>" +
      catalogueEntry("MOV", 4,
                     catalogueItem("D", "<real>640.0</real>") + "<string>x</string>" + catalogueItem("E")) +
      "</array>"
      "<key>video</key><array>" +
      catalogueEntry("LOWER", 5, catalogueItem("F")) +
      "</array>"
      "<key>Audio</key><string>not a group</string>"
      "</dict></dict>";
  CatalogueResources resources(plist(body));

  struct Case {
    QString word;
    QStringList categories;
    QStringList formats;
  };
  const Case cases[] = {
      {"Video", {"MKV", "EMPTY", "MOV"}, {"MKV A", "MKV B", "MOV E"}},
      {"Audio", {"MKV", "EMPTY", "MOV"}, {"MKV A", "MKV B", "MOV E"}},
      {"Device", {}, {}},
  };
  for (const Case& c : cases) {
    ConverterFormatInfo info("ConverterFormatList");
    info.loadFormats(c.word);
    QStringList categories;
    for (const FormatCategory& category : info.formatCategoryArray) categories << category.title;
    EXPECT_EQ(categories, c.categories) << c.word.toStdString();
    EXPECT_EQ(names(info.formatDetailArray), c.formats) << c.word.toStdString();
    // Each format takes its suffix from its category, e.g. category "MKV" gives ".mkv".
    for (const FormatDetail& f : info.formatDetailArray) EXPECT_EQ(f.suffix, "." + f.categoryName.toLower());
  }

  // A second word appends to what the object holds.
  ConverterFormatInfo info("ConverterFormatList");
  // Each word contributes the three formats MKV A, MKV B and MOV E, so the two calls together give
  // 3 + 3 = 6.
  info.loadFormats("Video");
  info.loadFormats("Audio");
  EXPECT_EQ(info.formatDetailArray.size(), 6);
}

TEST(FormatCatalogue, AMissingOrShapelessCatalogueLoadsNothing) {
  // An empty file, a root array, and a videoconvert_list that is an array rather than a dictionary
  // all leave handler unset and the format list empty.
  for (const QByteArray& content :
       {QByteArray(), plist("<array/>"), plist("<dict><key>videoconvert_list</key><array/></dict>")}) {
    CatalogueResources resources(content);
    ConverterFormatInfo info("ConverterFormatList");
    info.loadFormats("Video");
    EXPECT_FALSE(info.handler.has_value());
    EXPECT_TRUE(info.formatDetailArray.isEmpty());
  }
}

// FormatList is a flat array of strings. Each of the ten containers must appear in both lower and
// upper case, and the file holds 52 names in all.
TEST(FormatCatalogue, TheAcceptedExtensionsAreEveryContainerInBothCases) {
  const std::optional<QVariant> root = PropertyList::read(Bundle::main().path("FormatList", "plist"));
  ASSERT_TRUE(root && PropertyList::isArray(*root));
  QStringList extensions;
  for (const QVariant& v : root->toList()) {
    ASSERT_TRUE(PropertyList::isString(v));
    extensions << v.toString();
  }
  for (const QString& lower :
       QStringList{"mp4", "mov", "mkv", "webm", "mp3", "m4a", "wav", "flac", "aiff", "m2ts"}) {
    EXPECT_TRUE(extensions.contains(lower)) << lower.toStdString();
    EXPECT_TRUE(extensions.contains(lower.toUpper())) << lower.toStdString();
  }
  EXPECT_EQ(extensions.size(), 52);
}

// A dictionary without a suffix is dropped on its own ("MKV B" survives), but a single
// non-dictionary element empties the whole list, even when a valid entry comes before it. The
// default is the built-in one whenever the first usable entry is missing.
TEST_F(HistoryFormatListTest, UnusableFirstEntriesGiveTheBuiltInDefaultWhileTheRecentPageKeepsUsableOnes) {
  struct Case {
    const char* what;
    std::optional<QByteArray> file;
    QStringList recent;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, {}},
      {"empty array", plist("<array/>"), {}},
      {"root dictionary", plist("<dict>" + QByteArray("<key>a</key><string>b</string>") + "</dict>"), {}},
      {"first lacks suffix",
       plist("<array>" + entryWithoutSuffix("MOV", "A") + entry("MKV", "B") + "</array>"),
       {"MKV B"}},
      {"a string among them", plist("<array>" + entry("MOV", "A") + "<string>x</string></array>"), {}},
      {"not a list at all", QByteArray("garbage"), {}},
  };
  for (const Case& c : cases) {
    fresh();
    if (c.file) TestEnvironment::writeFile(path(), *c.file);
    EXPECT_EQ(HistoryFormatList::defaultFormat(path()).displayName(), "MP4 Same as source") << c.what;
    EXPECT_EQ(names(HistoryFormatList::read(path())), c.recent) << c.what;
  }
  fresh();
  // A usable first entry becomes the default with its own fields, so its ".mkv" suffix comes
  // through rather than the built-in ".mp4".
  TestEnvironment::writeFile(path(), plist("<array>" + entry("MKV", "B", ".mkv") + "</array>"));
  EXPECT_EQ(HistoryFormatList::defaultFormat(path()).suffix, ".mkv");
}

TEST_F(HistoryFormatListTest, RecordingPutsANewFormatFirstAndLeavesAListedOneByteForByte) {
  QByteArray five = "<array>";
  // Writes five MOV entries titled T0 to T4.
  for (int i = 0; i < 5; ++i) five += entry("MOV", "T" + QByteArray::number(i));
  five += "</array>";
  TestEnvironment::writeFile(path(), plist(five));
  const QByteArray before = readAll(path());

  // Fields in order are category, title, width, height, audioID, videoID and suffix. This matches
  // "MOV T3" by name only, so nothing is written even though every other field differs.
  FormatDetail listed{"MOV", "T3", 1920, 1080, 0, 173, ".mkv"};  // other sizes and codecs: still listed
  HistoryFormatList::record(listed, path());
  EXPECT_EQ(readAll(path()), before);

  const FormatDetail chosen{"WEBM", "720p", 1280, 720, 86076, 167, ".webm"};
  HistoryFormatList::record(chosen, path());
  // The new format is put in front and nothing is dropped: five entries become six, the old first
  // (MOV T0) moves to index 1, and the default follows the new first entry.
  const QList<FormatDetail> after = HistoryFormatList::read(path());
  ASSERT_EQ(after.size(), 6);
  EXPECT_EQ(after.first().displayName(), "WEBM 720p");
  EXPECT_EQ(std::tuple(after.first().width, after.first().audioID, after.first().suffix),
            std::tuple(qint64(1280), qint64(86076), QString(".webm")));
  EXPECT_EQ(after[1].displayName(), "MOV T0");
  EXPECT_EQ(HistoryFormatList::defaultFormat(path()).displayName(), "WEBM 720p");
}

// Each content case has no usable entry: dictionaries without a string title, an empty array, a
// lone string, or no file. Recording replaces all of them with a one-entry list written as an XML
// property list.
TEST_F(HistoryFormatListTest, ListsWithNothingToCompareAreReplacedByTheNewFormatAlone) {
  const FormatDetail chosen{"MP3", "Same as source", -1, -1, 86017, 0, ".mp3"};
  const QByteArray noTitles =
      "<array><dict><key>categoryName</key><string>MOV</string></dict>"
      "<dict><key>title</key><integer>3</integer></dict></array>";
  for (const std::optional<QByteArray>& content :
       {std::optional<QByteArray>(plist(noTitles)), std::optional<QByteArray>(plist("<array/>")),
        std::optional<QByteArray>(plist("<array><string>x</string></array>")), std::optional<QByteArray>()}) {
    fresh();
    if (content) TestEnvironment::writeFile(path(), *content);
    HistoryFormatList::record(chosen, path());
    const std::optional<QVariant> written = PropertyList::read(path());
    ASSERT_TRUE(written && PropertyList::isArray(*written));
    ASSERT_EQ(written->toList().size(), 1);
    EXPECT_EQ(FormatDetail::fromDictionary(written->toList().first().toMap())->displayName(),
              "MP3 Same as source");
    EXPECT_TRUE(readAll(path()).startsWith("<?xml"));
  }
}

TEST_F(HistoryFormatListTest, SeedingCopiesTheBundledListOnceAndLogsAFailedCopy) {
  // When the path is absent, seeding copies the bundled file byte for byte.
  HistoryFormatList::seed(path());
  const QByteArray bundled = readAll(Bundle::main().path("HistoryFormatList", "plist"));
  ASSERT_FALSE(bundled.isEmpty());
  EXPECT_EQ(readAll(path()), bundled);
  // The first and later appearances agree: the seed's first entry is the built-in default.
  EXPECT_EQ(HistoryFormatList::defaultFormat(path()).displayName(), "MP4 Same as source");
  EXPECT_EQ(HistoryFormatList::defaultFormat(path()).suffix, ".mp4");

  TestEnvironment::writeFile(path(), plist("<array>" + entry("MKV", "B") + "</array>"));
  // A second seed keeps an existing file rather than overwriting it with the bundled one.
  HistoryFormatList::seed(path());
  EXPECT_EQ(names(HistoryFormatList::read(path())), QStringList{"MKV B"});

  LogCapture log;
  const QString unreachable = TestEnvironment::root() + "/no-such-folder/HistoryFormatList.plist";
  // The parent folder does not exist, so the copy fails. No file is created, and exactly one error
  // line is logged.
  HistoryFormatList::seed(unreachable);
  EXPECT_FALSE(QFile::exists(unreachable));
  const QStringList errors = log.errorLines();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors.first().contains("Init history format list plist failed: "))
      << errors.first().toStdString();
}
