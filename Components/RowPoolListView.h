#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QSet>
#include <functional>

// A list of rows of one height in which only the rows in view have widgets. Row widgets come from a small
// pool: a row scrolling into view takes a free widget (or a new one) and is bound to it, a row leaving the
// view gives its widget back, as a table view reuses its cells. So a list of 100,000 rows costs the
// widgets of one screenful, and scrolling costs the binding of the rows that come into view.
//
// The owner supplies three callbacks: make a row widget (once per pooled widget: connect its buttons and
// hover areas there), bind it to a row index (set everything that depends on the row, the widget's own
// visibility included; called again for every reuse and after every reloadData()), and unbind it when the
// row leaves the view.
//
// A click on a row (not taken by one of its buttons) is reported with rowClicked(); a context-menu request
// with contextMenuRequested(), after which clickedRow() names that row. Main thread only.
class RowPoolListView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  using MakeRow = std::function<QWidget*(QWidget* parent)>;
  using BindRow = std::function<void(QWidget* row, int index)>;

  explicit RowPoolListView(int rowHeight, QWidget* parent = nullptr);

  void setRowCallbacks(MakeRow make, BindRow bind, BindRow unbind);

  int rowHeight() const { return rowHeight_; }
  int rowCount() const { return rowCount_; }
  // The rows are now count long and every row in view is bound again.
  void reloadData(int count);

  // The widget bound to the row, or null when the row is out of view; never makes one.
  QWidget* rowWidget(int index) const;
  // The row whose widget holds view (a row widget or any widget inside one), or -1.
  int rowForView(const QWidget* view) const;
  // The row under a point of the viewport, or -1.
  int rowAt(const QPoint& viewportPoint) const;
  // The rows that have widgets now, ascending.
  QList<int> boundRows() const;
  // Every row widget made so far, free, bound or detached.
  int pooledWidgetCount() const { return int(made_.size()); }

  // The row of the last context-menu request, or -1.
  int clickedRow() const { return clickedRow_; }
  void setClickedRow(int row) { clickedRow_ = row; }

  // Takes the row's widget out of the pool with its binding and place (a row that slides out); the row
  // itself gets a widget again at the next layout. Null when the row has no widget.
  QWidget* detachRowWidget(int index);
  // Gives a detached widget back to the pool, with its opacity effect and animations dropped.
  void releaseRowWidget(QWidget* widget);

  // Scrolls so that the row is in view.
  void scrollToRow(int index);

 signals:
  void rowClicked(int index);
  void contextMenuRequested(int index, const QPoint& globalPos);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateScrollRange();
  void layoutRows(bool rebindAll);
  QWidget* rowContaining(const QWidget* view) const;

  const int rowHeight_;
  int rowCount_ = 0;
  MakeRow make_;
  BindRow bind_;
  BindRow unbind_;
  QHash<int, QWidget*> bound_;
  QHash<QWidget*, int> rowOf_;
  QList<QWidget*> free_;
  QSet<QWidget*> made_;
  QSet<QWidget*> detached_;
  int clickedRow_ = -1;
  int pressedRow_ = -1;
};
