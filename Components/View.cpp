/*
 * Runs the set-up hooks in a fixed order and calls setupAppearance on each dark-mode change. It
 * fills the repainted area with the background colour when one is set.
 */
#include "Components/View.h"

#include <QPaintEvent>
#include <QPainter>

#include "OrnUITools/Layer.h"
#include "OrnUITools/OrnAppearance.h"

View::View(QWidget* parent) : QWidget(parent) {
  connect(&OrnAppearance::shared(), &OrnAppearance::darkChanged, this,
          [this](bool dark) { setupAppearance(dark ? kAppearanceDark : kAppearanceLight); });
}

void View::runSetup() {
  setupUI();
  setupLayout();
  setupDataSource();
  setupHandlers();
  setupDefaults();
}

void View::setBackgroundColor(const std::optional<QColor>& color) {
  backgroundColor_ = color;
  update();
}

bool View::isFlipped() const {
  return mIsFlipped.value_or(false);
}

void View::paintEvent(QPaintEvent* event) {
  // Without a colour the widget paints as a plain QWidget.
  if (!backgroundColor_) {
    QWidget::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.fillRect(event->rect(), paintableColor(*backgroundColor_));
}
