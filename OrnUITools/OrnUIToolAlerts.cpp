// Alerts of OrnUITool.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"

namespace {

QMessageBox::Icon standardIcon(int style) {
  switch (style) {
    case 0:
      return QMessageBox::Warning;
    case 2:
      return QMessageBox::Critical;
    default:
      return QMessageBox::Information;
  }
}

int runAlert(const QString& title, const QString& text, QStringList buttons, int style, const QString& icon,
             int escapeButton = -1, int defaultButton = 0) {
  if (buttons.isEmpty()) {
    buttons.append(QStringLiteral("OK"));  // an alert always has a way out
  }
  QMessageBox box(QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  // Titles and texts come from outside (file names, server replies): shown as written, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(title);
  box.setInformativeText(text);
  // setTextFormat reaches only the main label; the informative one would still read markup and open links.
  for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
    if (auto* label = box.findChild<QLabel*>(QLatin1String(name))) {
      label->setTextFormat(Qt::PlainText);
      label->setOpenExternalLinks(false);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
  }

  // Buttons of one role lie left to right in the order added: add them backwards so the first lies rightmost.
  QList<QAbstractButton*> added(buttons.size(), nullptr);
  for (qsizetype i = buttons.size() - 1; i >= 0; --i) {
    added[i] = box.addButton(buttons[i], QMessageBox::AcceptRole);
  }
  if (defaultButton < 0 || defaultButton >= added.size()) defaultButton = 0;
  box.setDefaultButton(qobject_cast<QPushButton*>(added[defaultButton]));
  if (escapeButton >= 0 && escapeButton < added.size()) box.setEscapeButton(added[escapeButton]);

  QIcon picture = NamedImage::named(icon);
  if (picture.isNull()) picture = QApplication::windowIcon();
  if (!picture.isNull()) {
    box.setIconPixmap(picture.pixmap(64, 64, QIcon::Normal, QIcon::On));
  } else {
    box.setIcon(standardIcon(style));
  }
  box.setWindowTitle(QApplication::applicationDisplayName());

  box.exec();  // its result is an opaque value for custom buttons: ask which button was pressed
  const qsizetype index = added.indexOf(box.clickedButton());
  return index < 0 ? 0 : OrnUITool::kAlertFirstButtonReturn + int(index);
}

}  // namespace

int OrnUITool::singleButtonAlert(const QString& title, const QString& text, const QString& buttonTitle,
                                 int style, const QString& icon) {
  return runAlert(title, text, {buttonTitle}, style, icon);
}

int OrnUITool::twoButtonAlert(const QString& title, const QString& text, const QString& button,
                              const QString& secondTitle, int style, const QString& icon) {
  return runAlert(title, text, {button, secondTitle}, style, icon);
}

int OrnUITool::threeButtonAlert(const QString& title, const QString& text, const QString& button,
                                const QString& secondTitle, const QString& thirdTitle, int style,
                                const QString& icon, int escapeButton, int defaultButton) {
  return runAlert(title, text, {button, secondTitle, thirdTitle}, style, icon, escapeButton, defaultButton);
}

int OrnUITool::customButtonAlert(const QString& title, const QString& text, const QStringList& buttons,
                                 int style, const QString& icon) {
  return runAlert(title, text, buttons, style, icon);
}
