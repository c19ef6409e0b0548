#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "OrnUITools/OrnSwitchLanguageDelegate.h"
#include "OrnUITools/OrnSwitchThemeDelegate.h"

// A base screen controller that follows the theme and the interface language: once its view is loaded it
// tells the style catalogue whether to use dark entries and calls updateView() on every theme or language
// change. Subclasses override updateView() (and loadView() to build their view). The view is made when first
// asked for, never in the constructor.
class OrnRootViewController : public QObject,
                              public OrnSwitchThemeDelegate,
                              public OrnSwitchLanguageDelegate {
  Q_OBJECT

 public:
  explicit OrnRootViewController(QObject* parent = nullptr);
  ~OrnRootViewController() override;

  // The view, loaded (and viewDidLoad() run) on first use.
  QWidget* view();
  bool isViewLoaded() const { return !view_.isNull(); }

  // Dark by the stored choice, or under Automatic by the desktop's look (OrnAppearance).
  virtual bool isDarkMode() const;
  virtual bool oldValueOfIsDarkMode() const;
  virtual void setOldValueOfIsDarkMode(bool value);
  void updateView() override;
  // Sets the catalogue's mode from isDarkMode(), then updateView().
  virtual void changeTheme();
  virtual void changeLanguage();

  virtual void viewDidLoad();
  // Runs before each layout pass of the view; under Automatic a changed desktop look is recorded and applied.
  virtual void viewWillLayout();

 protected:
  // Makes the view; a plain widget unless overridden.
  virtual QWidget* loadView();
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> view_;
  bool oldValueOfIsDarkMode_ = false;
  bool loading_ = false;
};
