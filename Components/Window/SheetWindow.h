#pragma once

#include <QDialog>
#include <QPointer>

// A sheet: a frameless dialog, modal to rootWindow only, placed at the top centre of it when shown. Its
// background is transparent where a compositor allows it, so the content paints its own background.
// Main thread only.
class SheetWindow : public QDialog {
  Q_OBJECT

 public:
  explicit SheetWindow(QWidget* parent = nullptr);

  QWidget* rootWindow() const { return rootWindow_; }
  // The window the sheet is presented on; also becomes its parent, so it stays above that window.
  void setRootWindow(QWidget* window);

  // Where the sheet goes on rootWindow: horizontally centred, its top on the root's content top.
  QPoint sheetPosition() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QPointer<QWidget> rootWindow_;
};
