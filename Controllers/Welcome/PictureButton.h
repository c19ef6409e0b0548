#pragma once

#include <QAbstractButton>

// A button that is only its picture, with an optional title under it: no frame, no focus ring, the
// pointing hand over it. The title takes the colour and font a styled title gave the button.
class PictureButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit PictureButton(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kSpacing = 12;
};
