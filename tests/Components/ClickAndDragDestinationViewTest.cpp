// The drop-or-click target: what a drop hands on (folders opened one level), what it refuses, the file
// dialog a click opens, and where its title sits.
#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>

#include "Components/ClickAndDragDestinationView.h"
#include "WidgetFixtures.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

namespace {

// Each didReceive call becomes one entry in received and one in sources, so tests can check how
// many hand-ons happened and how the URLs were grouped.
class Receiver : public QObject, public DestinationViewDelegate {
 public:
  QList<QList<QUrl>> received;
  QStringList sources;
  void didReceive(const QList<QUrl>& urls, const QString& source) override {
    received << urls;
    sources << source;
  }
};

// Makes dropped URLs relative to the test folder, so that root/F/b.mp4 becomes "F/b.mp4" and the
// expectations do not depend on the random folder name.
QStringList paths(const QList<QUrl>& urls, const QString& root) {
  QStringList list;
  for (const QUrl& url : urls) list << QDir(root).relativeFilePath(url.toLocalFile());
  return list;
}

// Sends a whole drag (enter, then drop) of data to the view; whether the drop was taken.
bool dragAndDrop(QWidget* view, QMimeData* data, bool* enteredAccepted = nullptr) {
  const QPointF at(view->width() / 2.0, view->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(view, &enter);
  // True only when the view took the enter event and chose CopyAction out of the offered Copy and
  // Move.
  if (enteredAccepted) *enteredAccepted = enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
  // Both events share the caller's data; neither takes ownership of it.
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(view, &drop);
  return drop.isAccepted();
}

class DestinationViewTest : public ::testing::Test {
 protected:
  ClickAndDragDestinationView view;
  Receiver receiver;
  // The random number gives each fixture instance its own folder, so files from another test
  // cannot show up in a drop.
  QString root =
      TestEnvironment::makeFolder("drop-" + QString::number(QRandomGenerator::global()->generate()));

  void SetUp() override {
    view.resize(600, 400);
    // awakeFromNib follows configure because configure alone does not change what is shown, as
    // TitleAndPictureFollowTheViewsSize checks.
    view.configure("VideoConvertImage", "Drop files", 5, QColor(255, 255, 255, 178), QColor(0, 0, 0, 51));
    view.awakeFromNib();
    view.setDelegate(&receiver);
  }

  void touch(const QString& relative) { ASSERT_TRUE(TestEnvironment::writeFile(root + "/" + relative, "x")); }
  QUrl url(const QString& relative) { return QUrl::fromLocalFile(root + "/" + relative); }
};

TEST_F(DestinationViewTest, DropHandsOnFilesAndEachFolderByItsVisibleEntries) {
  // Two top-level files, a folder F with two videos, a hidden file and a subfolder, plus a
  // symbolic link to F.
  for (const char* f : {"a.mp4", "z.mkv", "F/b.mp4", "F/c.mp4", "F/.hidden", "F/sub/d.mp4"}) touch(f);
  ASSERT_TRUE(QFile::link(root + "/F", root + "/linked"));

  auto* data = new QMimeData;
  // Expected result: F is replaced by its visible entries (b.mp4, c.mp4, and sub listed but not
  // opened, .hidden skipped), the link stays one entry, the web URL is dropped, and the order of
  // the drop is kept.
  data->setUrls({url("a.mp4"), url("F/"), url("z.mkv"), url("linked"), QUrl("https://example.com/x.mp4")});
  bool welcomed = false;
  // The events do not own the mime data, so this pointer deletes it when the test ends.
  std::unique_ptr<QMimeData> owner(data);
  EXPECT_TRUE(dragAndDrop(&view, data, &welcomed));
  EXPECT_TRUE(welcomed);
  ASSERT_EQ(receiver.received.size(), 1);
  EXPECT_EQ(paths(receiver.received[0], root),
            QStringList({"a.mp4", "F/b.mp4", "F/c.mp4", "F/sub", "z.mkv", "linked"}));
  EXPECT_EQ(receiver.sources, QStringList{"Drop"});
  // The drag state is cleared once the drop is over.
  EXPECT_FALSE(view.isReceivingDrag());
}

TEST_F(DestinationViewTest, TextOnlyDragIsWelcomedButItsDropRefused) {
  QMimeData text;
  text.setText("not a file");
  bool welcomed = false;
  EXPECT_FALSE(dragAndDrop(&view, &text, &welcomed));
  EXPECT_TRUE(welcomed);
  EXPECT_TRUE(receiver.received.isEmpty());

  // A path that is not there is handed on for the delegate to judge; an empty folder adds nothing.
  QDir(root).mkpath("empty");
  QMimeData files;
  // The empty folder has no entries to add; the missing file is passed through unchanged.
  files.setUrls({url("empty"), url("gone.mp4")});
  EXPECT_TRUE(dragAndDrop(&view, &files));
  ASSERT_EQ(receiver.received.size(), 1);
  EXPECT_EQ(paths(receiver.received[0], root), QStringList{"gone.mp4"});
}

TEST_F(DestinationViewTest, DropWithoutDelegateIsStillTaken) {
  // The drop is accepted even though nobody receives the URLs.
  view.setDelegate(nullptr);
  touch("a.mp4");
  QMimeData data;
  data.setUrls({url("a.mp4")});
  EXPECT_TRUE(dragAndDrop(&view, &data));
}

TEST_F(DestinationViewTest, TitleAndPictureFollowTheViewsSize) {
  view.show();
  view.configure("VideoConvertImage", "Drop here!", 5, Qt::white, Qt::black);
  view.awakeFromNib();
  // At 600×400 the picture of 160×90 is centred at ((600−160)/2, (400−90)/2) = (220, 155). The
  // title, 10 graphemes at 24 each = 240 wide, sits at (600−240)/2 = 180 with its bottom at 364+16
  // = 380, 20 above the edge.
  EXPECT_EQ(view.titleLabel()->geometry(), QRect(180, 364, 240, 16));
  EXPECT_EQ(view.imageView()->geometry(), QRect(220, 155, 160, 90));
  EXPECT_FALSE(view.imageView()->pixmap().isNull());
  // Graphemes count, not code units.
  view.configure("VideoConvertImage", QStringLiteral("ファイルを追加"), 5, Qt::white, Qt::black);
  view.awakeFromNib();
  // Seven graphemes give 7×24 = 168.
  EXPECT_EQ(view.titleLabel()->width(), 7 * 24);

  view.resize(800, 500);
  // After resizing to 800×500 the picture moves to ((800−160)/2, (500−90)/2) = (320, 205), and the
  // title bottom stays 20 above the edge, at 480.
  EXPECT_EQ(view.imageView()->geometry(), QRect(320, 205, 160, 90));
  EXPECT_EQ(view.titleLabel()->geometry().bottom() + 1, 500 - 20);

  // configure alone changes nothing on screen.
  QLabel* before = view.titleLabel();
  // Without awakeFromNib the same label keeps the previous text.
  view.configure("VideoConvertImage", "Another title", 5, Qt::white, Qt::black);
  EXPECT_EQ(view.titleLabel(), before);
  EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("ファイルを追加"));
}

TEST_F(DestinationViewTest, PaintsDashedBorderOverItsBackground) {
  // A red border 4 wide over a blue background.
  view.configure("", "", 4, QColor(255, 0, 0), QColor(0, 0, 255));
  view.awakeFromNib();
  const QImage image = renderTree(&view);
  // Along the top edge dashes and gaps of 12 alternate, the whole stroke inside the view.
  int red = 0;
  int blue = 0;
  int runs = 0;
  bool inDash = false;
  // Scans 560 pixels along y = 2, inside the 4-wide stroke. Dashes and gaps of 12 give about 280
  // red and 280 blue pixels and about 560/24 ≈ 23 dashes.
  for (int x = 20; x < 580; ++x) {
    const QColor c = image.pixelColor(x, 2);
    const bool dash = c.red() > 200 && c.blue() < 60;
    if (dash) ++red;
    if (c == QColor(0, 0, 255)) ++blue;
    if (dash && !inDash) ++runs;
    inDash = dash;
  }
  EXPECT_NEAR(red, 280, 30);
  EXPECT_NEAR(blue, 280, 30);
  EXPECT_NEAR(runs, 560 / 24, 2);
  // The middle of the view shows only the background.
  EXPECT_EQ(image.pixelColor(300, 200), QColor(0, 0, 255));

  // No width: a solid line one pixel wide.
  view.configure("", "", 0, QColor(255, 0, 0), QColor(0, 0, 255));
  view.awakeFromNib();
  const QImage solid = renderTree(&view);
  // Samples 12 apart would alternate dash and gap if the line were dashed, so all three being red
  // shows it is solid. Blue at y = 2 shows it is one pixel wide.
  for (int x : {20, 32, 44}) EXPECT_GT(solid.pixelColor(x, 0).red(), 120) << x;
  EXPECT_EQ(solid.pixelColor(32, 2), QColor(0, 0, 255));
}

TEST_F(DestinationViewTest, ClickOpensTheFileDialogAndHandsOnTheChoice) {
  QWidget window;
  window.resize(700, 500);
  // The target sits inside a window, so presses sent to the window at (50, 50) land on the target
  // at its origin.
  auto* target = new ClickAndDragDestinationView(&window);
  target->resize(600, 400);
  target->configure("VideoConvertImage", "Drop files", 5, Qt::white, QColor(0, 0, 0, 51));
  target->awakeFromNib();
  target->setDelegate(&receiver);
  // Files only, not folders, which gives the ExistingFiles mode checked below.
  target->canChooseFile = true;
  target->canChooseFolder = false;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, Waits::kBound));
  touch("pick/one.mp4");
  touch("pick/two.mkv");

  sendEnter(target);
  EXPECT_EQ(target->cursor().shape(), Qt::PointingHandCursor);
  // The press darkens the background and opens the panel that openPanel returns.
  QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(target->shownBackgroundColor(), target->clickDownBackgroundColor);
  QFileDialog* dialog = target->openPanel();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  // The first name filter lists the accepted media extensions.
  EXPECT_TRUE(dialog->nameFilters().first().contains("*.mp4"));
  EXPECT_TRUE(dialog->nameFilters().first().contains("*.asx"));

  // Cancelled: nothing handed on, and the background is back although the dialog took the release.
  dialog->reject();
  EXPECT_TRUE(receiver.received.isEmpty());
  EXPECT_EQ(target->shownBackgroundColor(), target->backgroundColor);

  QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
  dialog = target->openPanel();
  ASSERT_NE(dialog, nullptr);
  dialog->setDirectory(root + "/pick");
  // Typed into the dialog's name field, as a user picking two files does.
  auto* names = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(names, nullptr);
  names->setText("\"one.mp4\" \"two.mkv\"");
  // The typed names are read relative to the directory set above.
  static_cast<QDialog*>(dialog)->accept();
  ASSERT_EQ(receiver.received.size(), 1);
  EXPECT_EQ(paths(receiver.received[0], root), QStringList({"pick/one.mp4", "pick/two.mkv"}));
  // "ClickEmpty" tells a click-and-choose apart from the "Drop" source.
  EXPECT_EQ(receiver.sources, QStringList{"ClickEmpty"});
  EXPECT_EQ(target->shownBackgroundColor(), target->backgroundColor);
}

TEST_F(DestinationViewTest, WithoutPanelAClickOnlyDarkensWhileHeld) {
  // With the panel switched off there is no pointing cursor and no dialog; only the pressed colour
  // shows, until the release.
  view.canOpenPanel = false;
  sendEnter(&view);
  EXPECT_NE(view.cursor().shape(), Qt::PointingHandCursor);
  QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(view.shownBackgroundColor(), view.clickDownBackgroundColor);
  EXPECT_EQ(view.openPanel(), nullptr);
  QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_EQ(view.shownBackgroundColor(), view.backgroundColor);
}

// Nothing is configured, so the view's default choice flags decide the mode, which is Directory.
TEST(DestinationViewFolders, FolderModeWhenOnlyFoldersMayBeChosen) {
  QWidget window;
  auto* view = new ClickAndDragDestinationView(&window);
  view->resize(300, 200);
  view->awakeFromNib();
  window.resize(300, 200);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, Waits::kBound));
  QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
  ASSERT_NE(view->openPanel(), nullptr);
  EXPECT_EQ(view->openPanel()->fileMode(), QFileDialog::Directory);
  // Rejected so the dialog does not stay open past the test.
  view->openPanel()->reject();
}

}  // namespace
