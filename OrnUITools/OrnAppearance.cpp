/*
 * Keeps one process-wide judgement of whether the desktop looks dark, taken from an injected
 * function or else from the application palette's window lightness. The shared instance filters
 * application events, so a palette or theme change re-judges it. darkChanged is emitted only when
 * the new judgement differs from the last one recorded.
 */
#include "OrnUITools/OrnAppearance.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {

bool paletteLooksDark() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  // Lightness runs 0..255, so a window colour of lightness 40 counts as dark and one of 200 as
  // light.
  return QGuiApplication::palette().color(QPalette::Active, QPalette::Window).lightness() < 128;
}

}  // namespace

OrnAppearance::OrnAppearance() {
  // Kept for the life of the process; the application drops the filter when it goes.
  if (QCoreApplication* app = QCoreApplication::instance()) {
    app->installEventFilter(this);
  }
  lastDark_ = paletteLooksDark();
}

OrnAppearance& OrnAppearance::shared() {
  static OrnAppearance* instance = new OrnAppearance();
  return *instance;
}

bool OrnAppearance::isDark() {
  OrnAppearance& self = shared();
  return self.provider_ ? self.provider_() : paletteLooksDark();
}

void OrnAppearance::setProvider(const std::function<bool()>& provider) {
  OrnAppearance& self = shared();
  self.provider_ = provider;
  self.reevaluate();
}

void OrnAppearance::reevaluate() {
  const bool dark = isDark();
  if (dark != lastDark_) {
    lastDark_ = dark;
    emit darkChanged(dark);
  }
}

bool OrnAppearance::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) {
    reevaluate();
  }
  return QObject::eventFilter(watched, event);
}
