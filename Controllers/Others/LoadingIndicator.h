#pragma once

#include <QWidget>

class QVariantAnimation;

// A spinning wheel for work whose length is unknown, drawn only while it spins.
class LoadingIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit LoadingIndicator(QWidget* parent = nullptr);

  void startAnimation();
  void stopAnimation();
  bool isAnimating() const;

  QSize sizeHint() const override { return {20, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVariantAnimation* rotation_ = nullptr;
  int step_ = 0;
};
