// The converter window end to end on a real X display: files added by drop and by the file dialog, real
// ffmpeg conversions recorded in the database, formats and audio choices, cancelling and failing, and
// pictures of the window (build/screenshots/converter-<language>.png) for a person to look at.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>

#include "Components/ClickAndDragDestinationView.h"
#include "Components/LinearProgressBar.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "ConverterScreenFixture.h"
#include "CutTexts.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Services/Format/ConverterFormatInfo.h"
#include "Services/Format/HistoryFormatList.h"
#include "Services/Models/ConvertedInfoTable.h"
#include "Services/SQLService.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

using namespace ConverterScreen;

namespace {

FormatDetail catalogueFormat(const QString& word, const QString& name) {
  ConverterFormatInfo info("ConverterFormatList");
  info.loadFormats(word);
  for (const FormatDetail& f : info.formatDetailArray) {
    if (f.displayName() == name) return f;
  }
  ADD_FAILURE() << "no " << name.toStdString() << " in the catalogue";
  return {};
}

struct StoredRow {
  QString title;
  QString type;
  QString resolution;
  qint64 fileSize = 0;
  QString thumbnail;
};

// The rows as the database holds them, read apart from the program's own table object.
std::vector<StoredRow> storedRows() {
  std::vector<StoredRow> rows;
  SQLite::Database db(DataFolder::filePath("db.sqlite3").toStdString(), SQLite::OPEN_READONLY);
  // The program may be writing a record on its worker at that very moment.
  db.setBusyTimeout(10000);
  SQLite::Statement query(
      db, "SELECT title, type, resolution, fileSize, thumbnail FROM ConvertedInfo ORDER BY id");
  while (query.executeStep()) {
    rows.push_back({QString::fromStdString(query.getColumn(0).getString()),
                    QString::fromStdString(query.getColumn(1).getString()),
                    QString::fromStdString(query.getColumn(2).getString()), query.getColumn(3).getInt64(),
                    QString::fromStdString(query.getColumn(4).getString())});
  }
  return rows;
}

int storedRowCount() {
  if (!QFileInfo::exists(DataFolder::filePath("db.sqlite3"))) return 0;
  // The program's worker makes the file a moment before its table: until then nothing is stored.
  SQLite::Database db(DataFolder::filePath("db.sqlite3").toStdString(), SQLite::OPEN_READONLY);
  db.setBusyTimeout(10000);
  if (!db.tableExists("ConvertedInfo")) return 0;
  return int(storedRows().size());
}

class ConverterWindowDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    startAsOnAFirstLaunch();
    QDir(convertedFolder()).removeRecursively();
    rowsBefore = storedRowCount();
    home = new ConverterViewController;
    ASSERT_TRUE(showConverter(window, home));
    tab = home->convertingViewController();
  }
  void TearDown() override {
    EXPECT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));
  }

  // Presses the row's convert button as a user does.
  void clickConvert(int index) {
    ConvertingCellView* cell = row(*tab, index);
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell->convertButton, Qt::LeftButton);
  }
  bool waitForStatus(int index, ConverterStatus status) {
    return QTest::qWaitFor(
        [&] {
          const auto& jobs = tab->converterMetaInfoArray();
          return index < jobs.size() && jobs[index]->convertStatus() == status &&
                 !jobs[index]->service()->isRunning();
        },
        kWait);
  }

  static QString convertedFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + "/Quillon/Converted";
  }
  // Rows this test stored.
  int newRows() const { return storedRowCount() - rowsBefore; }

  // Answers the refused-files alert, which would otherwise wait for a click.
  ShellTestSupport::AlertAnswerer alerts;
  MainWindow window;
  ConverterViewController* home = nullptr;
  ConvertingViewController* tab = nullptr;
  int rowsBefore = 0;
};

}  // namespace

TEST_F(ConverterWindowDisplay, DroppedAndChosenFilesBecomeRowsAfterTheLoadingSheet) {
  LogCapture log;
  const QString dropped = clip("dropped.mp4", shape(3));
  const QString chosen = clip("chosen.mp4", shape(3));

  // Without ffmpeg nothing is added and no sheet comes up.
  ConverterService::setFfmpegPath(std::nullopt);
  tab->handleURL({QUrl::fromLocalFile(dropped)});
  EXPECT_FALSE(tab->isLoadingSheetShown());
  EXPECT_EQ(log.errorLines().filter("Error: ffmpeg missed, please reinstall the application.").size(), 1);
  useRealFfmpeg();

  bool sheetSeen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { sheetSeen = sheetSeen || tab->isLoadingSheetShown(); });
  watch.start(1);

  ASSERT_FALSE(tab->destinationView->isHidden());
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(dropped)});
  const QPoint middle = tab->destinationView->rect().center();
  QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tab->destinationView, &enter);
  QDropEvent drop(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tab->destinationView, &drop);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return tab->converterMetaInfoArray().size() == 1 && !tab->isLoadingSheetShown(); }, kWait));
  EXPECT_TRUE(sheetSeen);
  EXPECT_TRUE(tab->destinationView->isHidden());
  EXPECT_FALSE(tab->scrollView->isHidden());
  EXPECT_EQ(row(*tab, 0)->nameLabel->text(), "dropped");

  sheetSeen = false;
  QTest::mouseClick(tab->addFileButton, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->openPanel() && tab->openPanel()->isVisible(); }, kWait));
  tab->openPanel()->setDirectory(QFileInfo(chosen).path());
  tab->openPanel()->selectFile(chosen);
  static_cast<QDialog*>(tab->openPanel())->accept();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return tab->converterMetaInfoArray().size() == 2 && !tab->isLoadingSheetShown(); }, kWait));
  EXPECT_TRUE(sheetSeen);
  EXPECT_EQ(row(*tab, 1)->nameLabel->text(), "chosen");

  // A text file dressed as a video makes no row.
  const QString fake = TestEnvironment::makeFolder("fake") + "/x.mp4";
  TestEnvironment::writeFile(fake, "not a video at all");
  mime.setUrls({QUrl::fromLocalFile(fake)});
  tab->destinationView->show();  // the target is hidden once the list has rows; its delegate still answers
  QDragEnterEvent enterFake(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tab->destinationView, &enterFake);
  QDropEvent dropFake(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  ASSERT_TRUE(QApplication::sendEvent(tab->destinationView, &dropFake));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !log.errorLines().filter("ConvertingMetaInfo is nil or ConverterInfo is nil").isEmpty(); },
      kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->isLoadingSheetShown(); }, kWait));
  EXPECT_EQ(tab->converterMetaInfoArray().size(), 2);
}

TEST_F(ConverterWindowDisplay, ConvertingWithTheDefaultFormatRecordsTheFileAndShowsTheBadge) {
  const QString converted = convertedFolder();
  ASSERT_FALSE(QFileInfo::exists(converted));
  ASSERT_TRUE(addFiles(*tab, {clip("holiday.mp4", shape(3))}, 1));
  clickConvert(0);
  ASSERT_TRUE(waitForStatus(0, ConverterStatus::converted));

  const QString output = converted + "/holiday.mp4";
  EXPECT_EQ(tab->converterMetaInfoArray()[0]->targetURL().toLocalFile(), output);
  EXPECT_EQ(describe(streamsOf(output)), "h264 320x240 aac");
  ASSERT_TRUE(QTest::qWaitFor([&] { return newRows() == 1; }, kWait));
  const StoredRow stored = storedRows().back();
  EXPECT_EQ(stored.title, "holiday");
  EXPECT_EQ(stored.type, "Video");
  EXPECT_EQ(stored.resolution, "320\u00D7240");
  EXPECT_EQ(stored.fileSize, QFileInfo(output).size());
  EXPECT_TRUE(stored.thumbnail.endsWith(".bmp"));
  EXPECT_TRUE(ConversionFixture::readAll(stored.thumbnail).startsWith("BM"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return row(*tab, 0)->progressLabel->text() ==
               SwitchLanguageUtil::localizedString("convert_success_label");
      },
      kWait));
  EXPECT_FALSE(row(*tab, 0)->progressLabel->isHidden());
  ASSERT_TRUE(QTest::qWaitFor([&] { return home->doneImageView->isVisible(); }, kWait));
}

TEST_F(ConverterWindowDisplay, AFormatChosenForOneRowIsWhatFfmpegWrites) {
  ASSERT_TRUE(addFiles(*tab, {clip("wide.mp4", shape(2)), clip("song.mp4", shape(2))}, 2));
  tab->setSelectedFormat("0", catalogueFormat("Video", "MP4 720p"));
  EXPECT_EQ(HistoryFormatList::read().first().displayName(), "MP4 720p");
  tab->setSelectedFormat("1", catalogueFormat("Audio", "MP3 Same as source"));
  EXPECT_EQ(HistoryFormatList::read().first().displayName(), "MP4 720p");  // MP3 was listed already
  EXPECT_EQ(row(*tab, 0)->settingConvertDropdownButton->text(), "MP4 720p");
  EXPECT_EQ(row(*tab, 1)->settingConvertDropdownButton->text(), "MP3 Same a...");

  QTest::mouseClick(tab->convertAllButton, Qt::LeftButton);
  ASSERT_TRUE(waitForStatus(0, ConverterStatus::converted));
  ASSERT_TRUE(waitForStatus(1, ConverterStatus::converted));
  EXPECT_EQ(describe(streamsOf(tab->converterMetaInfoArray()[0]->targetURL().toLocalFile())),
            "h264 1280x720 aac");
  const QString song = tab->converterMetaInfoArray()[1]->targetURL().toLocalFile();
  EXPECT_TRUE(song.endsWith("/song.mp3"));
  EXPECT_EQ(describe(streamsOf(song)), "mp3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return newRows() == 2; }, kWait));
  QStringList types;
  const std::vector<StoredRow> rows = storedRows();
  for (auto it = rows.end() - 2; it != rows.end(); ++it) types << it->title + ":" + it->type;
  types.sort();
  EXPECT_EQ(types.join(' '), "song:Audio wide:Video");
}

TEST_F(ConverterWindowDisplay, TheNoneAudioItemChosenInJapaneseGivesASilentOutput) {
  switchLanguage("ja");
  ASSERT_TRUE(addFiles(*tab, {clip("quiet.mp4", shape(2))}, 1));
  QAction* none = nullptr;
  for (QAction* action : row(*tab, 0)->audioMenu()->actions()) {
    if (action->text() == QStringLiteral("なし")) none = action;
  }
  ASSERT_TRUE(none);
  none->trigger();
  EXPECT_EQ(row(*tab, 0)->settingAudioDropdownButton->text(), QStringLiteral("なし"));
  clickConvert(0);
  ASSERT_TRUE(waitForStatus(0, ConverterStatus::converted));
  EXPECT_EQ(describe(streamsOf(tab->converterMetaInfoArray()[0]->targetURL().toLocalFile())), "h264 320x240");
  switchLanguage("en");
}

// Sound-only sources in both languages: each row's audio setting tells the channels its output will have,
// in words that fit, the longest codec name of the catalogue included; pictures for a person to look at.
TEST_F(ConverterWindowDisplay, TheAudioSettingTellsTheChannelsInBothLanguages) {
  ClipMaker::Clip mono = shape(1, 320, 240, "m4a");
  mono.video = false;
  ClipMaker::Clip surround = mono;
  surround.audioChannels = 6;
  ASSERT_TRUE(addFiles(*tab, {clip("Voice memo.m4a", mono), clip("Concert hall.m4a", surround)}, 2));
  tab->setSelectedFormat("1", catalogueFormat("Audio", "WAV Same as source"));
  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
  QDir().mkpath(folder);
  for (const auto& [language, monoAac, surroundPcm] :
       {std::tuple{"en", "AAC, Mono", "PCM 16-bit LE, 5.1"},
        std::tuple{"ja", "AAC, モノラル", "PCM 16-bit LE, 5.1ch"}}) {
    SCOPED_TRACE(language);
    switchLanguage(language);
    EXPECT_EQ(row(*tab, 0)->settingAudioDropdownButton->text(), QString::fromUtf8(monoAac));
    EXPECT_EQ(row(*tab, 1)->settingAudioDropdownButton->text(), QString::fromUtf8(surroundPcm));
    // The rows lay themselves out again for their new words from the event loop.
    if (!QTest::qWaitFor([&] { return bool(CutTexts::noneIn(&window)); }, Waits::kBound)) {
      EXPECT_TRUE(CutTexts::noneIn(&window));
    }
    const QString path = folder + "/converter-audio-channels-" + language + ".png";
    EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
  }
  switchLanguage("en");
}

// A closed window gives back its native window; the conversion running meanwhile goes on and its row, shown
// again in a new native window, keeps reporting its progress and its end.
TEST_F(ConverterWindowDisplay, AConversionGoesOnWhileTheWindowIsClosedAndItsRowReportsAfterTheReshow) {
  window.setReleasesNativeWindowWhenClosed(true);
  ASSERT_TRUE(addFiles(*tab, {clip("reshown.mp4", shape(20, 640, 360))}, 1));
  clickConvert(0);
  ConvertingCellView* cell = row(*tab, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return cell->progressLabel->isVisible() && cell->progressLabel->text().endsWith('%'); }, kWait));
  window.close();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.windowHandle() == nullptr; }, kWait));
  const QString shownBefore = cell->progressLabel->text();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, Waits::kBound));
  EXPECT_EQ(row(*tab, 0), cell);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cell->progressLabel->text() != shownBefore; }, kWait));
  ASSERT_TRUE(waitForStatus(0, ConverterStatus::converted));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return cell->progressLabel->isVisible() &&
               cell->progressLabel->text() == SwitchLanguageUtil::localizedString("convert_success_label");
      },
      kWait));
  // The record is written apart from the run, once the file is in place.
  EXPECT_TRUE(QTest::qWaitFor([&] { return newRows() == 1; }, kWait)) << newRows();
}

TEST_F(ConverterWindowDisplay, CancellingMidWayAndFailingLeaveNoOutputAndNoRecord) {
  ASSERT_TRUE(addFiles(*tab, {clip("long.mp4", shape(20, 640, 360))}, 1));
  clickConvert(0);
  ConvertingCellView* cell = row(*tab, 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return cell->progressLabel->isVisible() && cell->progressLabel->text().endsWith('%'); }, kWait));
  const QString target = tab->converterMetaInfoArray()[0]->targetURL().toLocalFile();
  // ffmpeg writes beside the target under a hidden name, never under the target's own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !temporaryOutputOf(target).isEmpty(); }, kWait));
  EXPECT_FALSE(QFileInfo::exists(target));
  clickConvert(0);  // the same button cancels
  ASSERT_TRUE(waitForStatus(0, ConverterStatus::prepare));
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_EQ(temporaryOutputOf(target), QString());
  // The stopped run's percentage goes with it: the row says that the job was cancelled.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return cell->progressLabel->isVisible() &&
               cell->progressLabel->text() == SwitchLanguageUtil::localizedString("convert_cancelled_label");
      },
      kWait))
      << cell->progressLabel->text().toStdString();
  QTest::qWait(200);
  EXPECT_EQ(newRows(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cell->convertButton->status(); }, kWait));

  // A source that turns unreadable after it was added: ffmpeg fails, the row says why, and nothing is left
  // behind.
  const QString broken = TestEnvironment::makeFolder("broken") + "/broken.mp4";
  ASSERT_TRUE(QFile::copy(clip("tobreak.mp4", shape(2)), broken));
  ASSERT_TRUE(addFiles(*tab, {broken}, 2));
  TestEnvironment::writeFile(broken, QByteArray(4096, 'x'));
  clickConvert(1);
  ASSERT_TRUE(waitForStatus(1, ConverterStatus::fail));
  EXPECT_FALSE(QFileInfo::exists(tab->converterMetaInfoArray()[1]->targetURL().toLocalFile()));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return row(*tab, 1)->progressLabel->text() ==
               SwitchLanguageUtil::localizedString("failure_not_media_short_label");
      },
      kWait));
  EXPECT_EQ(newRows(), 0);
}

namespace {

void screenshot(ConvertingViewController* tab, MainWindow& window, const QString& language) {
  switchLanguage(language);
  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(window.grab().save(folder + "/converter-empty-" + language + ".png"));
  // The converted one is scaled to the even size its encoder takes, and its row says so.
  ClipMaker::Clip odd = shape(1, 641, 361, "mkv");
  odd.extraArgs = {"-vf", "scale=641:361", "-pix_fmt", "yuv444p"};
  ASSERT_TRUE(addFiles(*tab, {clip("Harbour at dawn.mkv", odd)}, 1));
  tab->itemConvertAction(row(*tab, 0)->convertButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QStringList source = lineTexts(row(*tab, 0)->originalStackView);
        const QStringList target = lineTexts(row(*tab, 0)->targetStackView);
        return source.value(3) == "641\u00D7361" && target.value(3) == "640\u00D7360";
      },
      kWait));
  ASSERT_TRUE(addFiles(*tab,
                       {clip("Mountain railway, the full ride.mp4", shape(20, 640, 360)),
                        clip("東京の夜景.mp4", shape(2, 320, 240))},
                       3));
  tab->setSelectedFormat("1", catalogueFormat("Video", "MP4 720p"));
  tab->itemConvertAction(row(*tab, 1)->convertButton);
  tab->itemConvertAction(row(*tab, 2)->convertButton);
  ConvertingCellView* running = row(*tab, 1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QString percent = running->progressLabel->text();
        return running->progressLabel->isVisible() && percent.endsWith('%') && percent != "0%";
      },
      kWait));
  QTest::qWait(400);  // the bar moves over a quarter second
  const QString path = folder + "/converter-" + language + ".png";
  EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
  EXPECT_EQ(statuses(*tab), (QList<int>{2, 1, 4}));
  EXPECT_TRUE(CutTexts::noneIn(&window));
  tab->itemConvertAction(running->convertButton);
}

}  // namespace

TEST_F(ConverterWindowDisplay, JobsAtEveryStageEnglish) {
  screenshot(tab, window, "en");
}

TEST_F(ConverterWindowDisplay, JobsAtEveryStageJapanese) {
  screenshot(tab, window, "ja");
}

namespace {

// The words a user gets when things go wrong: the alert naming refused files, a failed conversion with
// ffmpeg's reason in its tooltip, and a converted file whose record could not be written.
void faultScreenshots(ConvertingViewController* tab, MainWindow& window,
                      ShellTestSupport::AlertAnswerer& alerts, const QString& language) {
  switchLanguage(language);
  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
  QDir().mkpath(folder);

  // The alert is pictured while it is up, then answered.
  const QString refusedFolder = TestEnvironment::makeFolder("refused-" + language);
  TestEnvironment::writeFile(refusedFolder + "/zero.mp4", "");
  TestEnvironment::writeFile(refusedFolder + "/text.mp4", "this is text, not a video");
  QFile::copy(clip("renamed.mp4", shape(1)), refusedFolder + "/renamed.bin");
  QDir().mkpath(refusedFolder + "/folder.mp4");
  bool pictured = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || pictured || !box->isVisible()) return;
    pictured = true;
    QTest::qWait(200);
    EXPECT_TRUE(box->screen()
                    ->grabWindow(0)
                    .copy(box->frameGeometry().adjusted(-20, -20, 20, 20))
                    .save(folder + "/refused-files-" + language + ".png"));
    EXPECT_EQ(box->informativeText().count('\n'), 3) << box->informativeText().toStdString();
    if (QPushButton* ok = box->defaultButton()) ok->click();
  });
  watch.start(20);
  alerts.hold(true);
  tab->handleURL({QUrl::fromLocalFile(refusedFolder + "/zero.mp4"),
                  QUrl::fromLocalFile(refusedFolder + "/text.mp4"),
                  QUrl::fromLocalFile(refusedFolder + "/renamed.bin"),
                  QUrl::fromLocalFile(refusedFolder + "/folder.mp4")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return pictured; }, kWait));
  watch.stop();
  alerts.hold(false);

  // A conversion that fails as a full disk makes ffmpeg fail.
  const QString fake = TestEnvironment::makeFolder("fake-ffmpeg") + "/ffmpeg";
  TestEnvironment::writeFile(fake,
                             "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\ntarget=\"${last#file:}\"\n"
                             "printf 01234 > \"$target\"\n"
                             "echo \"Error closing file $target: No space left on device\" >&2\nexit 1\n");
  QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(fake));
  const int before = int(tab->converterMetaInfoArray().size());
  ASSERT_TRUE(addFiles(*tab, {clip("Harbour at dawn.mp4", shape(1, 640, 360))}, before + 1));
  useRealFfmpeg();
  tab->itemConvertAction(row(*tab, before)->convertButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));

  // A conversion whose record waits: another program holds the database, and still holds it while the next
  // conversion runs. The database's own wait is longer than the test: the row says that the record waits
  // while that wait would still run.
  ASSERT_TRUE(addFiles(*tab, {clip("東京の夜景.mp4", shape(1, 320, 240))}, before + 2));
  tab->convertedInfoTable()->updateTableDate();
  SQLService::setBusyTimeoutForTesting(std::chrono::minutes(10));
  auto other = std::make_unique<SQLite::Database>(DataFolder::filePath("db.sqlite3").toStdString(),
                                                  SQLite::OPEN_READWRITE);
  other->exec("BEGIN EXCLUSIVE");
  tab->itemConvertAction(row(*tab, before + 1)->convertButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));

  // A conversion the user stopped half-way.
  ASSERT_TRUE(addFiles(*tab, {clip("Mountain railway.mp4", shape(20, 640, 360))}, before + 3));
  ConvertingCellView* cancelled = row(*tab, before + 2);
  tab->itemConvertAction(cancelled->convertButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cancelled->progressLabel->text().endsWith('%'); }, kWait));
  tab->itemConvertAction(cancelled->convertButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));

  ConvertingCellView* failed = row(*tab, before);
  ConvertingCellView* unrecorded = row(*tab, before + 1);
  // The full disk is named on the row, ffmpeg's line is in the tooltip; the stopped one says so.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return failed->progressLabel->text() ==
                   SwitchLanguageUtil::localizedString("failure_disk_full_short_label") &&
               unrecorded->progressLabel->text() ==
                   SwitchLanguageUtil::localizedString("record_pending_label") &&
               !cancelled->progressLabel->isHidden() &&
               cancelled->progressLabel->text() ==
                   SwitchLanguageUtil::localizedString("convert_cancelled_label");
      },
      kWait))
      << failed->progressLabel->text().toStdString() << " / "
      << cancelled->progressLabel->text().toStdString();
  // Words that came a moment ago are laid out as the window next lays itself out.
  EXPECT_TRUE(QTest::qWaitFor([&] { return bool(CutTexts::noneIn(&window)); }, kWait))
      << CutTexts::noneIn(&window).message();
  QTextDocument tip;
  tip.setHtml(failed->progressLabel->toolTip());
  EXPECT_TRUE(tip.toPlainText().startsWith(SwitchLanguageUtil::localizedString("failure_disk_full_label") +
                                           "\nError closing file "))
      << tip.toPlainText().toStdString();
  EXPECT_TRUE(tip.toPlainText().endsWith(": No space left on device")) << tip.toPlainText().toStdString();
  // The record that waits says why in the user's words, never the database's.
  QTextDocument waiting;
  waiting.setHtml(unrecorded->progressLabel->toolTip());
  EXPECT_EQ(waiting.toPlainText(), SwitchLanguageUtil::localizedString("record_pending_tooltip"));

  // Each tooltip shown where the whole of it stays inside the window's picture.
  const auto pictureWithTip = [&](ConvertingCellView* cell, const QString& name) {
    QToolTip::showText(cell->mapToGlobal(QPoint(cell->width() / 3, cell->height() - 30)),
                       cell->progressLabel->toolTip(), cell->progressLabel);
    QTest::qWait(500);
    EXPECT_TRUE(window.screen()
                    ->grabWindow(0)
                    .copy(window.frameGeometry())
                    .save(folder + "/" + name + "-" + language + ".png"));
  };
  pictureWithTip(failed, "faults");
  pictureWithTip(unrecorded, "record-waits");
  QToolTip::hideText();
  // Once the database is let go, the record is stored and the row says the file is converted.
  other->exec("ROLLBACK");
  other.reset();
  SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return unrecorded->progressLabel->text() ==
               SwitchLanguageUtil::localizedString("convert_success_label");
      },
      kWait))
      << unrecorded->progressLabel->text().toStdString();

  // A conversion cut off by a signal: the tooltip says so in the user's words, then ffmpeg's own line with
  // the signal's number.
  const QString killed = TestEnvironment::makeFolder("killed-ffmpeg-" + language) + "/ffmpeg";
  TestEnvironment::writeFile(killed, "#!/bin/sh\nkill -9 $$\n");
  QFile::setPermissions(killed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(killed));
  ASSERT_TRUE(addFiles(*tab, {clip("Cut off.mp4", shape(1, 320, 240))}, before + 4));
  useRealFfmpeg();
  ConvertingCellView* cutOff = row(*tab, before + 3);
  tab->itemConvertAction(cutOff->convertButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return cutOff->progressLabel->text() == SwitchLanguageUtil::localizedString("convert_fail_label");
      },
      kWait));
  tip.setHtml(cutOff->progressLabel->toolTip());
  EXPECT_EQ(tip.toPlainText(), SwitchLanguageUtil::localizedString("conversion_cut_off_label") +
                                   "\nffmpeg was stopped by signal 9");
  // The row is below the others: in view, and its tooltip with it.
  tab->scrollView->ensureWidgetVisible(cutOff);
  QTest::qWait(100);
  QToolTip::showText(cutOff->mapToGlobal(QPoint(cutOff->width() / 3, cutOff->height() / 2)),
                     cutOff->progressLabel->toolTip(), cutOff->progressLabel);
  QTest::qWait(500);
  EXPECT_TRUE(window.screen()
                  ->grabWindow(0)
                  .copy(window.frameGeometry())
                  .save(folder + "/signal-converter-" + language + ".png"));
  QToolTip::hideText();
  switchLanguage("en");
}

}  // namespace

TEST_F(ConverterWindowDisplay, FaultsAreToldInWordsEnglish) {
  faultScreenshots(tab, window, alerts, "en");
}

TEST_F(ConverterWindowDisplay, FaultsAreToldInWordsJapanese) {
  faultScreenshots(tab, window, alerts, "ja");
}
