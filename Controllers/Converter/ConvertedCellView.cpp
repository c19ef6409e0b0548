/*
 * Builds and fills one row of the converted-files list. The constructor only creates and lays out
 * the widgets, and awakeFromNib() gives them colours, icons and texts. configure() fills the
 * cover, title and detail line from convertedInfo and records whether the file exists.
 * showsAlready() compares a record with what configure() last showed, so a rebind can skip both
 * steps. Check state changes through setChecked(), which animates and tells the controller, or
 * showCheckState(), which only repaints. A left click released inside the row emits clicked().
 */
#include "Controllers/Converter/ConvertedCellView.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QPushButton>
#include <QVBoxLayout>

#include "Components/AspectFillImageView.h"
#include "Components/FittedLine.h"
#include "Components/KTButton.h"
#include "Components/RemovalAnimation.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/RowDeleteButton.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/NamedImage.h"
#include "PlatformWidgets/Workspace.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

// Background colours of an unchecked row (10% white) and a checked one (50% black), shared by both
// check-state paths.
const QColor kUnchecked = QColor::fromRgbF(1, 1, 1, 0.1f);
const QColor kChecked = QColor::fromRgbF(0, 0, 0, 0.5f);
// Key of the background colour animation, so either check path can remove a running one before it
// changes the colour.
const QString kBackgroundAnimation = QStringLiteral("backgroundViewAnimation");

// Pictures drawn once per name and size: every row shows the same few, and drawing an SVG per row and
// reload made long lists slow.
QPixmap pixmapNamed(const QString& name, int side) {
  // The key holds both name and side, so the 16- and 18-pixel pictures of one name are cached
  // apart. For example, "CheckOn" at 18 becomes "ConvertedCellView/CheckOn/18".
  const QString key = QStringLiteral("ConvertedCellView/%1/%2").arg(name).arg(side);
  QPixmap pixmap;
  // On a miss the picture is drawn and stored. QPixmapCache can evict entries when full, and the
  // next call then draws the picture again.
  if (!QPixmapCache::find(key, &pixmap)) {
    pixmap = NamedImage::named(name).pixmap(QSize(side, side));
    QPixmapCache::insert(key, pixmap);
  }
  return pixmap;
}

QIcon iconNamed(const QString& name, int side) {
  return QIcon(pixmapNamed(name, side));
}

}  // namespace

ConvertedCellView::ConvertedCellView(QWidget* parent) : QWidget(parent) {
  // The same 80 as ConvertedMediaDD::heightOfRow, the pitch the list view lays rows out at.
  setFixedHeight(kHeight);
  backgroundView = new QWidget(this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(16, 4, 16, 4);
  outer->addWidget(backgroundView);

  coverOuterView = new QWidget(backgroundView);
  // 112 × 63 is a 16:9 frame; the cover fills it by aspect fill.
  coverOuterView->setFixedSize(112, 63);
  coverImage = new AspectFillImageView(coverOuterView);
  playButton = makeFlatButton(coverOuterView);
  playButton->setFixedSize(28, 28);
  playButton->setIconSize(QSize(28, 28));
  auto* coverLayout = new QGridLayout(coverOuterView);
  coverLayout->setContentsMargins(0, 0, 0, 0);
  // The image and the play button share grid cell (0, 0), so the button sits centred on top of the
  // cover.
  coverLayout->addWidget(coverImage, 0, 0);
  coverLayout->addWidget(playButton, 0, 0, Qt::AlignCenter);

  mediaName = makePlainLabel(backgroundView);
  // A minimum width of 1 lets the layout shrink the title below its text's width instead of
  // widening the row.
  mediaName->setMinimumWidth(1);
  detailInfoOuterView = new QWidget(backgroundView);
  detailInfoStackView = new QWidget(detailInfoOuterView);
  auto* stack = new QHBoxLayout(detailInfoStackView);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(4);
  stack->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* detailLayout = new QHBoxLayout(detailInfoOuterView);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->addWidget(detailInfoStackView);
  // The stretch keeps the detail items packed to the left, however wide the row is.
  detailLayout->addStretch();

  openFolderButton = new KTButton(backgroundView);
  openFolderButton->setFixedSize(136, 28);
  openFolderButton->setFocusPolicy(Qt::NoFocus);
  checkView = new QLabel(backgroundView);
  checkView->setFixedSize(20, 20);
  removeButton = RowDeleteButton::make(backgroundView, 20, 14);
  removeButton->setFocusPolicy(Qt::NoFocus);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  // Stretches above and below centre the title and detail line vertically.
  texts->addStretch();
  texts->addWidget(mediaName);
  texts->addWidget(detailInfoOuterView);
  texts->addStretch();

  auto* layout = new QHBoxLayout(backgroundView);
  layout->setContentsMargins(8, 0, 12, 0);
  layout->setSpacing(14);
  layout->addWidget(coverOuterView, 0, Qt::AlignVCenter);
  // Stretch factor 1 gives the text column all the width the fixed-size widgets leave.
  layout->addLayout(texts, 1);
  layout->addWidget(openFolderButton, 0, Qt::AlignVCenter);
  layout->addWidget(checkView, 0, Qt::AlignVCenter);
  layout->addWidget(removeButton, 0, Qt::AlignVCenter);
}

void ConvertedCellView::awakeFromNib() {
  setBackground(backgroundView, kUnchecked, 5);
  setBackground(coverOuterView, getColor("BackgroundColor#1"), 3);
  coverImage->setScaleAspectFill(true);
  coverImage->awakeFromNib();
  playButton->setIcon(iconNamed(QStringLiteral("Play"), 28));
  openFolderButton->setText(SwitchLanguageUtil::localizedString("open_folder_label"));
  openFolderButton->setup(5);
  RowDeleteButton::showAtRest(removeButton);
}

QString ConvertedCellView::filePath() const {
  // The address's own local path: stripping "file:" from its text would misread names that contain it.
  return convertedInfo ? convertedInfo->url.toLocalFile() : QString();
}

bool ConvertedCellView::showsAlready(const ConvertedInfo& info) const {
  if (!convertedInfo) return false;
  const ConvertedInfo& shown = *convertedInfo;
  // Every record field configure() uses is compared, and id as well, so a change in any of them
  // forces a full configure().
  const bool same = shown.id == info.id && shown.title == info.title && shown.url == info.url &&
                    shown.duration == info.duration && shown.fileSize == info.fileSize &&
                    shown.width == info.width && shown.height == info.height &&
                    shown.thumbnail == info.thumbnail;
  const QString path = info.url.toLocalFile();
  // The file's presence is checked anew each time, so a file deleted or restored outside the
  // program makes the row differ even when the record is unchanged.
  return same && filePresent_ == (!path.isEmpty() && QFileInfo(path).isFile());
}

void ConvertedCellView::configure() {
  if (!convertedInfo) return;
  const QString path = filePath();
  // Without a thumbnail, the cover shows the workspace icon for the file's path at 48 × 48.
  // Otherwise it shows the thumbnail file, scaled to fill the cover frame.
  if (!convertedInfo->thumbnail) {
    coverImage->setImage(Workspace::icon(path).pixmap(QSize(48, 48)));
  } else {
    coverImage->setImage(
        coverImage->fillingPixmap(convertedInfo->thumbnail->toLocalFile(), coverOuterView->size()));
  }

  setAttributedString(mediaName, getColor("TextColor#1"), getFont("Font#14"), 0, OrnTextAlignment::left);
  FittedLine::show(mediaName, convertedInfo->title, false);

  // Each label names a detail item's image, and the number of labels decides how many items are
  // tried.
  const QStringList labels =
      detailLabels.isEmpty()
          ? SettingInfo::arrayValue(QStringLiteral("videoconvert_sourceandtarget_info_array"))
          : detailLabels;
  // Cleared first, because configure() runs again on each fresh bind and would otherwise stack
  // items.
  removeAllSubviews(detailInfoStackView);

  filePresent_ = !path.isEmpty() && QFileInfo(path).isFile();
  if (filePresent_) {
    // Position picks the value: 0 extension, 1 duration, 2 size, 3 frame size, any further label
    // "N/A". With four labels and a width or height below 1, the fourth item is skipped, leaving
    // three.
    for (int i = 0; i < labels.size(); ++i) {
      QString text;
      switch (i) {
        case 0:
          text = QFileInfo(path).suffix();
          break;
        case 1:
          text = Formatter::knownDurationText(convertedInfo->duration);
          break;
        case 2:
          text = Formatter::sizeText(double(convertedInfo->fileSize));
          break;
        case 3:
          if (convertedInfo->width < 1 || convertedInfo->height < 1) continue;
          text =
              QString::number(convertedInfo->width) + QChar(0x00D7) + QString::number(convertedInfo->height);
          break;
        default:
          text = QStringLiteral("N/A");
      }
      addDetailItem(labels[i], text);
    }
    openFolderButton->show();
    playButton->show();
  } else {
    // A missing file replaces every detail item with one red notice, and hides the play and folder
    // buttons, which need the file.
    auto* missing = makePlainLabel(detailInfoStackView);
    missing->setText(SwitchLanguageUtil::localizedString("file_missing_label"));
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(14);
    setAttributedString(missing, QColor::fromRgbF(1.0, 44 / 255.0, 66 / 255.0, 1.0), font);
    detailInfoStackView->layout()->addWidget(missing);
    openFolderButton->hide();
    playButton->hide();
  }
}

void ConvertedCellView::addDetailItem(const QString& imageName, const QString& text) {
  auto* item = new QWidget(detailInfoStackView);
  auto* icon = new QLabel(item);
  icon->setFixedSize(16, 16);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(pixmapNamed(imageName, 16));
  auto* label = makePlainLabel(item);
  label->setText(text);
  setAttributedString(label, getColor("TextColor#1"), getFont("Font#12"), 0, OrnTextAlignment::natural);
  auto* layout = new QHBoxLayout(item);
  // The 8-pixel right margin spaces each item from the next, on top of the stack's spacing of 4.
  layout->setContentsMargins(0, 0, 8, 0);
  layout->setSpacing(5);
  layout->addWidget(icon);
  layout->addWidget(label);
  detailInfoStackView->layout()->addWidget(item);
}

void ConvertedCellView::animateRemoval(const std::function<void()>& completion) {
  RemovalAnimation::run(this, completion);
}

void ConvertedCellView::showCheckState(bool checked) {
  checkState = checked;
  // Any running colour animation is removed first, so it cannot finish later and paint the old
  // state over this one.
  if (const auto shown = layer(backgroundView)) shown->removeAnimation(kBackgroundAnimation);
  setBackground(backgroundView, checked ? kChecked : kUnchecked, 5);
  checkView->setPixmap(pixmapNamed(checked ? QStringLiteral("CheckOn") : QStringLiteral("CheckOff"), 18));
}

void ConvertedCellView::setChecked(bool checked) {
  // Setting the same state does nothing, so neither the animation nor the controller call repeats.
  if (checked == checkState) return;
  checkState = checked;
  const auto shown = setWantsLayer(backgroundView);
  shown->removeAnimation(kBackgroundAnimation);
  if (!controller) return;
  shown->setBackgroundColor(checked ? kChecked : kUnchecked);
  // Animates from the old colour to the new one over 0.25 s. The colour set just before is where
  // the background rests when the animation ends.
  shown->addAnimation(QStringLiteral("backgroundColor"), checked ? kUnchecked : kChecked,
                      checked ? kChecked : kUnchecked, 0.25, TimingFunctionName::systemDefault,
                      kBackgroundAnimation);
  checkView->setPixmap(pixmapNamed(checked ? QStringLiteral("CheckOn") : QStringLiteral("CheckOff"), 18));
  // bindRow() reads this check set back from the controller, so the mark survives a reload or a
  // scroll.
  if (convertedInfo) controller->setRecordChecked(convertedInfo->id, checked);
}

void ConvertedCellView::mousePressEvent(QMouseEvent* event) {
  // Taken here so that the release comes back to the row, where a click checks it.
  if (event->button() == Qt::LeftButton) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void ConvertedCellView::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release inside the row counts as a click, so dragging off the row before releasing
  // cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}
