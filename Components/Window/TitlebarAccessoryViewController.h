#pragma once

#include <QObject>
#include <QPointer>

#include "Components/View.h"
#include "Services/Support/DispatchUntil.h"

class QWidget;

// The small accessory a window carries in its title area. Its view is contentView, made when first asked
// for; at each layout pass before the view first appears it runs setupLayoutDefaults(), never after.
// Title bars belong to the window manager here, so the accessory reserves no space. Main thread only.
class TitlebarAccessoryViewController : public QObject {
  Q_OBJECT

 public:
  // With a new plain View as its content.
  explicit TitlebarAccessoryViewController(QObject* parent = nullptr);
  // With the given content, which it owns until a window takes it.
  explicit TitlebarAccessoryViewController(View* contentView, QObject* parent = nullptr);
  ~TitlebarAccessoryViewController() override;

  View* contentView() const { return contentView_; }
  DispatchUntil& layoutUntil() { return layoutUntil_; }
  const DispatchUntil& layoutUntil() const { return layoutUntil_; }

  // The content view; the first call runs viewDidLoad().
  QWidget* view();
  bool isViewLoaded() const { return viewLoaded_; }

  virtual void viewDidLoad();
  virtual void viewDidLayout();
  virtual void viewDidAppear();

 protected:
  virtual void setupUI() {}
  virtual void setupLayout() {}
  virtual void setupHandlers() {}
  virtual void setupDefaults() {}
  virtual void setupLayoutDefaults() {}

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<View> contentView_;
  DispatchUntil layoutUntil_;
  bool viewLoaded_ = false;
  bool appeared_ = false;
};

// Attaches the accessory to window: the controller becomes the window's child and its view an 8 × 8
// point in the window's top-left corner that takes no clicks.
void addTitlebarAccessoryViewController(QWidget* window, TitlebarAccessoryViewController* controller);
