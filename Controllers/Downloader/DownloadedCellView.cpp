/*
 * Builds one row of the finished-downloads list and fills it from a record. The constructor lays
 * out every widget and wires the buttons once, then awakeFromNib applies the looks and texts that
 * do not depend on a record. configure() then binds a record by reusing those widgets: cover, fact
 * line or missing note, fitted title and tag boxes. A pooled cell can therefore be rebound many
 * times without growing. Check state is kept apart: setCheckState swaps the check image and sets
 * or fades the background, and backgroundColor reads the fade's current value while it runs.
 */
#include "Controllers/Downloader/DownloadedCellView.h"

#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPixmapCache>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Components/FittedLine.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Downloader/QualityText.h"
#include "Controllers/RowDeleteButton.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/HTMLEntities.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

// Row background when unchecked is a faint white; when checked it is a half-transparent black.
// These two colours are also the end points of the fade in setCheckState.
const QColor kUncheckedColor = QColor::fromRgbF(1, 1, 1, 0.1);
const QColor kCheckedColor = QColor::fromRgbF(0, 0, 0, 0.5);
constexpr int kCheckFadeMs = 250;
// Titles of 61 UTF-16 units or more are cut to this many graphemes, and "..." is added.
constexpr int kTitleLimit = 60;
// Every tag box has this fixed size, and metaInfoView_ takes its height (20) from it.
constexpr QSize kTagSize(100, 20);

QPixmap namedPixmap(const QString& name, const QSize& size) {
  return NamedImage::named(name).pixmap(size);
}

// Covers are read from disk once and kept scaled to the row's size, so that scrolling back and forth
// neither reads nor scales them again.
QPixmap coverPixmap(const QString& path, const QSize& size) {
  // The key holds the pixel size as well as the path, so one file at two sizes or pixel ratios
  // gets two entries. For example, a 128x72 cover at ratio 2 is stored under
  // "downloaded-cover:256x144:" followed by the path.
  const QString key = QStringLiteral("downloaded-cover:%1x%2:").arg(size.width()).arg(size.height()) + path;
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  QImageReader reader(path);
  // Applies the image's orientation metadata, so a rotated photo appears upright.
  reader.setAutoTransform(true);
  const QSize original = reader.size();
  // The size can be invalid when the format cannot report it before decoding; the image is then
  // read at full size.
  if (original.isValid()) {
    // The image is scaled to the smallest size that covers the box, and the view crops the rest. A
    // 1000x1000 image asked into 256x144 is decoded at 256x256; a 1920x1080 one at 256x144.
    reader.setScaledSize(original.scaled(size, Qt::KeepAspectRatioByExpanding));
  }
  const QImage image = reader.read();
  // A failed read caches nothing, so the next bind of the same path tries the disk again.
  if (image.isNull()) return {};
  pixmap = QPixmap::fromImage(image);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

}  // namespace

DownloadedCellView::DownloadedCellView(QWidget* parent) : QWidget(parent) {
  // The 5-pixel top and bottom margins below leave a gap between the backgrounds of neighbouring
  // rows.
  setFixedHeight(kRowHeight);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 5, 0, 5);
  bgView_ = new QWidget(this);
  bgView_->setObjectName("bgView");
  outer->addWidget(bgView_);

  auto* row = new QHBoxLayout(bgView_);
  row->setContentsMargins(14, 8, 16, 8);
  row->setSpacing(14);

  checkImageView_ = new QLabel(bgView_);
  checkImageView_->setFixedSize(18, 18);
  row->addWidget(checkImageView_, 0, Qt::AlignVCenter);

  coverImage_ = new AspectFillImageView(bgView_);
  coverImage_->setFixedSize(kCoverSize);
  // The play button is a child of the cover, not of the row layout. setGeometry centres it:
  // (128-32)/2 = 48 and (72-32)/2 = 20.
  playButton_ = new QPushButton(coverImage_);
  playButton_->setObjectName("playButton");
  playButton_->setFlat(true);
  playButton_->setFocusPolicy(Qt::NoFocus);
  playButton_->setCursor(Qt::PointingHandCursor);
  playButton_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  playButton_->setGeometry((kCoverSize.width() - 32) / 2, (kCoverSize.height() - 32) / 2, 32, 32);
  playButton_->setIconSize(QSize(32, 32));
  row->addWidget(coverImage_, 0, Qt::AlignVCenter);

  auto* middle = new QVBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(6);
  titleLabel_ = makePlainLabel(bgView_);
  titleLabel_->setObjectName("titleLabel");
  titleLabel_->setWordWrap(false);
  metaInfoView_ = new QWidget(bgView_);
  metaInfoView_->setFixedHeight(kTagSize.height());
  auto* tags = new QHBoxLayout(metaInfoView_);
  tags->setContentsMargins(0, 0, 0, 0);
  tags->setSpacing(10);
  // The stretch goes in first; setTags inserts each box before it, so the tags stay packed to the
  // left.
  tags->addStretch(1);
  infoStackView_ = new QWidget(bgView_);
  infoStackView_->setFixedHeight(18);
  auto* facts = new QHBoxLayout(infoStackView_);
  facts->setContentsMargins(0, 0, 0, 0);
  facts->setSpacing(8);
  // One item per entry of the setting, made once: binding only changes their texts.
  const QStringList entries =
      SettingInfo::arrayValue(QStringLiteral("videoconvert_sourceandtarget_info_array"));
  // The order of the setting's entries decides the index i that setFacts switches on. Each entry's
  // name also names its icon image.
  for (const QString& entry : entries) {
    auto* item = new QWidget(infoStackView_);
    auto* itemLayout = new QHBoxLayout(item);
    itemLayout->setContentsMargins(0, 0, 0, 0);
    itemLayout->setSpacing(5);
    auto* icon = new QLabel(item);
    icon->setFixedSize(16, 16);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(namedPixmap(entry, QSize(16, 16)));
    // The icon keeps its space while hidden, so hiding the fourth icon does not move its text or
    // shrink its item.
    QSizePolicy keep = icon->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    icon->setSizePolicy(keep);
    auto* text = makePlainLabel(item);
    itemLayout->addWidget(icon, 0, Qt::AlignVCenter);
    itemLayout->addWidget(text, 1, Qt::AlignVCenter);
    facts->addWidget(item, 1);
    factItems_ << item;
    factIcons_ << icon;
    factLabels_ << text;
  }
  // The missing-file note shares the fact line and is shown in place of the fact items when the
  // file is absent.
  missingLabel_ = makePlainLabel(infoStackView_);
  missingLabel_->setObjectName("missingLabel");
  facts->addWidget(missingLabel_, 1);
  middle->addWidget(titleLabel_);
  middle->addWidget(metaInfoView_);
  middle->addWidget(infoStackView_);
  row->addLayout(middle, 1);

  openButton_ = new KTButton(bgView_);
  openButton_->setObjectName("openButton");
  openButton_->setFixedSize(120, 30);
  deleteButton_ = RowDeleteButton::make(bgView_, 24, 20);
  deleteButton_->setObjectName("deleteButton");
  row->addWidget(openButton_, 0, Qt::AlignVCenter);
  row->addWidget(deleteButton_, 0, Qt::AlignVCenter);

  // Wired once for the life of the cell: binding another record adds no connection and no hover area.
  connect(playButton_, &QPushButton::clicked, this, [this] { emit playClicked(this); });
  connect(openButton_, &QPushButton::clicked, this, [this] { emit openClicked(this); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { emit deleteClicked(this); });

  // Runs here so that a new cell has its looks and texts before it is first configured.
  awakeFromNib();
}

void DownloadedCellView::awakeFromNib() {
  // The colour comes from checkState_, so a rerun on a language change keeps a checked row dark.
  OrnUITool::setBackground(bgView_, checkState_ ? kCheckedColor : kUncheckedColor, 10);
  OrnUITool::setBackground(coverImage_, UIKey("BackgroundColor#1"), 5);
  coverImage_->awakeFromNib();
  RowDeleteButton::showAtRest(deleteButton_);
  playButton_->setIcon(NamedImage::named(QStringLiteral("Play")));
  openButton_->setText(SwitchLanguageUtil::localizedString("open_title"));
  openButton_->setup(5);
  checkImageView_->setPixmap(namedPixmap(checkState_ ? QStringLiteral("CheckOn") : QStringLiteral("CheckOff"),
                                         checkImageView_->size()));
  QFont missingFont(QStringLiteral("Helvetica"));
  missingFont.setPixelSize(14);
  OrnUITool::setTextAttribute(missingLabel_, SwitchLanguageUtil::localizedString("file_missing_label"),
                              QColor(255, 44, 66), missingFont);
}

// Only the line is isolated; the "..." suffix stays outside the isolation.
QString DownloadedCellView::shownTitle(const QString& title) {
  const auto [line, suffix] = titleParts(title);
  return OrnUITool::isolatedText(line) + suffix;
}

std::pair<QString, QString> DownloadedCellView::titleParts(const QString& title) {
  // Entities are decoded before measuring, so the limit counts shown characters: "&amp;" counts as
  // one.
  const QString decoded = OrnUITool::singleLineText(HTMLEntities::decode(title));
  // A title of up to 60 units is kept whole; from 61 on it is cut.
  if (decoded.size() < kTitleLimit + 1) return {decoded, {}};
  // The cut is counted in graphemes, so it never splits a surrogate pair or a combining sequence.
  // For a 70-unit Latin title, the loop takes 60 boundaries and end lands at 60.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, decoded);
  int count = 0;
  qsizetype end = 0;
  while (count < kTitleLimit) {
    const qsizetype next = graphemes.toNextBoundary();
    if (next < 0) break;
    end = next;
    ++count;
  }
  return {decoded.left(end), QStringLiteral("...")};
}

void DownloadedCellView::configure(const std::shared_ptr<DownloadedInfo>& record, bool fileExists) {
  // The record is stored even when it is null; a null record changes nothing else, and the widgets
  // keep their old contents.
  downloadedInfo = record;
  if (!record) return;
  playButton_->setHidden(!fileExists);
  setCover(record->coverImage);
  setFacts(*record, fileExists);
  // The label is styled with its current text first, so its font and colour are set before
  // FittedLine::show puts in the new line.
  OrnUITool::setTextAttribute(titleLabel_, titleLabel_->text(), "TextColor#1", "Font#14",
                              OrnTextAlignment::left);
  const auto [line, suffix] = titleParts(record->title);
  FittedLine::show(titleLabel_, line, true, suffix);
  // The tooltip shows the whole decoded title, uncut. It is converted from plain text so that
  // characters like "<" show literally.
  titleLabel_->setToolTip(
      Qt::convertFromPlainText(OrnUITool::isolatedText(HTMLEntities::decode(record->title))));
  setTags(record->resolution);
}

void DownloadedCellView::setCover(const std::optional<QString>& path) {
  // With no cover path, the app icon is drawn as a 72x72 square and shown whole, not cropped.
  if (!path || path->isEmpty()) {
    coverImage_->setImage(
        namedPixmap(QStringLiteral("AppIcon"), QSize(kCoverSize.height(), kCoverSize.height())));
    coverImage_->setScaleAspectFill(false);
    return;
  }
  coverImage_->setScaleAspectFill(true);
  // The cover is asked for in device pixels, so at ratio 2 it is decoded and cached at 256x144.
  coverImage_->setImage(coverPixmap(*path, kCoverSize * devicePixelRatioF()));
}

void DownloadedCellView::setFacts(const DownloadedInfo& record, bool fileExists) {
  // Visibility is set before the early return. When the file is missing, the labels keep the
  // previous record's texts, but hidden.
  for (QWidget* item : factItems_) item->setVisible(fileExists);
  missingLabel_->setVisible(!fileExists);
  if (!fileExists) return;
  // Only the first three indexes get text; later labels are cleared to an empty string.
  for (int i = 0; i < factLabels_.size(); ++i) {
    QString text;
    switch (i) {
      case 0:
        // The text after the last dot of the path: "clip.mp4" gives "mp4", and "a.tar.gz" gives
        // "gz".
        text = QFileInfo(record.url).suffix();
        break;
      case 1:
        // A length nobody gave reads the same whether it was stored as 0 or as -1, and the same as in the
        // other lists.
        text = Formatter::knownDurationText(record.duration);
        break;
      case 2:
        // Only a negative size reads as unknown; a size of 0 is formatted as a size.
        text = record.fileSize < 0 ? SwitchLanguageUtil::localizedString("unknown_title")
                                   : Formatter::sizeText(double(record.fileSize));
        break;
      default:
        break;
    }
    // The fourth entry keeps its place but shows nothing; later entries show their icon only.
    factIcons_.at(i)->setHidden(i == 3);
    OrnUITool::setTextAttribute(factLabels_.at(i), text, "TextColor#3", "Font#12", OrnTextAlignment::left);
  }
}

void DownloadedCellView::setTags(const QString& resolution) {
  // "<video quality>,<audio quality>,<CC>": the two qualities are kept as written and a figure nobody gave
  // ("Unknown", "0kbps") is shown as unknown.
  QStringList pieces;
  // Empty fields are skipped, but they still count toward the index. So "1080p,,CC" gives two
  // tags, the shown quality and then "CC" as written, and an empty string gives none.
  const QStringList fields = resolution.split(QLatin1Char(','));
  for (qsizetype i = 0; i < fields.size(); ++i) {
    const QString& field = fields.at(i);
    if (!field.isEmpty()) pieces << (i < 2 ? QualityText::shown(field) : field);
  }
  auto* layout = static_cast<QHBoxLayout*>(metaInfoView_->layout());
  // Boxes are only ever added, never destroyed; boxes beyond the current count are hidden below.
  while (tagBoxes_.size() < pieces.size()) {
    auto* box = new QWidget(metaInfoView_);
    box->setFixedSize(kTagSize);
    OrnUITool::setBackground(box, UIKey("BackgroundColor#1"), 4);
    auto* label = makePlainLabel(box);
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(label, 0, Qt::AlignCenter);
    // Inserting at the count of existing boxes puts the new box after the others and before the
    // stretch.
    layout->insertWidget(int(tagBoxes_.size()), box);
    tagBoxes_ << box;
    tagLabels_ << label;
  }
  for (int i = 0; i < tagBoxes_.size(); ++i) {
    const bool used = i < pieces.size();
    tagBoxes_.at(i)->setVisible(used);
    if (used) {
      OrnUITool::setTextAttribute(tagLabels_.at(i), pieces.at(i), "TextColor#3", "Font#12",
                                  OrnTextAlignment::center);
    }
  }
}

QStringList DownloadedCellView::tagTexts() const {
  QStringList texts;
  for (int i = 0; i < tagBoxes_.size(); ++i) {
    // isHidden checks only the box's own flag, so the texts are right even when the cell itself is
    // off screen.
    if (!tagBoxes_.at(i)->isHidden()) texts << tagLabels_.at(i)->text();
  }
  return texts;
}

QColor DownloadedCellView::backgroundColor() const {
  // During a fade, this returns the colour painted now, so a new fade can start from it without a
  // jump.
  if (checkAnimation_ && checkAnimation_->state() == QAbstractAnimation::Running) {
    return checkAnimation_->currentValue().value<QColor>();
  }
  return checkState_ ? kCheckedColor : kUncheckedColor;
}

void DownloadedCellView::setCheckState(bool checked, bool animated) {
  const bool fading = checkAnimation_ && checkAnimation_->state() == QAbstractAnimation::Running;
  if (checked == checkState_) {
    // A row bound to another record mid-fade takes its final look at once.
    if (fading && !animated) {
      checkAnimation_->stop();
      OrnUITool::setBackground(bgView_, checked ? kCheckedColor : kUncheckedColor, 10);
    }
    return;
  }
  // from is read before checkState_ changes, because backgroundColor falls back to checkState_
  // when no fade is running.
  const QColor from = backgroundColor();
  checkState_ = checked;
  const QColor to = checked ? kCheckedColor : kUncheckedColor;
  checkImageView_->setPixmap(
      namedPixmap(checked ? QStringLiteral("CheckOn") : QStringLiteral("CheckOff"), checkImageView_->size()));
  // The old fade must stop first; otherwise its valueChanged would keep repainting over the new
  // colour.
  if (checkAnimation_) checkAnimation_->stop();
  if (!animated) {
    OrnUITool::setBackground(bgView_, to, 10);
    return;
  }
  // The animation is made once and parented to the cell, so there is one connection however many
  // fades run.
  if (!checkAnimation_) {
    checkAnimation_ = new QVariantAnimation(this);
    checkAnimation_->setDuration(kCheckFadeMs);
    connect(checkAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { OrnUITool::setBackground(bgView_, value.value<QColor>(), 10); });
  }
  checkAnimation_->setStartValue(from);
  checkAnimation_->setEndValue(to);
  checkAnimation_->start();
}
