// The user's road through a playlist on a real X display: paste a loopback feed link, analyse it, answer
// the playlist question, check items in the playlist sheet and download them with the real yt-dlp, ffmpeg
// and SQLite. Pictures of the open sheet (build/screenshots/playlist-sheet-<language>.png) are kept for a
// person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonObject>
#include <QScreen>
#include <QVariantAnimation>

#include "App/DownloaderWindowController.h"
#include "Components/Window/MainWindow.h"
#include "Components/Window/PlaylistSheetWindow.h"
#include "Controllers/ClipSheetFixture.h"
#include "Controllers/Downloader/DownloadPlaylistDD.h"
#include "Controllers/Downloader/DownloadPlaylistViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Controllers/DownloaderRoadFixture.h"
#include "Controllers/Others/LoadingIndicator.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/DownloadFixture.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ClipMaker.h"
#include "support/MediaStreams.h"
#include "support/ShellTestSupport.h"
#include "support/StoredDownloads.h"
#include "support/Waits.h"

using namespace DownloadFixture;

namespace {

// Runs the downloader's playlist path end to end on a real display. Loopback routes serve RSS
// feeds or a page, the fixture opens the downloader in a chosen language, pastes the link and
// answers the playlist alert with "Download Playlist", and each test then drives the playlist
// sheet with real mouse clicks. The DownloaderInfo tasks taken from the sheet are polled until
// done or canceled, and the test checks the files on disk, their streams and the rows stored in
// the downloaded-info table. openDownloader must come before pasteAndAnalyse, which needs its
// answerer and fills the sheet and tasks that the other helpers read. text() looks keys up in the
// current language, so the checks follow the language each test opens.
QString text(const char* key) {
  return SwitchLanguageUtil::localizedString(key);
}

// An RSS feed of two items under a "youtube" path, each enclosing a DASH manifest of one 240-line video
// stream and one audio stream; the analysis gives no sizes and no durations.
QString serveFeed(LoopbackServer& server) {
  const QString served = servedFolder();
  // Two copies of one DASH folder give each item its own manifest URL under the youtube path, with
  // identical streams, so both rows offer the same qualities.
  copyTree(served + "/youtube/dash1", served + "/youtube/first");
  copyTree(served + "/youtube/dash1", served + "/youtube/second");
  // %1 is the item title the sheet shows, %2 the guid and %3 the enclosure link; every item here
  // is a DASH manifest.
  const QString item = QStringLiteral(
      "<item><title>%1</title><guid>%2</guid>"
      "<enclosure url=\"%3\" type=\"application/dash+xml\" length=\"1\"/></item>");
  // The channel title becomes the sheet's title label, which the English test checks as "Loopback
  // list".
  const QString feed = QStringLiteral(
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
                           "<title>Loopback list</title><link>%1</link><description>Two items</description>")
                           .arg(server.url("/")) +
                       item.arg("First item", "loop-1", server.url("/youtube/first/manifest.mpd")) +
                       item.arg("Second item", "loop-2", server.url("/youtube/second/manifest.mpd")) +
                       QStringLiteral("</channel></rss>");
  server.setRoute("/youtube/feed.xml", 200, feed.toUtf8(), "application/rss+xml");
  // This is the link the tests paste into the analyse bar; the route above answers it, and the
  // query rides along on the link.
  return server.url("/youtube/feed.xml?list=loop");
}

// A feed of a DASH item (one video and one audio stream) and a silent video (no audio stream at all).
QString serveFeedWithASilentItem(LoopbackServer& server) {
  const QString served = servedFolder();
  copyTree(served + "/youtube/dash1", served + "/youtube/voiced");
  // cachedMedia runs the lambda to build a 320x240 clip with no audio track at the path it passes.
  // QFile::copy does not overwrite, so on a later language pass the file already served stays in
  // place.
  QFile::copy(cachedMedia("download-silent-320x240-4s.mp4",
                          [](const QString& path) {
                            ClipMaker::Clip silent;
                            silent.audio = false;
                            return ClipMaker::make(path, silent);
                          }),
              served + "/youtube/silent.mp4");
  // A fourth field carries the enclosure type, so one feed can mix a DASH manifest with a plain
  // MP4 file.
  const QString item = QStringLiteral(
      "<item><title>%1</title><guid>%2</guid><enclosure url=\"%3\" type=\"%4\" length=\"1\"/></item>");
  const QString feed =
      QStringLiteral(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
          "<title>Voiced and silent</title><link>%1</link><description>Two items</description>")
          .arg(server.url("/")) +
      item.arg("Voiced item", "loop-voiced", server.url("/youtube/voiced/manifest.mpd"),
               "application/dash+xml") +
      item.arg("Silent item", "loop-silent", server.url("/youtube/silent.mp4"), "video/mp4") +
      QStringLiteral("</channel></rss>");
  server.setRoute("/youtube/silent.xml", 200, feed.toUtf8(), "application/rss+xml");
  return server.url("/youtube/silent.xml?list=loop");
}

// A feed of a DASH item (a 240-line stream) and an HLS item whose list names no height.
QString serveFeedWithAnItemWithoutAHeight(LoopbackServer& server) {
  const QString served = servedFolder();
  copyTree(served + "/youtube/dash1", served + "/youtube/high");
  // The HLS folder's list names no height, which is what makes the quality menu add an unknown
  // entry.
  copyTree(hlsFolder(), served + "/youtube/live");
  const QString item = QStringLiteral(
      "<item><title>%1</title><guid>%2</guid><enclosure url=\"%3\" type=\"%4\" length=\"1\"/></item>");
  const QString feed =
      QStringLiteral(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
          "<title>Known and unknown</title><link>%1</link><description>Two items</description>")
          .arg(server.url("/")) +
      item.arg("Known item", "loop-known", server.url("/youtube/high/manifest.mpd"), "application/dash+xml") +
      item.arg("Unknown item", "loop-unknown", server.url("/youtube/live/index.m3u8"),
               "application/vnd.apple.mpegurl") +
      QStringLiteral("</channel></rss>");
  server.setRoute("/youtube/unknown.xml", 200, feed.toUtf8(), "application/rss+xml");
  return server.url("/youtube/unknown.xml?list=loop");
}

// Each test gets a fresh fixture; sheet and tasks are set only once pasteAndAnalyse has succeeded.
class PlaylistRoad : public DownloaderRoad {
 protected:
  void SetUp() override {
    // Before anything sends an event: the event client reads its backend once.
    events = std::make_unique<ShellTestSupport::EventStub>();
    // The base SetUp provides the loopback server, so the feed can only be served after it.
    DownloaderRoad::SetUp();
    feed = serveFeed(*server);
  }

  void TearDown() override {
    // A test that stops midway can leave the modal sheet open; dismissing it here keeps it from
    // outliving the window the base TearDown closes.
    if (tab && tab->playlistSheet()) tab->playlistSheetDismissed(false, {});
    DownloaderRoad::TearDown();
  }

  // The downloader, with "Download Playlist" ready to answer the playlist question.
  void openDownloader(const QString& language) {
    ASSERT_NO_FATAL_FAILURE(DownloaderRoad::openDownloader(language));
    // The answer is the localized button title, so it must be built after the base call has
    // switched the language.
    answerer = std::make_unique<ShellTestSupport::AlertAnswerer>(text("Download Playlist"));
  }

  // Pastes the link into the analyse bar as a user does, presses analyse and answers "Download Playlist".
  void pasteAndAnalyse(const QString& link) {
    ASSERT_NO_FATAL_FAILURE(pasteAndPressAnalyse(link));
    // The sheet is modal, so being the active modal widget shows it really opened over the window
    // rather than merely existing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return tab->playlistSheet() && QApplication::activeModalWidget() == tab->playlistSheet(); },
        kWait));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab->playlistSheet(), Waits::kBound));
    // Exactly one alert so far: the playlist question. Tests that expect a second alert count from
    // this one.
    ASSERT_EQ(answerer->alerts().size(), 1);
    EXPECT_EQ(answerer->alerts().first().text, text("download_playlist_title"));
    sheet = tab->playlistViewController();
    // These are the same shared task objects the downloads update, so later state checks see live
    // progress even after the sheet closes.
    tasks = sheet->downloaderInfos;
    // Both feeds and the page hold two items, so every test relies on indexes 0 and 1.
    ASSERT_EQ(tasks.size(), 2);
  }

  QString rowText(int row, int role) const {
    // Reads column 0 of the sheet's model; DisplayRole gives the title and the DownloadPlaylistDD
    // roles give the duration and size texts.
    return sheet->dataDD()->model()->index(row, 0).data(role).toString();
  }

  void clickRow(int row) {
    QListView* list = sheet->tableView();
    // A click at the centre of the row's rect toggles its check. The English test clicks row 0
    // twice: checked for the picture, then back to 0/2.
    ClipSheetFixture::clickIn(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
  }

  void choose(QPushButton* button, const QPointer<PopupMenu>& menu, const QStringList& titles,
              const QString& title) {
    // The button opens the popup first; the entry is then picked by its position in the titles
    // list the sheet keeps.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(ClipSheetFixture::choose(menu, int(titles.indexOf(title))));
  }

  // The sheet over the downloader window, as the screen shows it.
  void screenshot(const QString& language) {
    screenshotSheet(tab->playlistSheet(), "playlist-sheet", language);
  }

  bool waitUntilDone(const std::shared_ptr<DownloaderInfo>& task) {
    // Returns false once kWait runs out, so callers can print the state the task got stuck in.
    return QTest::qWaitFor([&] { return task->state.load() == DownloaderTaskState::done; }, kWait);
  }

  std::shared_ptr<DownloadedInfo> storedRow(const QString& path) {
    return waitForStoredDownload(*tab->downloadedInfoTable(), path);
  }

  bool workFoldersGone() const {
    // True when no task's work folder exists any more; with no tasks it is trivially true.
    for (const auto& t : tasks) {
      if (QFileInfo::exists(t->workFolderURL.toLocalFile())) return false;
    }
    return true;
  }

  std::unique_ptr<ShellTestSupport::EventStub> events;
  std::unique_ptr<ShellTestSupport::AlertAnswerer> answerer;
  QString feed;
  // QPointer turns null if the sheet's controller is deleted, so a stale sheet is never
  // dereferenced after it closes.
  QPointer<DownloadPlaylistViewController> sheet;
  QList<std::shared_ptr<DownloaderInfo>> tasks;
};

}  // namespace

TEST_F(PlaylistRoad, SelectAllAndDownloadTheFeedInEnglish) {
  openDownloader("en");
  pasteAndAnalyse(feed);
  // Titles come wrapped in the Unicode first-strong-isolate and pop-directional-isolate marks,
  // U+2068 and U+2069.
  EXPECT_EQ(sheet->titleLabel()->text(), "\u2068Loopback list\u2069");
  EXPECT_EQ(rowText(0, Qt::DisplayRole), "\u2068First item\u2069");
  EXPECT_EQ(rowText(1, Qt::DisplayRole), "\u2068Second item\u2069");
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(rowText(row, DownloadPlaylistDD::DurationTextRole), "--:--") << "the feed gives none";
    EXPECT_EQ(rowText(row, DownloadPlaylistDD::SizeTextRole), "N/A");
  }
  // "Best" always comes first, then one entry per stream height; both items share the 240-line
  // stream, so a single "240p" appears.
  EXPECT_EQ(sheet->qualitiesSet, (QStringList{"Best", "240p"}));
  EXPECT_EQ(sheet->selectedLabel()->text(), "Selected: 0/2");
  EXPECT_EQ(sheet->totalLabel()->text(), "Total Size: N/A");
  clickRow(0);
  screenshot("en");
  clickRow(0);

  // Hidden now so the final wait can prove the tips reappear once both downloads finish.
  home->doneTipsView()->hide();
  QTest::mouseClick(sheet->selectAllLabel(), Qt::LeftButton);
  EXPECT_EQ(sheet->selectedLabel()->text(), "Selected: 2/2");
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
  // Download closes the sheet at once; the downloads go on in the background.
  EXPECT_FALSE(tab->playlistSheet());
  // One event for the whole selection, not one per item.
  EXPECT_EQ(events->count("SelectDownloadItem"), 1);

  for (int i = 0; i < 2; ++i) {
    const QString name = i == 0 ? "First item" : "Second item";
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(waitUntilDone(tasks.at(i)))
        << DownloaderTaskStateText(tasks.at(i)->state.load()).toStdString();
    // The file name is built from title, height and audio bitrate: "First item" becomes "First
    // item 240p 65kbps.mp4".
    const QString target = saveFolder + "/" + name + " 240p 65kbps.mp4";
    ASSERT_TRUE(QFileInfo(target).isFile()) << target.toStdString();
    const auto streams = MediaStreams::streamsOf(target);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].codec + "+" + streams[1].codec, "h264+aac");
    const auto row = storedRow(target);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->type, "Video");
    // The stored record packs height and bitrate into comma-separated fields, with the third left
    // empty.
    EXPECT_EQ(row->resolution, "240p,65kbps,");
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->doneTipsView()->isVisible(); }, kWait));
}

TEST_F(PlaylistRoad, AudioIntoAChosenFolderInJapanese) {
  openDownloader("ja");
  pasteAndAnalyse(feed);
  // Built from the localized key, since the Japanese label differs from the English "Selected".
  EXPECT_EQ(sheet->selectedLabel()->text(), text("Selected") + ": 0/2");
  clickRow(1);
  screenshot("ja");
  choose(sheet->typeButton(), sheet->typeMenu, sheet->downloadType, "Audio");
  choose(sheet->formatButton(), sheet->formatMenu, sheet->audioFormat, "M4A");
  // Switching to audio rebuilds the quality list from the audio stream's bitrate instead of the
  // video height.
  EXPECT_EQ(sheet->qualitiesSet, (QStringList{"Best", "65kbps"}));
  // The check-box picture beside the label selects all too; this clicks it instead of the label.
  QTest::mouseClick(sheet->selectAllImage(), Qt::LeftButton);

  const QString chosen = TestEnvironment::makeFolder("Chosen folder");
  QTest::mouseClick(sheet->destinationPopupButton(), Qt::LeftButton);
  ASSERT_NO_FATAL_FAILURE(chooseInFolderDialog(chosen));
  // The button shows only the last path part, after an ellipsis.
  EXPECT_EQ(sheet->destinationPopupButton()->text(), ".../Chosen folder");
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);

  for (int i = 0; i < 2; ++i) {
    const QString name = i == 0 ? "First item" : "Second item";
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(waitUntilDone(tasks.at(i)))
        << DownloaderTaskStateText(tasks.at(i)->state.load()).toStdString();
    const QString target = chosen + "/" + name + " 65kbps.m4a";
    ASSERT_TRUE(QFileInfo(target).isFile()) << target.toStdString();
    EXPECT_EQ(MediaStreams::kindsOf(target), QStringList{"audio"});
    const auto row = storedRow(target);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->type, "Audio");
    EXPECT_EQ(row->resolution, ",65kbps,");
  }
  // Both files went to the chosen folder, so the default save folder must hold no files.
  EXPECT_TRUE(QDir(saveFolder).entryList(QDir::Files).isEmpty()) << "nothing lands in the default folder";
}

// In audio mode an item without sound has nothing to fetch: Download names it in one alert (pictured over
// the sheet), and the other item is fetched.
TEST_F(PlaylistRoad, AnItemWithoutSoundIsNamedAndTheOtherFetchedAsAudio) {
  for (const QString language : {"en", "ja"}) {
    SCOPED_TRACE(language.toStdString());
    openDownloader(language);
    // The window stays from one language to the next: it is told, as the language menu does.
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    pasteAndAnalyse(serveFeedWithASilentItem(*server));
    choose(sheet->typeButton(), sheet->typeMenu, sheet->downloadType, "Audio");
    EXPECT_EQ(sheet->qualitiesSet, (QStringList{"Best", "65kbps"}));
    // Nothing is checked yet, so Download stays disabled.
    EXPECT_FALSE(sheet->downloadButton()->isEnabled());
    EXPECT_TRUE(tab->playlistSheet()->grab().save(
        QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots/playlist-nothing-checked-" + language + ".png"));
    QTest::mouseClick(sheet->selectAllLabel(), Qt::LeftButton);
    ASSERT_TRUE(sheet->downloadButton()->isEnabled());

    // Held, the left-out alert stays on screen until AlertPicture has grabbed the window and
    // sheet; its callback then releases it.
    answerer->hold(true);
    const QString picture =
        QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots/playlist-left-out-" + language + ".png";
    ClipSheetFixture::AlertPicture shot({window.data(), tab->playlistSheet()}, picture,
                                        [&] { answerer->hold(false); });
    QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
    EXPECT_TRUE(shot.saved());
    // The second alert, after the playlist question, names the items left out.
    ASSERT_EQ(answerer->alerts().size(), 2);
    const auto& alert = answerer->alerts().last();
    EXPECT_EQ(alert.text, text("playlist_left_out_title"));
    // The localized heading is followed by each left-out title on its own line, wrapped in isolate
    // marks.
    EXPECT_EQ(alert.informativeText, text("playlist_no_audio_label") + "\n\u2068Silent item\u2069");
    EXPECT_FALSE(tab->playlistSheet());

    const QString target = saveFolder + "/Voiced item 65kbps.mp3";
    ASSERT_TRUE(waitUntilDone(tasks.at(0)))
        << DownloaderTaskStateText(tasks.at(0)->state.load()).toStdString();
    ASSERT_TRUE(QFileInfo(target).isFile()) << target.toStdString();
    EXPECT_EQ(MediaStreams::kindsOf(target), QStringList{"audio"});
    // The silent item is canceled rather than left waiting, and its work folder is removed with
    // the rest.
    EXPECT_EQ(tasks.at(1)->state.load(), DownloaderTaskState::canceled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return workFoldersGone(); }, kWait));
    // The next language pass downloads to the same name, so the file is removed first.
    QFile::remove(target);
  }
}

// An item whose stream names no height: the open quality menu lists it as unknown in the user's language,
// never "0p" (pictured, build/screenshots/playlist-unknown-quality-<language>.png); choosing that entry
// fetches the item into a file whose name carries no quality, and its record takes the file's height.
TEST_F(PlaylistRoad, AStreamWithoutAHeightIsListedAsUnknown) {
  for (const QString language : {"en", "ja"}) {
    SCOPED_TRACE(language.toStdString());
    openDownloader(language);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    pasteAndAnalyse(serveFeedWithAnItemWithoutAHeight(*server));
    const QString unknown = text("unknown_title");
    // The unknown entry comes after the known heights and carries the localized text, never "0p".
    const QStringList menu{"Best", "240p", unknown};
    EXPECT_EQ(sheet->qualitiesSet, menu);

    QTest::mouseClick(sheet->qualityButton(), Qt::LeftButton);
    const QPointer<PopupMenu> open = sheet->qualityMenu;
    ASSERT_TRUE(open && open->menuWindow());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(open->menuWindow(), Waits::kBound));
    EXPECT_EQ(open->titles, menu);
    QTest::qWait(300);  // the menu is drawn
    // The grab spans the window, the sheet and the open menu, since the menu is a window of its
    // own.
    const QRect area = window->frameGeometry()
                           .united(tab->playlistSheet()->frameGeometry())
                           .united(open->menuWindow()->frameGeometry());
    const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(window->screen()
                    ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(folder + "/playlist-unknown-quality-" + language + ".png"));
    ASSERT_TRUE(ClipSheetFixture::choose(open, int(menu.indexOf(unknown))));
    EXPECT_EQ(sheet->qualityButton()->text(), unknown);

    // Task order is not taken for granted; the row is found by title.
    const int row = tasks.at(0)->title == "Unknown item" ? 0 : 1;
    const auto& fetched = tasks.at(row);
    clickRow(row);
    QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
    EXPECT_FALSE(tab->playlistSheet());
    ASSERT_TRUE(waitUntilDone(fetched)) << DownloaderTaskStateText(fetched->state.load()).toStdString();
    // Choosing the unknown quality leaves the quality out of the name entirely.
    const QString target = saveFolder + "/Unknown item.mp4";
    ASSERT_TRUE(QFileInfo(target).isFile()) << QDir(saveFolder).entryList().join(", ").toStdString();
    const auto stored = storedRow(target);
    ASSERT_TRUE(stored);
    // The record still gets a height, read from the downloaded file, and no bitrate.
    EXPECT_EQ(stored->resolution, "240p,,");
    EXPECT_EQ(tasks.at(1 - row)->state.load(), DownloaderTaskState::canceled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return workFoldersGone(); }, kWait));
    QFile::remove(target);
  }
}

TEST_F(PlaylistRoad, OnlyTheCheckedItemIsFetched) {
  openDownloader("en");
  pasteAndAnalyse(feed);
  clickRow(1);
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntilDone(tasks.at(1)));
  // Only the checked item's file lands in the save folder.
  EXPECT_EQ(QDir(saveFolder).entryList(QDir::Files), QStringList{"Second item 240p 65kbps.mp4"});
  // The unchecked item is canceled, not just skipped.
  EXPECT_EQ(tasks.at(0)->state.load(), DownloaderTaskState::canceled);
  EXPECT_TRUE(QTest::qWaitFor([&] { return workFoldersGone(); }, kWait));
}

TEST_F(PlaylistRoad, CancelLeavesNothingBehind) {
  openDownloader("en");
  pasteAndAnalyse(feed);
  QTest::mouseClick(sheet->selectAllLabel(), Qt::LeftButton);
  // Cancel after select-all still fetches nothing, and every task ends canceled.
  QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
  EXPECT_FALSE(tab->playlistSheet());
  EXPECT_TRUE(QTest::qWaitFor([&] { return workFoldersGone(); }, kWait));
  for (const auto& t : tasks) EXPECT_EQ(t->state.load(), DownloaderTaskState::canceled);
  EXPECT_TRUE(QDir(saveFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  // The analyse bar returns to its idle state, with its usual title and no spinner.
  EXPECT_EQ(tab->analyzeButton()->text(), text("analyze_title"));
  EXPECT_TRUE(tab->analyzeIndicator()->isHidden());
}

// A page whose videos each hold picture and sound in one stream is fetched in video mode, each as its one
// stream.
TEST_F(PlaylistRoad, APageOfCombinedStreamsIsFetchedInVideoMode) {
  // The page and its two clips are copied under the youtube path so the link is taken for a
  // playlist page.
  QDir().mkpath(servedFolder() + "/youtube");
  for (const char* name : {"two.html", "clip.mp4", "clip2.mp4"}) {
    QFile::copy(servedFolder() + "/" + name, servedFolder() + "/youtube/" + name);
  }
  openDownloader("en");
  pasteAndAnalyse(server->url("/youtube/two.html?v=1&list=loop"));
  EXPECT_EQ(rowText(0, DownloadPlaylistDD::SizeTextRole), "N/A");
  QTest::mouseClick(sheet->selectAllLabel(), Qt::LeftButton);
  QTest::mouseClick(sheet->downloadButton(), Qt::LeftButton);
  EXPECT_FALSE(tab->playlistSheet());
  // Combined streams always carry sound, so no left-out alert follows the playlist question.
  EXPECT_EQ(answerer->alerts().size(), 1) << "nothing is left out";
  EXPECT_EQ(events->count("SelectDownloadItem"), 1);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(waitUntilDone(tasks.at(i)))
        << DownloaderTaskStateText(tasks.at(i)->state.load()).toStdString();
    // The name comes from the task itself, since the page's titles carry a suffix the test only
    // checks as a prefix.
    const QString target = tasks.at(i)->targetFileURL.toLocalFile();
    ASSERT_TRUE(QFileInfo(target).isFile()) << QDir(saveFolder).entryList().join(", ").toStdString();
    EXPECT_EQ(QFileInfo(target).absolutePath(), saveFolder);
    EXPECT_TRUE(QFileInfo(target).fileName().startsWith(QString("Two clips (%1)").arg(i + 1)));
    EXPECT_EQ(QFileInfo(target).suffix(), "mp4");
    // Each file keeps its one combined stream, so it holds both video and audio.
    EXPECT_EQ(MediaStreams::kindsOf(target), (QStringList{"video", "audio"}));
  }
}
