/*
 * One menu row: a plain-text title with an optional icon, both resting at 0.6 opacity through
 * QGraphicsOpacityEffect and fading to 1 over 250 ms while the pointer is over the row.
 * configure() applies title and icon after they are set, and placeContent() lays both out again on
 * each resize. A left press emits pressed(), which PopupMenu turns into a selection.
 */
#include "Components/PopupMenuCell.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPropertyAnimation>

#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/UIInfo.h"

namespace {

constexpr double kRestingOpacity = 0.6;
constexpr int kFadeMilliseconds = 250;
constexpr int kMargin = 10;
constexpr int kIconSize = 24;
constexpr int kTextHeight = 16;

QGraphicsOpacityEffect* restingEffect(QWidget* target) {
  auto* effect = new QGraphicsOpacityEffect(target);
  effect->setOpacity(kRestingOpacity);
  target->setGraphicsEffect(effect);
  return effect;
}

}  // namespace

PopupMenuCell::PopupMenuCell(const QSize& size, QWidget* parent) : QWidget(parent) {
  resize(size);
  setBackground(this, UIInfo::defaultInfo().nsColor("tag_view_color", 1.0));
  aTextField_ = new QLabel(this);
  aTextField_->setTextFormat(Qt::PlainText);
  aTextField_->setTextInteractionFlags(Qt::NoTextInteraction);
  aTextField_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Presses and hover go through the label to the cell, which handles the hover fade and emits
  // pressed().
  aTextField_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // This is a provisional geometry; placeContent() replaces it once configure() runs.
  aTextField_->setGeometry(kMargin, (size.height() - kTextHeight) / 2, size.width() - 2 * kMargin,
                           kTextHeight);
  textOpacity_ = restingEffect(aTextField_);
}

void PopupMenuCell::configure() {
  // The font stays named as designed; fontconfig substitutes it where it is not installed.
  QFont font(QStringLiteral("Helvetica"));
  font.setPixelSize(14);
  aTextField_->setFont(font);
  QPalette palette = aTextField_->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  aTextField_->setPalette(palette);
  // Titles come from outside (a subtitle language code of a page): never read as markup.
  aTextField_->setToolTip(Qt::convertFromPlainText(title));
  if (icon) {
    // The icon label is created on the first configure() that has an icon and reused after that. A
    // later configure() without an icon only hides it.
    if (!aImageView_) {
      aImageView_ = new QLabel(this);
      aImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
      aImageView_->setAlignment(Qt::AlignCenter);
      imageOpacity_ = restingEffect(aImageView_);
    }
    aImageView_->setPixmap(NamedImage::named(*icon).pixmap(QSize(kIconSize, kIconSize)));
    aImageView_->show();
  } else if (aImageView_) {
    aImageView_->hide();
  }
  placeContent();
}

void PopupMenuCell::placeContent() {
  const bool hasIcon = icon && aImageView_;
  if (hasIcon) aImageView_->setGeometry(kMargin, (height() - kIconSize) / 2, kIconSize, kIconSize);
  // For example, with width 200 and an icon, the text starts at 44 and gets 200 − 10 − 44 = 146
  // pixels. Without an icon it starts at 10 and gets 180.
  const int left = hasIcon ? kMargin + kIconSize + kMargin : kMargin;
  const int textWidth = std::max(0, width() - kMargin - left);
  aTextField_->setGeometry(left, (height() - kTextHeight) / 2, textWidth, kTextHeight);
  aTextField_->setText(aTextField_->fontMetrics().elidedText(title, Qt::ElideRight, textWidth));
}

double PopupMenuCell::contentOpacity() const {
  // Only the text's opacity is reported; the icon fades in step with it.
  return textOpacity_->opacity();
}

void PopupMenuCell::fadeContent(double opacity) {
  // Each effect gets one animation, reused afterwards. Every fade restarts from the current
  // opacity, so leaving halfway through a fade-in reverses smoothly instead of jumping.
  const auto fade = [opacity, this](QPropertyAnimation*& animation, QGraphicsOpacityEffect* effect) {
    // A row without an icon has no image effect, so only the text fades.
    if (!effect) return;
    if (!animation) {
      animation = new QPropertyAnimation(effect, "opacity", this);
      animation->setDuration(kFadeMilliseconds);
    }
    animation->stop();
    animation->setStartValue(effect->opacity());
    animation->setEndValue(opacity);
    animation->start();
  };
  fade(hoverAnimation_, textOpacity_);
  fade(imageHoverAnimation_, imageOpacity_);
}

void PopupMenuCell::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  setCursor(Qt::PointingHandCursor);
  fadeContent(1.0);
}

void PopupMenuCell::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setCursor(Qt::ArrowCursor);
  fadeContent(kRestingOpacity);
}

void PopupMenuCell::mousePressEvent(QMouseEvent* event) {
  // Presses other than the left button pass on to QWidget without selecting the row.
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // The left press is accepted so it does not travel up to the parent widgets.
  event->accept();
  emit pressed();
}

void PopupMenuCell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent();
}
