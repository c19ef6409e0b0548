#pragma once

#include <QScrollBar>

// A thin vertical scroller that draws only its knob: no track, no arrows, no background. Used by the
// popup menu and the list screens. Everything but the drawing is Qt's scroll bar.
class LScroller : public QScrollBar {
  Q_OBJECT

 public:
  explicit LScroller(QWidget* parent = nullptr);

  QSize sizeHint() const override;

  // Where the knob is drawn, in the scroller's coordinates.
  QRect knobRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
