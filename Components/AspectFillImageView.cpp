/*
 * Works out the one rectangle the cover pixmap is drawn into, from the picture's point size and
 * the view's size, and makes pictures shrunk in advance to what such a rectangle needs.
 * paintEvent() draws the unscaled pixmap into imageRect() clipped to the view, which cuts off a
 * filling picture's overflow. Both fillingPixmap forms take their target size from fillingSize in
 * this screen's device pixels: one scales an image already in memory, the other has the reader
 * decode the file at that size.
 */
#include "Components/AspectFillImageView.h"

#include <QImageReader>
#include <QPainter>

namespace {

// The size a picture of the given size is drawn at when it fills the view, in device pixels; the
// picture's own size when that is not smaller.
QSize fillingSize(const QSize& picture, const QSize& viewSize, qreal ratio) {
  // Example: a 1920×1080 frame for a 100×100 view at ratio 2 must cover 200×200, giving 355×200,
  // which is narrower and is used; a 150×100 picture would give 300×200, wider, so it keeps its
  // own size, as does any picture when the result is empty.
  const QSize needed = picture.scaled(viewSize * ratio, Qt::KeepAspectRatioByExpanding);
  return needed.width() < picture.width() && !needed.isEmpty() ? needed : picture;
}

}  // namespace

AspectFillImageView::AspectFillImageView(QWidget* parent) : QWidget(parent) {}

void AspectFillImageView::setScaleAspectFill(bool fill) {
  scaleAspectFill_ = fill;
  update();
}

void AspectFillImageView::setImage(const QPixmap& image) {
  image_ = image;
  update();
}

QImage AspectFillImageView::fillingImage(const QImage& picture, const QSize& viewSize, qreal ratio) {
  // A null picture gives a null image, and fillingPixmap a null pixmap from it.
  if (picture.isNull()) return {};
  const QSize size = fillingSize(picture.size(), viewSize, ratio);
  // Scaled only when fillingSize shrank it; an unchanged size returns the picture as it is.
  const QImage filling = size == picture.size()
                             ? picture
                             : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // A pixmap keeps a picture without alpha as 32-bit RGB (on the usual 24- and 32-bit screens).
  return filling.hasAlphaChannel() ? filling : filling.convertToFormat(QImage::Format_RGB32);
}

QPixmap AspectFillImageView::fillingPixmap(const QImage& picture, const QSize& viewSize) const {
  return QPixmap::fromImage(fillingImage(picture, viewSize, devicePixelRatioF()));
}

QPixmap AspectFillImageView::fillingPixmap(const QString& path, const QSize& viewSize) const {
  QImageReader reader(path);
  const QSize original = reader.size();
  // When the size can't be read ahead, the file is read at full size; otherwise the reader returns
  // it already at the smaller size.
  if (original.isValid()) reader.setScaledSize(fillingSize(original, viewSize, devicePixelRatioF()));
  return QPixmap::fromImage(reader.read());
}

void AspectFillImageView::setImageAlignment(Qt::Alignment alignment) {
  imageAlignment_ = alignment;
  update();
}

void AspectFillImageView::awakeFromNib() {
  update();
}

QRectF AspectFillImageView::imageRect() const {
  if (image_.isNull()) return {};
  // Point size, so a high-density pixmap takes the same room as a low-density one of the same
  // picture.
  const QSizeF picture = image_.deviceIndependentSize();
  const double W = width();
  const double H = height();
  // A degenerate picture or an empty view draws nothing rather than dividing by zero.
  if (picture.width() <= 0 || picture.height() <= 0 || W <= 0 || H <= 0) return {};
  QSizeF shown;
  const double imageRatio = picture.height() / picture.width();
  if (scaleAspectFill_) {
    // The relatively taller picture takes the view's width, any other its height.
    shown = imageRatio > H / W ? QSizeF(W, W * imageRatio) : QSizeF(H / imageRatio, H);
  } else {
    shown = picture;
    // Never enlarged; a 400×300 picture in a 200×100 view shrinks to about 133×100.
    if (shown.width() > W || shown.height() > H) shown.scale(W, H, Qt::KeepAspectRatio);
  }
  // Centred by default; for a filling picture x or y goes negative so the overflow is split
  // evenly.
  double x = (W - shown.width()) / 2;
  double y = (H - shown.height()) / 2;
  if (imageAlignment_ & Qt::AlignLeft) x = 0;
  // Right is applied after left, so with both set the picture sits at the right; likewise bottom
  // wins over top.
  if (imageAlignment_ & Qt::AlignRight) x = W - shown.width();
  if (imageAlignment_ & Qt::AlignTop) y = 0;
  if (imageAlignment_ & Qt::AlignBottom) y = H - shown.height();
  return QRectF(QPointF(x, y), shown);
}

void AspectFillImageView::paintEvent(QPaintEvent*) {
  const QRectF target = imageRect();
  if (target.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(rect());
  // The whole pixmap, by its pixel size, is mapped onto the point rectangle.
  painter.drawPixmap(target, image_, QRectF(QPointF(0, 0), image_.size()));
}
