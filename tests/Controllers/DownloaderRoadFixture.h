#pragma once

// The downloader window as a user opens it on a real X display, over the loopback server of DownloadTest,
// with the real yt-dlp and ffmpeg and the downloads saved into saveFolder: the first steps of every road
// through the downloader.
#include <QAbstractAnimation>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QVariantAnimation>

#include "App/DownloaderWindowController.h"
#include "Components/KTButton.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/Downloader/DownloadingViewController.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/DownloadFixture.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ClipMaker.h"
#include "support/Waits.h"

class DownloaderRoad : public DownloadFixture::DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
    UserDefaults::standard().set("downloadPath", QUrl::fromLocalFile(saveFolder + "/").toString());
  }

  // No download outlives its test.
  void TearDown() override {
    for (const auto& task : DownloaderService::DownloaderingList()) DownloaderService::interruptTask(task);
    DownloadTest::TearDown();
  }

  // Shows the downloader window in language and finds its screen and the downloading tab.
  void openDownloader(const QString& language) {
    const bool switched = SwitchLanguageUtil::currentLanguage() != language;
    SwitchLanguageUtil::setLanguage(language);
    // A window an earlier test of this program left open follows the switch, as every open screen does when
    // the user switches: otherwise its texts stay in that test's language.
    if (switched) {
      NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
    }
    DownloaderWindowController::show();
    window = DownloaderWindowController::shared()->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, Waits::kBound));
    home = qobject_cast<DownloaderViewController*>(
        DownloaderWindowController::shared()->contentViewController());
    ASSERT_TRUE(home);
    tab = home->downloadingViewController();
  }

  // What a row's progress line says before its figures ("Downloading: "), in the language in force.
  static QString progressWords() {
    return SwitchLanguageUtil::localizedString("download_progress_label").section("%1", 0, 0);
  }

  // Pastes the link into the analyse bar as a user does, and presses analyse.
  void pasteAndPressAnalyse(const QString& link) {
    QLineEdit* field = tab->analyzeLinkTextField();
    field->clear();
    QGuiApplication::clipboard()->setText(link);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(field->text(), link);
    QTest::mouseClick(tab->analyzeButton(), Qt::LeftButton);
  }

  // Waits for the folder chooser that a click opened, and chooses folder in it.
  void chooseInFolderDialog(const QString& folder) {
    QPointer<QFileDialog> dialog;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
          return dialog;
        },
        Waits::kBound));
    dialog->setDirectory(folder);
    static_cast<QDialog*>(dialog.data())->accept();
  }

  // The open sheet over the downloader window, as the screen shows it, and the sheet alone:
  // build/screenshots/<kind>-<language>.png and <kind>-only-<language>.png.
  void screenshotSheet(QWidget* sheetWindow, const QString& kind, const QString& language) {
    // The analyse button fades back to its resting look.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const QVariantAnimation* fade = tab->analyzeButton()->backgroundAnimation();
          return !fade || fade->state() != QAbstractAnimation::Running;
        },
        Waits::kBound));
    QApplication::processEvents();
    const QRect area = window->frameGeometry().united(sheetWindow->frameGeometry());
    const QPixmap shot = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + "/" + kind + "-" + language + ".png"));
    EXPECT_TRUE(sheetWindow->grab().save(folder + "/" + kind + "-only-" + language + ".png"));
  }

  QPointer<MainWindow> window;
  QPointer<DownloaderViewController> home;
  QPointer<DownloadingViewController> tab;
};
