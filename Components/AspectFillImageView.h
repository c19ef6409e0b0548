#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "OrnUITools/NibAwaking.h"

// The cover picture of the list rows. With scaleAspectFill the picture covers the whole view at its own
// proportions and the overflow is cut off; without it the picture is shrunk to fit when larger, as a plain
// image view shows it. imageAlignment places the picture (centred unless told otherwise). The pixmap is
// kept as given and never rescaled: only the rectangle it is drawn into changes. Main thread only.
class AspectFillImageView : public QWidget, public NibAwaking {
  Q_OBJECT
  Q_PROPERTY(bool scaleAspectFill READ scaleAspectFill WRITE setScaleAspectFill)

 public:
  explicit AspectFillImageView(QWidget* parent = nullptr);

  bool scaleAspectFill() const { return scaleAspectFill_; }
  void setScaleAspectFill(bool fill);

  QPixmap image() const { return image_; }
  void setImage(const QPixmap& image);
  // The picture no larger than a view of the given size needs it to fill itself on this view's screen:
  // a video frame kept whole would weigh its full size for the sake of a small cover. The file form reads
  // the file at that size.
  QPixmap fillingPixmap(const QImage& picture, const QSize& viewSize) const;
  QPixmap fillingPixmap(const QString& path, const QSize& viewSize) const;
  // The picture as fillingPixmap makes it for a view of viewSize on a screen of ratio device pixels per
  // point, kept as an image in the form an opaque pixmap of it takes: a pixmap made from the result shares
  // its pixels instead of holding a converted copy.
  static QImage fillingImage(const QImage& picture, const QSize& viewSize, qreal ratio);
  Qt::Alignment imageAlignment() const { return imageAlignment_; }
  void setImageAlignment(Qt::Alignment alignment);

  // Repaints with whatever scaleAspectFill the row set while building the view.
  void awakeFromNib() override;

  // Where the picture is drawn now, in the view's coordinates (may reach outside it); empty without a
  // picture.
  QRectF imageRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool scaleAspectFill_ = true;
  QPixmap image_;
  Qt::Alignment imageAlignment_ = Qt::AlignCenter;
};
