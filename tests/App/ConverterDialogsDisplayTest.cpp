// The converter's two file dialogs (add files, choose the output folder) at their first opening in a run
// of the application, and again after a switch of language from the menu, on a real X display: Qt's own
// words in them are in the language chosen, and the folder chooser opens at the folder the button names.
// Pictures (build/screenshots/converter-dialog-<which>-<language>-<first|switched>.png) are kept for a
// person to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTest>
#include <QTranslator>
#include <QTreeView>

#include "App/AppDelegate.h"
#include "App/MainMenu.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Controllers/ConverterScreenFixture.h"
#include "Platform/UserDefaults.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/Waits.h"

using namespace ConverterScreen;

namespace {

// A word of Qt's as Qt's own translations for language give it.
QString qtWord(const QString& language, const char* context, const char* source) {
  // English is the language Qt's source strings are written in, so the source text is itself the
  // expected word and no catalogue is loaded.
  if (language == QLatin1String("en")) return QString::fromUtf8(source);
  // QTranslator::load with a locale, "qtbase" and "_" looks for a file such as qtbase_ja.qm in
  // Qt's translations folder; a failed load is reported but the lookup still goes on and yields an
  // empty word.
  QTranslator translator;
  EXPECT_TRUE(
      translator.load(QLocale(language), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      << "Qt's translations for " << language.toStdString();
  const QString word = translator.translate(context, source);
  // An empty word means the catalogue lacks this source; it is still returned, so the caller's
  // comparison fails as well and shows which text was missing.
  EXPECT_FALSE(word.isEmpty()) << source;
  return word;
}

void savePicture(QWidget* widget, const QString& name) {
  // Pictures go to a screenshots folder beside the build's binary folder; mkpath also succeeds
  // when the folder already exists.
  const QString folder = QStringLiteral(QUILLON_BUILD_BIN) + "/../screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(widget->grab().save(folder + "/converter-dialog-" + name + ".png"));
}

QPointer<QFileDialog> openedDialog() {
  QPointer<QFileDialog> dialog;
  // Polls until the active modal widget is a visible QFileDialog; the QPointer turns null by
  // itself if that dialog is destroyed while the test holds it.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return dialog && dialog->isVisible();
      },
      Waits::kBound));
  if (dialog) {
    // Waiting for exposure lets the grab in savePicture capture a painted window and not a blank
    // one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.data(), Waits::kBound));
  }
  return dialog;
}

void close(QPointer<QFileDialog>& dialog) {
  if (!dialog) return;
  dialog->reject();
  // The wait passes only once the dialog object is destroyed, so the next openedDialog cannot pick
  // up this closed dialog again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, Waits::kBound));
}

class ConverterDialogs : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const QString first = QString::fromUtf8(GetParam());
    // The first language comes from the preferred-languages list and the saved choice is removed,
    // so the start below must pick the test's parameter as on a first launch.
    SwitchLanguageUtil::setPreferredLanguagesProvider([first] { return QStringList{first}; });
    UserDefaults::standard().remove(SwitchLanguageUtil::languageKey());
    SwitchLanguageUtil::resetForTesting();
    startAsOnAFirstLaunch();
  }
  void TearDown() override {
    // Restores the default provider and English so that tests run later in the same program start
    // from English.
    SwitchLanguageUtil::setPreferredLanguagesProvider({});
    SwitchLanguageUtil::setLanguage("en");
  }

  // Both dialogs of tab, opened as the user opens them, say Qt's words in language; when names the pictures.
  void expectQtsWordsIn(ConvertingViewController* tab, const QString& language, const QString& when) {
    SCOPED_TRACE(language.toStdString());
    QTest::mouseClick(tab->addFileButton, Qt::LeftButton);
    QPointer<QFileDialog> files = openedDialog();
    ASSERT_TRUE(files);
    EXPECT_EQ(files->windowTitle(), qtWord(language, "QFileDialog", "Open"));
    EXPECT_EQ(files->labelText(QFileDialog::LookIn), qtWord(language, "QFileDialog", "Look in:"));
    EXPECT_EQ(files->labelText(QFileDialog::FileType), qtWord(language, "QFileDialog", "Files of type:"));
    // Cancel is looked up in Qt's QPlatformTheme context, not QFileDialog, because that is where
    // Qt keeps that word.
    EXPECT_EQ(files->labelText(QFileDialog::Reject), qtWord(language, "QPlatformTheme", "Cancel"));
    savePicture(files, "add-files-" + language + "-" + when);
    close(files);

    const QString shown =
        QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + "/Quillon/Converted";
    // The output button must already name the default folder under the Movies location, since the
    // chooser is expected to open there.
    ASSERT_EQ(tab->currentConvertedSaveURL, QUrl::fromLocalFile(shown));
    tab->selectOutputFolder(tab->titles.indexOf("browse"));
    QPointer<QFileDialog> folders = openedDialog();
    ASSERT_TRUE(folders);
    // cleanPath drops trailing slashes and dot segments, so "…/Converted/" and "…/Converted"
    // compare equal.
    EXPECT_EQ(QDir::cleanPath(folders->directory().absolutePath()), shown);
    // The chooser's title and button texts are the application's own strings, while its list
    // header below is Qt's.
    EXPECT_EQ(folders->windowTitle(), SwitchLanguageUtil::localizedString("choose_folder_title"));
    EXPECT_EQ(folders->labelText(QFileDialog::LookIn),
              SwitchLanguageUtil::localizedString("folder_look_in_label"));
    EXPECT_EQ(folders->labelText(QFileDialog::Accept), SwitchLanguageUtil::localizedString("choose_title"));
    EXPECT_EQ(folders->labelText(QFileDialog::Reject), SwitchLanguageUtil::localizedString("cancel_title"));
    auto* list = folders->findChild<QTreeView*>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(),
              qtWord(language, "QFileSystemModel", "Name"));
    savePicture(folders, "browse-folder-" + language + "-" + when);
    close(folders);
  }
};

TEST_P(ConverterDialogs, SayQtsWordsInTheChosenLanguageFromTheFirstOneOnAndAfterASwitch) {
  const QString first = QString::fromUtf8(GetParam());
  const QString other = first == QLatin1String("ja") ? QStringLiteral("en") : QStringLiteral("ja");
  AppDelegate delegate;
  // A no-op quit keeps the delegate from ending the test program.
  delegate.environment().quitApplication = [] {};
  delegate.applicationDidFinishLaunching();
  ASSERT_EQ(SwitchLanguageUtil::currentLanguage(), first);

  MainWindow window;
  auto* home = new ConverterViewController(new ConvertedViewController);
  ASSERT_TRUE(showConverter(window, home));
  ConvertingViewController* tab = home->convertingViewController();
  expectQtsWordsIn(tab, first, "first");

  MainMenu* menu = delegate.mainMenu();
  // The language is switched through the same menu action the user would pick.
  delegate.changeLanguage(other == QLatin1String("ja") ? menu->japaneseAction() : menu->englishAction());
  expectQtsWordsIn(tab, other, "switched");
}

// Each language serves once as the first language and once as the switched-to one.
INSTANTIATE_TEST_SUITE_P(Languages, ConverterDialogs, ::testing::Values("en", "ja"));

}  // namespace
