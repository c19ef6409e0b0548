/*
 * Builds the drop-and-click target: configure() stores the look, awakeFromNib() creates the
 * picture and title labels and turns drops on, and paintEvent() draws background and border from
 * the stored fields on every repaint. A press shows the pressed colour and, when canOpenPanel,
 * opens a window-modal file dialog, one at a time; accepting it hands the chosen URLs to the
 * delegate as "ClickEmpty". A drop keeps only local-file URLs, expands plain folders and hands the
 * result over as "Drop". The delegate is looked up at each delivery, so a QObject delegate
 * destroyed meanwhile receives nothing.
 */
#include "Components/ClickAndDragDestinationView.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include "OrnUITools/Layer.h"
#include "OrnUITools/NamedImage.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

constexpr double kCornerRadius = 5;
constexpr int kPictureWidth = 160;
constexpr int kPictureHeight = 90;
constexpr int kTitleHeight = 16;
constexpr int kTitleBottomGap = 20;
// The title's width is estimated, not measured: 24 points per grapheme, whatever the font draws.
constexpr int kTitleWidthPerCharacter = 24;

// Counts user-perceived characters, so an emoji sequence or a letter with its combining marks
// counts once.
int graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

}  // namespace

ClickAndDragDestinationView::ClickAndDragDestinationView(QWidget* parent) : QWidget(parent) {}

// dropEvent() itself reads only the URLs of the dropped data.
QStringList ClickAndDragDestinationView::acceptableTypes() {
  return {QStringLiteral("text/plain"), QStringLiteral("text/uri-list")};
}

QStringList ClickAndDragDestinationView::openPanelNameFilters() {
  QStringList globs;
  // Every type the desktop's MIME database lists under audio/ or video/ contributes its glob
  // patterns.
  const QList<QMimeType> all = QMimeDatabase().allMimeTypes();
  for (const QMimeType& type : all) {
    const QString name = type.name();
    if (name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"))) {
      globs += type.globPatterns();
    }
  }
  globs += {QStringLiteral("*.asf"), QStringLiteral("*.asx"), QStringLiteral("*.webm")};
  globs.removeDuplicates();
  // Deduplicated and sorted, so the filter reads the same whatever order the database gives.
  globs.sort();
  // A single entry, a localized title followed by the space-joined patterns in parentheses, the
  // form setNameFilters parses.
  return {SwitchLanguageUtil::localizedString("media_files_filter_title") + " (" + globs.join(' ') + ")"};
}

QList<QUrl> ClickAndDragDestinationView::expandedFileURLs(const QList<QUrl>& urls) {
  QList<QUrl> files;
  for (const QUrl& url : urls) {
    // Remote URLs are skipped silently, so the result may be shorter than the input, or empty.
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    // A link to a folder is handed on as it is, as the folder's own entries are what a drop means.
    if (info.isDir() && !info.isSymLink()) {
      // Only direct entries: subfolders come back as folder URLs, not expanded. Hidden entries are
      // left out since QDir::Hidden is not asked for; System adds entries such as sockets and
      // device files.
      const QFileInfoList entries =
          QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
      for (const QFileInfo& entry : entries) files.append(QUrl::fromLocalFile(entry.absoluteFilePath()));
    } else {
      // Plain files and links, links to folders included, pass through unchanged, whether the path
      // exists or not.
      files.append(QUrl::fromLocalFile(path));
    }
  }
  return files;
}

DestinationViewDelegate* ClickAndDragDestinationView::delegate() const {
  // Once a QObject delegate is destroyed its QPointer clears and nullptr comes back instead of the
  // stale raw pointer; a delegate that is not a QObject has no such guard.
  if (delegateIsObject_ && !delegateObject_) return nullptr;
  return delegate_;
}

void ClickAndDragDestinationView::setDelegate(DestinationViewDelegate* delegate) {
  delegate_ = delegate;
  // The flag records that the cast succeeded, since a null QPointer alone can't tell a destroyed
  // delegate from one that never was a QObject.
  delegateObject_ = dynamic_cast<QObject*>(delegate);
  delegateIsObject_ = !delegateObject_.isNull();
}

void ClickAndDragDestinationView::configure(const QString& imageName_, const QString& title,
                                            double borderWidth_, const QColor& borderColor_,
                                            const QColor& backgroundColor_) {
  // Only stored: picture and title change at the next awakeFromNib(), colours and border width at
  // the next repaint.
  imageName = imageName_;
  titleLabelString = title;
  borderWidth = borderWidth_;
  borderColor = borderColor_;
  backgroundColor = backgroundColor_;
}

void ClickAndDragDestinationView::awakeFromNib() {
  setupView();
  setAcceptDrops(true);
}

void ClickAndDragDestinationView::setupView() {
  // Deleting through the guarded pointer makes setupView() repeatable: labels from an earlier call
  // are removed, and a label already destroyed gives a null delete.
  delete imageView_.data();
  imageView_ = new QLabel(this);
  // Both labels let the mouse through, so presses and the cursor belong to this view wherever it
  // is clicked.
  imageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
  imageView_->setAlignment(Qt::AlignCenter);
  const QIcon picture = NamedImage::named(imageName);
  const QSize room(kPictureWidth, kPictureHeight);
  QSize shown = picture.actualSize(room);
  if (shown.width() > room.width() || shown.height() > room.height()) shown.scale(room, Qt::KeepAspectRatio);
  // Kept within the 160×90 slot at the picture's proportions and drawn at this screen's pixel
  // ratio.
  imageView_->setPixmap(picture.pixmap(shown, devicePixelRatioF()));
  imageView_->show();

  delete titleLabel_.data();
  titleLabel_ = new QLabel(this);
  titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  titleLabel_->setTextFormat(Qt::PlainText);
  titleLabel_->setAlignment(Qt::AlignCenter);
  QFont font(QStringLiteral("Helvetica"));
  font.setPixelSize(14);
  titleLabel_->setFont(font);
  QPalette palette = titleLabel_->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgbF(234 / 255.0f, 234 / 255.0f, 234 / 255.0f, 0.7f));
  titleLabel_->setPalette(palette);
  titleLabel_->setText(titleLabelString);
  titleLabel_->show();
  // Places the labels for the current size; resizeEvent() repeats this for later sizes.
  placeContent();
  update();
}

void ClickAndDragDestinationView::placeContent() {
  if (imageView_) {
    // The picture slot is centred; in a view smaller than 160×90 the offsets go negative and it
    // overhangs.
    imageView_->setGeometry((width() - kPictureWidth) / 2, (height() - kPictureHeight) / 2, kPictureWidth,
                            kPictureHeight);
  }
  if (titleLabel_) {
    // Example: "Drop files" is 10 graphemes, so 240 wide, its top 36 above the bottom (a gap of 20
    // plus a height of 16).
    const int titleWidth = kTitleWidthPerCharacter * graphemeCount(titleLabelString);
    titleLabel_->setGeometry((width() - titleWidth) / 2, height() - kTitleBottomGap - kTitleHeight,
                             titleWidth, kTitleHeight);
  }
}

void ClickAndDragDestinationView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  painter.fillPath(Layer::roundedOutline(bounds, kCornerRadius), paintableColor(shownBackgroundColor()));
  // An invalid colour means no border; transparent, the default, is valid and is still stroked,
  // invisibly.
  if (!borderColor.isValid()) return;
  // Without a width the outline is a solid hairline, as an unstyled stroke is.
  const double lineWidth = borderWidth != 0 ? borderWidth : 1;
  QPen pen(paintableColor(borderColor), lineWidth);
  // Flat caps keep each dash at its set length.
  pen.setCapStyle(Qt::FlatCap);
  // Qt measures dash patterns in pen widths, so each dash and gap is 12 points whatever the width:
  // width 2 gives a pattern of 6.
  if (borderWidth != 0) pen.setDashPattern({12 / lineWidth, 12 / lineWidth});
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // Inset by half the pen, which would otherwise lie outside the view and be cut off.
  const double inset = lineWidth / 2;
  painter.drawPath(Layer::roundedOutline(bounds.adjusted(inset, inset, -inset, -inset), kCornerRadius));
}

void ClickAndDragDestinationView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent();
}

void ClickAndDragDestinationView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // The pointing hand appears only when a click opens the dialog.
  if (canOpenPanel) setCursor(Qt::PointingHandCursor);
}

void ClickAndDragDestinationView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setCursor(Qt::ArrowCursor);
}

void ClickAndDragDestinationView::setPressed(bool pressed) {
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  update();
}

void ClickAndDragDestinationView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // Taken here, so that the release comes back to this view.
  event->accept();
  setPressed(true);
  // With the dialog turned off a press only shows the pressed colour.
  if (!canOpenPanel) return;
  openFileDialog();
}

void ClickAndDragDestinationView::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  setPressed(false);
}

void ClickAndDragDestinationView::openFileDialog() {
  // At most one dialog at a time.
  if (openPanel_) return;
  auto* dialog = new QFileDialog(window());
  // Qt deletes the dialog when it closes, and openPanel_ as a QPointer clears then.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // open() returns at once; the result arrives through finished.
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // Qt offers files or a folder, never both: folders only when files are not allowed.
  if (canChooseFolder && !canChooseFile) {
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
  } else {
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(openPanelNameFilters());
  }
  openPanel_ = dialog;
  // The view as context: a view gone before the dialog ends hears nothing from it.
  connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
    openPanel_ = nullptr;
    // The dialog may have taken the release of the press that opened it.
    setPressed(false);
    if (result != QDialog::Accepted) return;
    // Folders chosen in Directory mode reach the delegate as folder URLs, not expanded as a
    // dropped folder is.
    const QList<QUrl> chosen = dialog->selectedUrls();
    if (DestinationViewDelegate* d = delegate()) d->didReceive(chosen, QStringLiteral("ClickEmpty"));
  });
  dialog->open();
}

void ClickAndDragDestinationView::setReceivingDrag(bool receiving) {
  isReceivingDrag_ = receiving;
  update();
}

void ClickAndDragDestinationView::dragEnterEvent(QDragEnterEvent* event) {
  setReceivingDrag(true);
  // Every drag is accepted as a copy on entry, whatever it carries; the check for local files
  // waits for the drop.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ClickAndDragDestinationView::dragLeaveEvent(QDragLeaveEvent* event) {
  QWidget::dragLeaveEvent(event);
  setReceivingDrag(false);
}

void ClickAndDragDestinationView::dropEvent(QDropEvent* event) {
  QList<QUrl> dropped;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) dropped.append(url);
  }
  if (dropped.isEmpty()) {
    // With nothing local the drop is refused and the delegate not called.
    event->ignore();
    setReceivingDrag(false);
    return;
  }
  const QList<QUrl> files = expandedFileURLs(dropped);
  // With no delegate, or a destroyed one, the files go nowhere, yet the drop is still accepted as
  // a copy.
  if (DestinationViewDelegate* d = delegate()) d->didReceive(files, QStringLiteral("Drop"));
  setReceivingDrag(false);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}
