#pragma once

#include <QColor>
#include <QWidget>

// A row view that carries the selection colour of its table. It paints nothing itself: the lists paint
// their selection with the widgets' own highlighted row view.
class CustomTableRowView : public QWidget {
  Q_OBJECT

 public:
  explicit CustomTableRowView(QWidget* parent = nullptr);

  virtual QColor tableSelectColor() const;
  virtual void setTableSelectColor(const QColor& tableSelectColor);

 private:
  QColor tableSelectColor_ = Qt::white;
};
