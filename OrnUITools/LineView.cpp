/*
 * Makes the view layer-backed and sets its colour as the layer background; the view is only
 * recoloured when settingUI() is called again.
 */
#include "OrnUITools/LineView.h"

#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/LayerHost.h"
#include "OrnUITools/UIInfo.h"

LineView::LineView(QWidget* parent) : QWidget(parent) {}

QString LineView::colorHex() const {
  return colorHex_;
}

void LineView::setColorHex(const QString& hex) {
  colorHex_ = hex;
}

double LineView::alpha() const {
  return alpha_;
}

void LineView::setAlpha(double alpha) {
  alpha_ = alpha;
}

void LineView::settingUI() {
  const std::shared_ptr<Layer> shown = LayerHost::ensureLayer(this);
  if (!shown) return;
  const QString hex = colorHex();
  // An empty colorHex uses the style colour at full alpha, so alpha is ignored then.
  shown->setBackgroundColor(hex.isEmpty() ? UIInfo::defaultInfo().nsColor(UIKey("LineViewColor"), 1.0)
                                          : colorFromHex(hex, alpha()));
}

void LineView::awakeFromNib() {
  settingUI();
}
