#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;

// A row of detail lines side by side, each a 16-point icon and a short text ("mp4", "00:00:04",
// "320×240"), painted by this one widget. A line made of a widget, its layout and two labels costs some
// 8 KB; a list with many rows of eight lines each would hold megabytes for them. It sizes and places the
// lines as a horizontal stack of such icon-and-label lines would: 4 points between lines, 5 between an
// icon and its text, the lines and each icon in its line centred vertically. Main thread only.
class InfoLinesView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kIconSize = 16;
  static constexpr int kIconSpacing = 5;
  static constexpr int kLineSpacing = 4;

  struct Line {
    QPixmap icon;
    QString text;
  };

  explicit InfoLinesView(QWidget* parent = nullptr);

  // The lines in order, their texts in that colour and font.
  void setLines(const QList<Line>& lines, const QColor& color, const QFont& font);
  // Selectable texts can be selected with the mouse and copied, as a selectable label's can.
  void setSelectable(bool selectable);
  bool isSelectable() const { return selectable_; }

  QStringList texts() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Where each line's icon and text sit in the widget.
  struct Place {
    QRect icon;
    QRect text;
  };
  QList<Place> places() const;
  QSize textSize(const QString& text) const;
  int lineHeight() const;
  // A selectable label over the text of line index, while the pointer is over it: the text is then
  // selected and copied as in any label. One label, made when first needed.
  void coverText(int index);
  // Hands a mouse event on to that label, at its place there.
  void forward(QMouseEvent* event);

  QList<Line> lines_;
  QColor color_;
  QFont font_;
  bool selectable_ = false;
  QPointer<QLabel> selecting_;
  int selectingLine_ = -1;
  bool forwarding_ = false;  // a press started on a text goes on to the label until released
};
