#pragma once

#include <QWidget>

class QLineEdit;

// Paints a field's styled placeholder when its font or alignment differs from the field's own, which Qt's
// placeholder always uses. Lies over the field, takes no input, and shows only while the field is empty.
class StyledPlaceholderView : public QWidget {
  Q_OBJECT

 public:
  // Makes the field show its stored styled placeholder: Qt's own placeholder in the styled colour when font
  // and alignment agree with the field, otherwise a painted one.
  static void refresh(QLineEdit* field);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit StyledPlaceholderView(QLineEdit* field);
  QLineEdit* field_;
};
