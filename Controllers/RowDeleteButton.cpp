/*
 * Builds the delete button of a record row and sets its resting picture. make() hooks the hover
 * picture swap once, and showAtRest() puts the resting picture back when a row is bound again.
 */
#include "Controllers/RowDeleteButton.h"

#include <QPointer>
#include <QSize>

#include "OrnUITools/HoverButton.h"
#include "OrnUITools/NamedImage.h"

namespace RowDeleteButton {

HoverButton* make(QWidget* parent, int side, int iconSide) {
  auto* button = new HoverButton(parent);
  button->setFixedSize(side, side);
  button->setFlat(true);
  button->setIconSize(QSize(iconSide, iconSide));
  button->setCursor(Qt::PointingHandCursor);
  showAtRest(button);
  // The hover callback holds a QPointer, so it does nothing once the button has been destroyed.
  QPointer<HoverButton> guarded(button);
  button->addHoverGestureRecognizer([guarded](bool hover) {
    if (!guarded) return;
    guarded->setIcon(NamedImage::named(hover ? QStringLiteral("delete_button_hover_image")
                                             : QStringLiteral("delete_button_image")));
  });
  return button;
}

void showAtRest(HoverButton* button) {
  button->setIcon(NamedImage::named(QStringLiteral("delete_button_image")));
}

}  // namespace RowDeleteButton
