#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

// The widget painted alone onto a transparent image, as the toolkit paints it (no window background).
inline QImage renderWidget(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// How many pixels of the image (inside area, when given) satisfy the test.
inline int countPixels(const QImage& image, const std::function<bool(const QColor&)>& test, QRect area = {}) {
  if (area.isNull()) area = image.rect();
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (test(image.pixelColor(x, y))) ++n;
    }
  }
  return n;
}

inline bool isReddish(const QColor& c) {
  return c.alpha() > 100 && c.red() > 150 && c.green() < 90 && c.blue() < 90;
}
