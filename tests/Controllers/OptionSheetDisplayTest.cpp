// The single-video sheet on a real X display, in both languages: a title that starts with a direction
// override and holds a line break is shown inside its own run, on one line, and the folder chooser of the
// destination button opens at the folder the button names, with its words in the program's language. The
// sheet and the chooser are saved (build/screenshots/clip-sheet-<language>.png and
// folder-chooser-<language>.png) for a person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QTest>
#include <QTreeView>

#include "ClipSheetFixture.h"
#include "Controllers/Downloader/DownloadClipViewController.h"
#include "CutTexts.h"
#include "Fetchora/Download/DownloaderService.h"
#include "Services/Support/QtTranslations.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/Waits.h"

using namespace ClipSheetFixture;

namespace {

void save(QWidget* widget, const QString& name) {
  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
  QDir().mkpath(folder);
  const QString path = folder + "/" + name + ".png";
  EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
}

void sheetWithATurningTitle(const QString& language) {
  // As the language menu does.
  SwitchLanguageUtil::setLanguage(language);
  QtTranslations::follow();
  const QString shown = TestEnvironment::makeFolder("Videos for " + language);
  DownloaderService::setDownloadSavePath(QUrl::fromLocalFile(shown + "/"));
  const auto info = task("http://127.0.0.1:9/clips/page.html", {video("22", 720, 50'000'000)}, {});
  info->title = "\u202EClip name\nsecond line";
  DownloadClipViewController sheet;
  sheet.downloaderInfo = info;
  sheet.resize(DownloadClipViewController::kWidth, DownloadClipViewController::kHeight);
  sheet.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet, Waits::kBound));
  EXPECT_EQ(sheet.titleLabel()->text(), "\u2068Clip name second line\u2069");
  EXPECT_TRUE(CutTexts::noneIn(&sheet));
  save(&sheet, "clip-sheet-" + language);

  QTest::mouseClick(sheet.destinationPopupButton(), Qt::LeftButton);
  QPointer<QFileDialog> chooser;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return chooser && chooser->isVisible();
      },
      Waits::kBound));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chooser.data(), Waits::kBound));
  EXPECT_EQ(QDir::cleanPath(chooser->directory().absolutePath()), shown);
  EXPECT_EQ(chooser->windowTitle(), SwitchLanguageUtil::localizedString("choose_folder_title"));
  EXPECT_EQ(chooser->labelText(QFileDialog::Accept), SwitchLanguageUtil::localizedString("choose_title"));
  // Qt's own words (the columns, the places) follow the language too, from Qt's translations.
  auto* files = chooser->findChild<QTreeView*>();
  ASSERT_TRUE(files);
  const QString nameColumn = files->model()->headerData(0, Qt::Horizontal).toString();
  EXPECT_EQ(nameColumn == "Name", language == "en") << nameColumn.toStdString();
  save(chooser, "folder-chooser-" + language);
  chooser->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser; }, Waits::kBound));
  SwitchLanguageUtil::setLanguage("en");
  QtTranslations::follow();
}

}  // namespace

TEST(OptionSheetDisplay, ATurningTitleAndTheFolderChooserInEnglish) {
  sheetWithATurningTitle("en");
}

TEST(OptionSheetDisplay, ATurningTitleAndTheFolderChooserInJapanese) {
  sheetWithATurningTitle("ja");
}
