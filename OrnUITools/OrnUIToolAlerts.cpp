// Alerts of OrnUITool.
#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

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

// Room for a path of this many average characters on a line of its own.
constexpr int kPathCharacters = 80;
// What an alert needs beside its text: the icon, the margins and the spacing between them.
constexpr int kBesideText = 160;

// The widest a message box lets its text be before it wraps everything anywhere (QMessageBox's own limit).
int hardWidthLimit(const QWidget& box) {
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  const int width = screen ? screen->availableGeometry().width() : 1024;
  return width <= 1024 ? width : std::min(width - 480, 1000);
}

// Puts the paths under the text, one a line, each cut in the middle to what fits and isolated (a file named
// after a title with a direction override turns neither our words nor the next path around), and makes the
// text at least as wide as the widest line so that none of them wraps.
void showPaths(QMessageBox& box, const QString& text, const QStringList& paths) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  if (!label) return;
  label->ensurePolished();
  const QFontMetrics metrics = label->fontMetrics();
  const int room =
      std::max(metrics.averageCharWidth() * 20,
               std::min(metrics.averageCharWidth() * kPathCharacters, hardWidthLimit(box) - kBesideText));
  QStringList lines;
  if (!text.isEmpty()) lines << text;
  int widest = 0;
  bool cut = false;
  for (const QString& path : paths) {
    const QString line = OrnUITool::singleLineText(path);
    const QString shown = metrics.elidedText(line, Qt::ElideMiddle, room);
    cut = cut || shown != line;
    widest = std::max(widest, metrics.horizontalAdvance(shown));
    lines << OrnUITool::isolatedText(shown);
  }
  label->setText(lines.join(QLatin1Char('\n')));
  // A pixel or two more than the line: the label's own layout rounds, and must not wrap it.
  label->setMinimumWidth(std::min(widest + 4, room + 4));
  QStringList whole;
  if (!text.isEmpty()) whole << text;
  for (const QString& path : paths) whole << OrnUITool::isolatedText(path);
  label->setToolTip(cut ? Qt::convertFromPlainText(whole.join(QLatin1Char('\n'))) : QString());
}

int runAlert(const QString& title, const QString& text, QStringList buttons, int style, const QString& icon,
             int escapeButton = -1, int defaultButton = 0, const QStringList& paths = {}) {
  if (buttons.isEmpty()) {
    buttons.append(QStringLiteral("OK"));  // an alert always has a way out
  }
  QMessageBox box(QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  // Titles and texts come from outside (file names, server replies): shown as written, never as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(title);
  // The paths' own lines are made below; an empty text would leave no label to make them in.
  box.setInformativeText(paths.isEmpty() || !text.isEmpty() ? text : QStringLiteral(" "));
  // setTextFormat reaches only the main label; the informative one would still read markup and open links.
  for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
    if (auto* label = box.findChild<QLabel*>(QLatin1String(name))) {
      label->setTextFormat(Qt::PlainText);
      label->setOpenExternalLinks(false);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
  }
  if (!paths.isEmpty()) showPaths(box, text, paths);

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

int OrnUITool::pathListAlert(const QString& title, const QString& text, const QStringList& paths,
                             const QString& buttonTitle, int style, const QString& icon) {
  return runAlert(title, text, {buttonTitle}, style, icon, -1, 0, paths);
}
