#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

// One category (container or device) in the picker's left list: its icon and its name. A press asks the
// data source to select its row. Main thread only.
class ConverterCategoryTableCellView : public QWidget {
  Q_OBJECT

 public:
  explicit ConverterCategoryTableCellView(QWidget* parent = nullptr);

  QPointer<QWidget> bgView;
  QPointer<QLabel> iconView;
  QPointer<QLabel> titleLabel;

 signals:
  void pressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};
