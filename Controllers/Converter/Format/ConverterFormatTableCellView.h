#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

// One format in the picker's lists: the container's icon, its suffix, the variant's name and its frame size
// and codecs. Its data source fills it; a press asks the data source to select its row. Main thread only.
class ConverterFormatTableCellView : public QWidget {
  Q_OBJECT

 public:
  explicit ConverterFormatTableCellView(QWidget* parent = nullptr);

  QPointer<QWidget> bgView;
  QPointer<QLabel> icon;
  QPointer<QLabel> extensionLabel;
  QPointer<QLabel> descriptionLabel;
  QPointer<QLabel> detailLabel;

 signals:
  void pressed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};
