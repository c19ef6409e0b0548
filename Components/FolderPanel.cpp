#include "Components/FolderPanel.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "Services/Support/SwitchLanguageUtil.h"

namespace FolderPanel {

namespace {

QString L(const char* key) {
  return SwitchLanguageUtil::localizedString(QString::fromUtf8(key));
}

}  // namespace

void giveWords(QFileDialog* panel) {
  panel->setLabelText(QFileDialog::LookIn, L("folder_look_in_label"));
  panel->setLabelText(QFileDialog::FileName, L("folder_name_label"));
  panel->setLabelText(QFileDialog::FileType, L("folder_type_label"));
  panel->setLabelText(QFileDialog::Accept, L("choose_title"));
  panel->setLabelText(QFileDialog::Reject, L("cancel_title"));
}

// Gives the panel its words again once Qt has handled its showing or a change of translations.
class ShownWords final : public QObject {
 public:
  explicit ShownWords(QFileDialog* panel) : QObject(panel), panel_(panel) { panel->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == panel_ && (event->type() == QEvent::Show || event->type() == QEvent::LanguageChange)) {
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (panel_) giveWords(panel_);
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QPointer<QFileDialog> panel_;
};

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
  auto* panel =
      new QFileDialog(parent ? parent->window() : nullptr, L("choose_folder_title"), openingFolder(start));
  panel->setFileMode(QFileDialog::Directory);
  panel->setOption(QFileDialog::ShowDirsOnly, true);
  panel->setWindowModality(Qt::WindowModal);
  panel->setAttribute(Qt::WA_DeleteOnClose);
  // The words Qt lets a program give; the rest are Qt's, in the language of the translations installed
  // (QtTranslations). Qt says its own words again when it is shown: ours are given again then.
  giveWords(panel);
  new ShownWords(panel);
  return panel;
}

}  // namespace FolderPanel
