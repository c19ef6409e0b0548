#pragma once

class HoverButton;
class QWidget;

// The delete button that a row of a record list carries (finished downloads, converted files): flat, with
// a pointing hand, showing "delete_button_image", and "delete_button_hover_image" while the pointer is over
// it. Its hover area is installed once, for the life of the row: binding the row to another record adds
// none. Main thread only.
namespace RowDeleteButton {

// side: the button's width and height; iconSide: its picture's.
HoverButton* make(QWidget* parent, int side, int iconSide);
// The picture at rest, as a row shows it when bound afresh.
void showAtRest(HoverButton* button);

}  // namespace RowDeleteButton
