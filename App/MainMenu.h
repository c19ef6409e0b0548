#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;

// The application menu "Quillon", shared by the menu bars of every window but the player's: About (0),
// Product page (1), Language with English and "日本語" (2), Feedback (3), then Quit. The actions are the same
// objects on every window, so a check mark or a title changes everywhere at once. Main thread only.
class MainMenu : public QObject {
  Q_OBJECT

 public:
  explicit MainMenu(QObject* parent = nullptr);
  ~MainMenu() override;

  // The menu of the most recently made MainMenu that still lives, or null.
  static MainMenu* shared();
  // Puts the shared menu on the window's menu bar, once; nothing when there is no shared menu.
  static void attach(QMainWindow* window);

  QMenu* applicationMenu() const { return applicationMenu_.get(); }
  QAction* aboutAction() const { return aboutAction_; }
  QAction* productPageAction() const { return productPageAction_; }
  QMenu* languageMenu() const { return languageMenu_; }
  QAction* englishAction() const { return englishAction_; }
  QAction* japaneseAction() const { return japaneseAction_; }
  QAction* feedbackAction() const { return feedbackAction_; }
  QAction* quitAction() const { return quitAction_; }

  // The titles in the current language. The two language names stay in their own languages.
  void retranslate();

 private:
  std::unique_ptr<QMenu> applicationMenu_;
  QAction* aboutAction_ = nullptr;
  QAction* productPageAction_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QActionGroup* languageGroup_ = nullptr;
  QAction* englishAction_ = nullptr;
  QAction* japaneseAction_ = nullptr;
  QAction* feedbackAction_ = nullptr;
  QAction* quitAction_ = nullptr;
};
