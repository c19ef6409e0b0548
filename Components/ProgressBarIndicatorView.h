#pragma once

#include <QColor>
#include <QWidget>

// One stage of a progress bar: a rounded bar of one colour, its radius a third of its current height.
class ProgressBarIndicatorView : public QWidget {
  Q_OBJECT

 public:
  explicit ProgressBarIndicatorView(const QColor& color, QWidget* parent = nullptr);

  QColor color() const { return color_; }
  void setColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};
