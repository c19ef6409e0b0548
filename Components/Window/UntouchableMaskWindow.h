#pragma once

#include <QWidget>

// An invisible window floating above the application's others: borderless, fully transparent, without
// shadow. Main thread only.
class UntouchableMaskWindow : public QWidget {
  Q_OBJECT

 public:
  explicit UntouchableMaskWindow(QWidget* parent = nullptr);
};
