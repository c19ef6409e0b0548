#pragma once

#include <QColor>
#include <QGraphicsEffect>

// Paints a widget entirely in one colour while keeping each pixel's alpha: the widget's own drawing
// becomes a silhouette (a white spinner on a dark button).
class TintEffect : public QGraphicsEffect {
  Q_OBJECT

 public:
  explicit TintEffect(const QColor& color, QObject* parent = nullptr);

  QColor color() const { return color_; }
  // Opaque: the colour's own alpha plays no part, as the pixels keep theirs.
  void setColor(const QColor& color);

 protected:
  void draw(QPainter* painter) override;

 private:
  QColor color_;
};
