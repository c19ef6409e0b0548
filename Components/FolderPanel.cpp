#include "Components/FolderPanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "Services/Support/SwitchLanguageUtil.h"

namespace FolderPanel {

namespace {

QString L(const char* key) {
  return SwitchLanguageUtil::localizedString(QString::fromUtf8(key));
}

}  // namespace

void followLanguage() {
  static QPointer<QTranslator> installed;
  static QString installedLanguage;
  const QString language = SwitchLanguageUtil::currentLanguage();
  if (language == installedLanguage) return;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  installedLanguage = language;
  if (language == QLatin1String("en")) return;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
    installed = translator;
  } else {
    delete translator;
  }
}

QString openingFolder(const QString& start) {
  QString folder = QDir::cleanPath(start);
  while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
    const QString above = QFileInfo(folder).absolutePath();
    if (above == folder) break;
    folder = above;
  }
  return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

QFileDialog* make(QWidget* parent, const QString& start) {
  followLanguage();
  auto* panel =
      new QFileDialog(parent ? parent->window() : nullptr, L("choose_folder_title"), openingFolder(start));
  panel->setFileMode(QFileDialog::Directory);
  panel->setOption(QFileDialog::ShowDirsOnly, true);
  panel->setWindowModality(Qt::WindowModal);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  // The words Qt lets a program give; with Qt's translations installed the rest follows as well.
  panel->setLabelText(QFileDialog::LookIn, L("folder_look_in_label"));
  panel->setLabelText(QFileDialog::FileName, L("folder_name_label"));
  panel->setLabelText(QFileDialog::FileType, L("folder_type_label"));
  panel->setLabelText(QFileDialog::Accept, L("choose_title"));
  panel->setLabelText(QFileDialog::Reject, L("cancel_title"));
  return panel;
}

}  // namespace FolderPanel
