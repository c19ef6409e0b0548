/*
 * Builds one application menu whose actions every window's menu bar shares, and registers attach()
 * with WindowController so windows pick it up. The newest instance is kept in a guarded global
 * that reads null once the instance is destroyed. The constructor sets the titles through
 * retranslate().
 */
#include "App/MainMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "Components/Window/WindowController.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

// QPointer clears itself when its MainMenu is destroyed, so shared() returns null rather than a
// dangling pointer.
QPointer<MainMenu> gShared;

}  // namespace

// The top menu has no QObject parent; the unique_ptr alone owns it and the submenu and actions
// made on it.
MainMenu::MainMenu(QObject* parent) : QObject(parent), applicationMenu_(std::make_unique<QMenu>()) {
  // The window controllers put this menu on their windows' menu bars.
  WindowController::setApplicationMenuAttacher(&MainMenu::attach);
  QMenu* menu = applicationMenu_.get();
  aboutAction_ = menu->addAction(QString());
  productPageAction_ = menu->addAction(QString());
  languageMenu_ = new QMenu(menu);
  menu->addMenu(languageMenu_);
  // Exclusive, so checking one language unchecks the other.
  languageGroup_ = new QActionGroup(this);
  languageGroup_->setExclusive(true);
  englishAction_ = languageMenu_->addAction(QStringLiteral("English"));
  japaneseAction_ = languageMenu_->addAction(QStringLiteral("日本語"));
  for (QAction* language : {englishAction_, japaneseAction_}) {
    language->setCheckable(true);
    languageGroup_->addAction(language);
  }
  feedbackAction_ = menu->addAction(QString());
  menu->addSeparator();
  quitAction_ = menu->addAction(QString());
  // Spelled out: the standard Quit binding is empty under some desktops and on the offscreen platform.
  quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // Every window of ours quits with it, the player's too, which has no menu bar.
  quitAction_->setShortcutContext(Qt::ApplicationShortcut);
  quitAction_->setMenuRole(QAction::QuitRole);
  aboutAction_->setMenuRole(QAction::AboutRole);
  retranslate();
  // Set last: until here attach() finds no shared menu and does nothing.
  gShared = this;
}

MainMenu::~MainMenu() = default;

MainMenu* MainMenu::shared() {
  return gShared;
}

void MainMenu::attach(QMainWindow* window) {
  MainMenu* menu = shared();
  if (!menu || !window) return;
  QMenuBar* bar = window->menuBar();
  QAction* entry = menu->applicationMenu()->menuAction();
  // The check keeps a window that is attached twice from showing the menu twice.
  if (!bar->actions().contains(entry)) bar->addAction(entry);
}

void MainMenu::retranslate() {
  // The product name is not looked up, so it reads the same in every language.
  applicationMenu_->setTitle(QStringLiteral("Quillon"));
  aboutAction_->setText(SwitchLanguageUtil::localizedString("menu_about_title"));
  productPageAction_->setText(SwitchLanguageUtil::localizedString("menu_product_page_title"));
  languageMenu_->setTitle(SwitchLanguageUtil::localizedString("menu_language_title"));
  feedbackAction_->setText(SwitchLanguageUtil::localizedString("menu_feedback_title"));
  quitAction_->setText(SwitchLanguageUtil::localizedString("menu_quit_title"));
}
