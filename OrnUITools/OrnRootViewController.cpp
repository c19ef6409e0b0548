/*
 * A base screen controller whose view is made on first request and then follows the theme and the
 * language. view() builds the view through loadView(), filters its events and runs viewDidLoad().
 * viewDidLoad() sets the catalogue mode, records the dark state and subscribes to both
 * notifications. Layout, resize, show, palette and theme events on the view reach
 * viewWillLayout(), which under Automatic calls changeTheme() when the desktop look has flipped.
 * The destructor unsubscribes and deletes the view only when it has no parent.
 */
#include "OrnUITools/OrnRootViewController.h"

#include <QEvent>

#include "OrnUITools/OrnAppearance.h"
#include "OrnUITools/OrnSwitchThemeHelper.h"
#include "OrnUITools/UIInfo.h"
#include "Platform/NotificationCenter.h"

namespace {

const QString kThemeNotification = QStringLiteral("OrnSwitchThemeNotification");
const QString kLanguageNotification = QStringLiteral("changeLanguage");

QString modeName(bool dark) {
  return dark ? QStringLiteral("Dark") : QStringLiteral("Light");
}

}  // namespace

OrnRootViewController::OrnRootViewController(QObject* parent) : QObject(parent) {}

OrnRootViewController::~OrnRootViewController() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.removeObserver(this, kThemeNotification);
  center.removeObserver(this, kLanguageNotification);
  if (view_) {
    view_->removeEventFilter(this);
    // A view placed in another widget belongs to it; a window of its own goes with its controller.
    if (!view_->parentWidget()) delete view_.data();
  }
}

QWidget* OrnRootViewController::view() {
  // loading_ stops a loadView() that asks for view() from starting a second load; that inner call
  // gets null back.
  if (!view_ && !loading_) {
    loading_ = true;
    view_ = loadView();
    if (view_) {
      view_->installEventFilter(this);
      viewDidLoad();
    }
    loading_ = false;
  }
  return view_;
}

QWidget* OrnRootViewController::loadView() {
  return new QWidget;
}

bool OrnRootViewController::isDarkMode() const {
  const OrnSwitchThemeHelper::CurrentTheme current = OrnSwitchThemeHelper::getCurrentTheme();
  // A stored Light or Dark choice wins over the desktop; an unknown stored integer already reads
  // as Light here.
  if (current.theme != OrnThemeSetting::Automatic) {
    return current.theme == OrnThemeSetting::Dark;
  }
  return OrnAppearance::isDark();
}

bool OrnRootViewController::oldValueOfIsDarkMode() const {
  return oldValueOfIsDarkMode_;
}

void OrnRootViewController::setOldValueOfIsDarkMode(bool value) {
  oldValueOfIsDarkMode_ = value;
}

void OrnRootViewController::updateView() {}

void OrnRootViewController::changeTheme() {
  UIInfo::defaultInfo().setMode(modeName(isDarkMode()));
  // Both delegate bases declare updateView() and this class overrides it once, so the cast only
  // picks a base; the virtual call still reaches the subclass's override.
  static_cast<OrnSwitchThemeDelegate*>(this)->updateView();
}

void OrnRootViewController::changeLanguage() {
  static_cast<OrnSwitchLanguageDelegate*>(this)->updateView();
}

void OrnRootViewController::viewDidLoad() {
  // Only a view that already sits in a window clears that window's background; a parentless widget is its
  // own window and is not in one yet.
  if (view_ && view_->parentWidget()) {
    QWidget* window = view_->window();
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAutoFillBackground(false);
  }
  UIInfo::defaultInfo().setMode(modeName(isDarkMode()));
  // The recorded state is the baseline that viewWillLayout() compares with, so the first layout
  // pass does not apply the theme a second time.
  setOldValueOfIsDarkMode(isDarkMode());
  NotificationCenter& center = NotificationCenter::defaultCenter();
  center.addObserver(this, kThemeNotification, nullptr,
                     [this](const NotificationCenter::Notification&) { changeTheme(); });
  center.addObserver(this, kLanguageNotification, nullptr,
                     [this](const NotificationCenter::Notification&) { changeLanguage(); });
}

void OrnRootViewController::viewWillLayout() {
  // A fixed choice leaves the recorded state untouched; only the theme notification applies such a
  // choice.
  if (OrnSwitchThemeHelper::getCurrentTheme().theme != OrnThemeSetting::Automatic) return;
  const bool dark = isDarkMode();
  if (dark != oldValueOfIsDarkMode()) {
    setOldValueOfIsDarkMode(dark);
    // The desktop changed its look: follow it, as a theme choice would.
    changeTheme();
  }
}

bool OrnRootViewController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::LayoutRequest:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::PaletteChange:
      case QEvent::ThemeChange:
        viewWillLayout();
        break;
      default:
        break;
    }
  }
  return QObject::eventFilter(watched, event);
}
