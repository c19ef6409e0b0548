#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

#include "OrnUITools/NibAwaking.h"

class QEnterEvent;

// A rounded tile whose background switches between normalStyle and hoverStyle as the pointer enters and
// leaves, and which can run a callback on every press. Set both colours, then awakeFromNib() to apply
// them. Main thread only.
class BgHoverableView : public QWidget, public NibAwaking {
  Q_OBJECT

 public:
  explicit BgHoverableView(QWidget* parent = nullptr);

  QColor normalStyle() const { return normalStyle_; }
  void setNormalStyle(const QColor& color) { normalStyle_ = color; }
  QColor hoverStyle() const { return hoverStyle_; }
  void setHoverStyle(const QColor& color) { hoverStyle_ = color; }
  std::function<void()> clickAction() const { return clickAction_; }
  void setClickAction(const std::function<void()>& action) { clickAction_ = action; }

  // Corner radius 5, clipped, background normalStyle.
  void awakeFromNib() override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QColor normalStyle_ = Qt::transparent;
  QColor hoverStyle_ = Qt::transparent;
  std::function<void()> clickAction_;
};
