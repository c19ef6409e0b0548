#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// One row of a popup menu: an optional 24-point icon and a single line of text, both at 60 % opacity,
// brightening to full over 0.25 s while the pointer is over the row. The text is shown as plain text,
// cut at the end when too long, with the whole title as its tooltip. Main thread only.
class PopupMenuCell : public QWidget {
  Q_OBJECT

 public:
  explicit PopupMenuCell(const QSize& size, QWidget* parent = nullptr);

  QLabel* aTextField() const { return aTextField_; }
  QLabel* aImageView() const { return aImageView_; }
  QString title;
  std::optional<QString> icon;

  // Shows title and icon.
  virtual void configure();

  // The opacity the text (and icon) shows now.
  double contentOpacity() const;
  // The running or last hover fade.
  QPropertyAnimation* hoverAnimation() const { return hoverAnimation_; }

 signals:
  void pressed();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fadeContent(double opacity);
  void placeContent();

  QPointer<QLabel> aTextField_;
  QPointer<QLabel> aImageView_;
  QGraphicsOpacityEffect* textOpacity_ = nullptr;
  QGraphicsOpacityEffect* imageOpacity_ = nullptr;
  QPropertyAnimation* hoverAnimation_ = nullptr;
  QPropertyAnimation* imageHoverAnimation_ = nullptr;
};
