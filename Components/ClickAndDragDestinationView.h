#pragma once

#include <QColor>
#include <QFileDialog>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include "Components/DestinationViewDelegate.h"
#include "OrnUITools/NibAwaking.h"

// The large area of the converting tab where files are added: a dashed rounded border, a picture in the
// middle and a one-line title near the bottom. Dropped files and folders (each folder by its visible
// entries) or files chosen in the file dialog that a click opens go to the delegate, with a tag saying how
// they came. It checks nothing about them; the delegate decides. configure() stores the look,
// awakeFromNib() applies it. Main thread only.
class ClickAndDragDestinationView : public QWidget, public NibAwaking {
  Q_OBJECT

 public:
  explicit ClickAndDragDestinationView(QWidget* parent = nullptr);

  // The MIME types a drop target of this kind is registered for.
  static QStringList acceptableTypes();
  // The file dialog's filter: audio and video files, and the few container types the desktop's MIME list
  // may not count as either.
  static QStringList openPanelNameFilters();
  // Each URL's local file in order, a folder replaced by its visible direct entries sorted by name.
  static QList<QUrl> expandedFileURLs(const QList<QUrl>& urls);

  DestinationViewDelegate* delegate() const;
  void setDelegate(DestinationViewDelegate* delegate);

  QString imageName;
  QString titleLabelString;
  double borderWidth = 0;
  QColor borderColor = Qt::transparent;
  QColor backgroundColor = Qt::transparent;
  QColor clickDownBackgroundColor = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.2f);
  bool canChooseFile = false;
  bool canChooseFolder = true;
  bool canOpenPanel = true;

  QLabel* imageView() const { return imageView_; }
  QLabel* titleLabel() const { return titleLabel_; }
  bool isReceivingDrag() const { return isReceivingDrag_; }
  // The background painted now (the pressed colour while the button is held).
  QColor shownBackgroundColor() const { return pressed_ ? clickDownBackgroundColor : backgroundColor; }
  // The open file dialog, if any.
  QFileDialog* openPanel() const { return openPanel_; }

  // Stores the look; nothing changes on screen until awakeFromNib().
  virtual void configure(const QString& imageName, const QString& title, double borderWidth,
                         const QColor& borderColor, const QColor& backgroundColor);
  // Rebuilds picture and title and accepts drops.
  void awakeFromNib() override;
  virtual void setupView();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void setReceivingDrag(bool receiving);
  void setPressed(bool pressed);
  void placeContent();
  void openFileDialog();

  DestinationViewDelegate* delegate_ = nullptr;
  bool delegateIsObject_ = false;
  QPointer<QObject> delegateObject_;
  QPointer<QLabel> imageView_;
  QPointer<QLabel> titleLabel_;
  QPointer<QFileDialog> openPanel_;
  bool isReceivingDrag_ = false;
  bool pressed_ = false;
};
