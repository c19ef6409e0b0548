#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

// One row of the single-video sheet's stream table: check mark, container, quality in a rounded box and
// size. The row shows whether it is the chosen one itself (setChecked); a click is reported, nothing more.
// Main thread only.
class DownloadClipCellView : public QWidget {
  Q_OBJECT

 public:
  explicit DownloadClipCellView(QWidget* parent = nullptr);

  QWidget* bgView() const { return bgView_; }
  QLabel* stateImage() const { return stateImage_; }
  QLabel* formatLabel() const { return formatLabel_; }
  QWidget* resolutionView() const { return resolutionView_; }
  QLabel* resolutionLabel() const { return resolutionLabel_; }
  QLabel* sizeLabel() const { return sizeLabel_; }

  // The row's look as it comes from its layout: rounded background, quality box, empty check mark.
  void awakeFromNib();
  // Chosen: faint white background, labels in "TextColor#3", "CheckOn"; otherwise clear, "TextColor#1",
  // "CheckOff".
  virtual void setChecked(bool checked);
  bool isChecked() const { return checked_; }

 signals:
  void clicked(DownloadClipCellView* cell);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QPointer<QWidget> bgView_;
  QPointer<QLabel> stateImage_;
  QPointer<QLabel> formatLabel_;
  QPointer<QWidget> resolutionView_;
  QPointer<QLabel> resolutionLabel_;
  QPointer<QLabel> sizeLabel_;
  bool checked_ = false;
};
