/*
 * Drives a title-area accessory's lifecycle from its content view's own events. view() loads it
 * once: it installs this controller as the view's event filter and calls the setup hooks in a
 * fixed order. After that, layout and resize events call viewDidLayout() and the first show calls
 * viewDidAppear(). Layout defaults run through layoutUntil_ until that first appearance fulfils
 * it.
 */
#include "Components/Window/TitlebarAccessoryViewController.h"

#include <QEvent>
#include <QWidget>

#include "Components/View.h"

TitlebarAccessoryViewController::TitlebarAccessoryViewController(QObject* parent)
    : TitlebarAccessoryViewController(View::create<View>(), parent) {}

TitlebarAccessoryViewController::TitlebarAccessoryViewController(View* contentView, QObject* parent)
    : QObject(parent), contentView_(contentView) {}

TitlebarAccessoryViewController::~TitlebarAccessoryViewController() {
  // The content is deleted here only while no widget parents it. Once
  // addTitlebarAccessoryViewController has reparented it to a window, the window owns and deletes
  // it.
  if (contentView_ && !contentView_->parent()) delete contentView_.data();
}

QWidget* TitlebarAccessoryViewController::view() {
  if (!viewLoaded_ && contentView_) {
    viewLoaded_ = true;
    contentView_->installEventFilter(this);
    viewDidLoad();
  }
  return contentView_;
}

void TitlebarAccessoryViewController::viewDidLoad() {
  // The hooks run in this order, so setupLayout() can place what setupUI() made, and
  // setupDefaults() can fill widgets that are already wired.
  setupUI();
  setupLayout();
  setupHandlers();
  setupDefaults();
}

void TitlebarAccessoryViewController::viewDidLayout() {
  layoutUntil_.execute([this] { setupLayoutDefaults(); });
}

void TitlebarAccessoryViewController::viewDidAppear() {
  layoutUntil_.fulfill();
}

bool TitlebarAccessoryViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == contentView_) {
    switch (event->type()) {
      case QEvent::LayoutRequest:
      case QEvent::Resize:
        viewDidLayout();
        break;
      case QEvent::Show:
        if (!appeared_) {
          appeared_ = true;
          viewDidAppear();
        }
        break;
      default:
        break;
    }
  }
  // The event is always passed on, so the view still handles it as usual.
  return QObject::eventFilter(watched, event);
}

void addTitlebarAccessoryViewController(QWidget* window, TitlebarAccessoryViewController* controller) {
  if (!window || !controller) return;
  controller->setParent(window);
  QWidget* accessory = controller->view();
  if (!accessory) return;
  accessory->setParent(window);
  accessory->setAttribute(Qt::WA_TransparentForMouseEvents);
  accessory->setGeometry(0, 0, 8, 8);
  accessory->show();
}
