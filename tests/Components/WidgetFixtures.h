#pragma once

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <functional>

// A busy spinner as the feedback form shows one: a ring of half-transparent black strokes.
class SpinnerFixture : public QWidget {
 public:
  explicit SpinnerFixture(QWidget* parent = nullptr) : QWidget(parent) { resize(32, 32); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 128), 4));
    painter.drawArc(rect().adjusted(4, 4, -4, -4), 0, 270 * 16);
  }
};

// The widget and its children painted onto a transparent image, graphics effects included.
inline QImage renderTree(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// The pointer entering and leaving, as Qt reports it to the widget.
inline void sendEnter(QWidget* widget) {
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
  QCoreApplication::sendEvent(widget, &enter);
}

inline void sendLeave(QWidget* widget) {
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(widget, &leave);
}

// How many pixels of the image satisfy the test.
inline int countPixels(const QImage& image, const std::function<bool(const QColor&)>& test) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (test(image.pixelColor(x, y))) ++n;
    }
  }
  return n;
}
