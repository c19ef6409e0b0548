/*
 * Chooses a screen's background by product group, read from the bundle's "Product Name" value.
 * Group A gets a gradient on both the screen and its top bar. Every other product gets two solid
 * colours, which group B uses the other way round.
 */
#include "Controllers/ProductGroup.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/LayerHost.h"
#include "OrnUITools/OrnUITool.h"
#include "OrnUITools/UIInfo.h"
#include "Platform/Bundle.h"

namespace {

bool productNameIsOneOf(const QStringList& names) {
  const QVariant value = Bundle::main().object(QStringLiteral("Product Name"));
  // A missing or non-string name belongs to no group.
  if (value.typeId() != QMetaType::QString) return false;
  return names.contains(value.toString());
}

}  // namespace

bool isProductGroupA() {
  return productNameIsOneOf({QStringLiteral("Brantwell Harrowgate"), QStringLiteral("Brantwell Ferncastle")});
}

bool isProductGroupB() {
  return productNameIsOneOf({QStringLiteral("Brantwell Quillon"), QStringLiteral("Brantwell Marlowe")});
}

void applyScreenBackground(QWidget* screen, QWidget* topBar) {
  if (isProductGroupA()) {
    const QList<QColor> colors =
        UIInfo::defaultInfo().nsGradientColors(UIKey("MainViewBackgroundGradientColors#1"));
    for (QWidget* view : {topBar, screen}) {
      // Both views get a gradient sized to the top bar's rectangle, with stops at 0 and 1 running
      // from (0, 1) to (0, 0).
      LayerHost::setLayer(view,
                          OrnUITool::getGradientLayer(QRectF(topBar->rect()), colors, QList<double>{0, 1},
                                                      QPointF(0, 1), QPointF(0, 0)));
    }
    return;
  }
  const bool groupB = isProductGroupB();
  // Group B puts colour #3 behind the screen and #2 behind the bar; other products swap them.
  setBackground(screen, getColor(groupB ? "BackgroundColor#3" : "BackgroundColor#2"), 0);
  setBackground(topBar, getColor(groupB ? "BackgroundColor#2" : "BackgroundColor#3"), 0);
}
