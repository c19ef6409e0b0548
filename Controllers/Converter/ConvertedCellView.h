#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "OrnUITools/NibAwaking.h"
#include "Services/Models/ConvertedInfo.h"

class AspectFillImageView;
class ConvertedViewController;
class HoverButton;
class KTButton;
class QLabel;
class QPushButton;

// The row of one converted file: cover (thumbnail or the file's icon) with a play button, title, the
// detail line (extension, duration, size, frame size) or a red notice when the file is gone, a reveal
// button, the check mark and the delete button. A click on the row checks or unchecks it. Main thread only.
class ConvertedCellView : public QWidget, public NibAwaking {
  Q_OBJECT

 public:
  static constexpr int kHeight = 80;

  explicit ConvertedCellView(QWidget* parent = nullptr);

  QPointer<QWidget> backgroundView;
  QPointer<QWidget> coverOuterView;
  QPointer<AspectFillImageView> coverImage;
  QPointer<QPushButton> playButton;
  QPointer<QLabel> mediaName;
  QPointer<QWidget> detailInfoOuterView;
  QPointer<QWidget> detailInfoStackView;
  QPointer<KTButton> openFolderButton;
  QPointer<QLabel> checkView;
  QPointer<HoverButton> removeButton;

  std::shared_ptr<ConvertedInfo> convertedInfo;
  int row = -1;
  bool checkState = false;
  QPointer<ConvertedViewController> controller;
  // The images of the detail items, when the list has read them for all its rows; else configure() reads
  // the setting itself.
  QStringList detailLabels;

  void awakeFromNib() override;
  // Fills the row from convertedInfo.
  virtual void configure();
  // Slides the row out to the right while it fades, then runs completion.
  virtual void animateRemoval(const std::function<void()>& completion);
  // Checks or unchecks the row with the background's animation, and tells the controller.
  virtual void setChecked(bool checked);
  // The look of a check state at once, without animation and without telling anyone.
  void showCheckState(bool checked);

  // Whether the row already shows what it would show for info now: the same record values, and the file
  // still present or still gone. Rebinding such a row changes nothing.
  bool showsAlready(const ConvertedInfo& info) const;

  // The file's path (empty for an address that names no local file).
  QString filePath() const;

 signals:
  // A click on the row outside its buttons.
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool filePresent_ = false;
  void addDetailItem(const QString& imageName, const QString& text);
};
