#pragma once

#include <QColor>
#include <QWidget>

// The row of every list: a selected row is painted in tableSelectColor, an unselected one adds nothing
// of its own, so the list's background shows. The lists set tableSelectColor to transparent, which leaves
// selected rows unpainted too. Main thread only.
class CustomHighlightRowView : public QWidget {
  Q_OBJECT

 public:
  explicit CustomHighlightRowView(QWidget* parent = nullptr);

  QColor tableSelectColor() const { return tableSelectColor_; }
  void setTableSelectColor(const QColor& color);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor tableSelectColor_ = Qt::white;
  bool selected_ = false;
};
