/*
 * Paints the filled button itself once setup() has run and animates its background between the
 * normal and hover colours. Hover changes from the base class call updateBackground, which reuses
 * one animation made on first use, restarts it from one colour to the other and recolours the
 * title. backgroundColor() reads the animation's current value from the first fade on, and the
 * resting colour before that or after a new setup(). paintEvent fills a rounded outline of the
 * current rect, then draws the title elided to the area inside 4-point side margins.
 */
#include "Components/KTButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVariantAnimation>

#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Layer.h"
#include "OrnUITools/StyledText.h"
#include "OrnUITools/TimingFunction.h"

namespace {
constexpr int kFadeMilliseconds = 300;
}

KTButton::KTButton(QWidget* parent) : KTBasicButton(parent) {}

KTButton::KTButton(const QString& text, QWidget* parent) : KTBasicButton(text, parent) {}

void KTButton::setup(double cornerRadius) {
  // The fade is stopped and faded_ cleared, so backgroundColor() goes back to the resting colour
  // instead of an old fade's last value.
  if (backgroundAnimation_) backgroundAnimation_->stop();
  faded_ = false;
  cornerRadius_ = cornerRadius;
  restingColor_ = getColor("KTButtonNormalColor");
  setAttributedTitle(this, getColor("KTButtonHoverColor"), getFont("Font#14"), OrnTextAlignment::center);
  setIsHover(false);
  isSetUp_ = true;
  update();
}

void KTButton::updateBackground(bool isHover) {
  if (!backgroundAnimation_) {
    backgroundAnimation_ = new QVariantAnimation(this);
    backgroundAnimation_->setDuration(kFadeMilliseconds);
    backgroundAnimation_->setEasingCurve(easingCurve(TimingFunctionName::easeInEaseOut));
    connect(backgroundAnimation_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }
  backgroundAnimation_->stop();
  const QColor normal = getColor("KTButtonNormalColor");
  const QColor hover = getColor("KTButtonHoverColor");
  // Each fade starts at the full opposite colour, not at the colour shown now, so leaving during a
  // fade-in jumps to the hover colour and fades back from there.
  backgroundAnimation_->setStartValue(isHover ? normal : hover);
  backgroundAnimation_->setEndValue(isHover ? hover : normal);
  faded_ = true;
  backgroundAnimation_->start();
  update();
  updateTitle(isHover);
}

void KTButton::updateTitle(bool isHover) {
  // The title takes the colour opposite to where the background is heading: the normal colour on
  // hover and the hover colour at rest.
  setAttributedTitle(this, getColor(isHover ? "KTButtonNormalColor" : "KTButtonHoverColor"),
                     getFont("Font#14"), OrnTextAlignment::center);
}

QColor KTButton::backgroundColor() const {
  if (!isSetUp_) return {};
  // A finished fade keeps showing its end colour, as the resting colour itself is never changed.
  if (faded_ && backgroundAnimation_) return backgroundAnimation_->currentValue().value<QColor>();
  return restingColor_;
}

void KTButton::paintEvent(QPaintEvent* event) {
  if (!isSetUp_) {
    KTBasicButton::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A button that cannot be pressed now says so by fading.
  if (!isEnabled()) painter.setOpacity(0.4);
  const QRectF bounds(rect());
  painter.fillPath(Layer::roundedOutline(bounds, cornerRadius_), paintableColor(backgroundColor()));
  if (text().isEmpty()) return;
  painter.setFont(font());
  painter.setPen(QPen(palette().brush(QPalette::ButtonText), 1));
  // Only the horizontal part of the title's alignment is kept and mirrored for right-to-left
  // layouts; the title is always centred vertically.
  const Qt::Alignment horizontal = StyledTextChannel::titleAlignment(this) & Qt::AlignHorizontal_Mask;
  painter.drawText(titleArea(),
                   int(QStyle::visualAlignment(layoutDirection(), horizontal) | Qt::AlignVCenter),
                   shownTitle());
}

QRect KTButton::titleArea() const {
  return rect().adjusted(4, 0, -4, 0);
}

QString KTButton::shownTitle() const {
  // The title is elided to titleArea's width, 8 less than the button's, so a 100-wide button shows
  // at most 92 points of title.
  return fontMetrics().elidedText(text(), Qt::ElideRight, titleArea().width());
}
