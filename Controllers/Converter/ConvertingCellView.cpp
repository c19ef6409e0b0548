/*
 * Builds and drives the row widget of one conversion job. The constructor lays out the widgets
 * once. awakeFromNib() gives them their initial look and may run again before each run, while
 * retranslate() redoes only the texts. A job arrives through mediaMetaInfo; setupInfoStacks() then
 * fills the cover and both detail columns, and setupAudioMenu() decides what the audio menu will
 * hold, with the menu itself built on first click. setTargetFormat() and chooseAudioItem() pass
 * the user's choices to the job, while setProgress() and showStatus() switch the bottom row
 * between settings, progress bar and outcome, with progressShown_ letting a late status request
 * see that newer progress has been shown.
 */
#include "Controllers/Converter/ConvertingCellView.h"

#include <QEasingCurve>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Components/AspectFillImageView.h"
#include "Components/FittedLine.h"
#include "Components/InfoLinesView.h"
#include "Components/KTButton.h"
#include "Components/LinearProgressBar.h"
#include "Components/RemovalAnimation.h"
#include "Components/ViewHelpers.h"
#include "Fetchora/Convert/ConverterInfo.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Media/MediaCodecID.h"
#include "OrnUITools/Extensions/ButtonExtensions.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/Extensions/FontExtensions.h"
#include "OrnUITools/Extensions/TextFieldExtensions.h"
#include "OrnUITools/Extensions/ViewExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/NamedImage.h"
#include "Platform/Dispatch.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "Services/ToolFailure.h"

namespace {

// What the job record understands as "no audio", whatever the menu item reads in the current language.
const QString kNoAudio = QStringLiteral("None");
// The data of the menu item that keeps the sound: anything but kNoAudio brings the format's codec back.
const QString kKeepAudio = QStringLiteral("Track");

// A borderless button showing its title at the left and its arrow at the right, 6 points in from either
// edge. It paints itself: a style sheet of its own would give each of a row's buttons a style with its
// parsed rules and per-widget caches, some 20 KB a button, for a look this simple.
class DropdownButton : public QPushButton {
 public:
  // The space between each edge and the content, and between the title and the arrow; sizeHint()
  // and paintEvent() both use these, so the measured width and the painted content agree.
  static constexpr int kPadding = 6;
  static constexpr int kSpacing = 4;

  explicit DropdownButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
  }

  // The width is both paddings, the title's advance, the gap and the arrow: a 40-pixel title with
  // the 8×5 arrow gives 6+40+4+8+6 = 64. The gap drops to 0 when either the title or the icon is
  // missing, and the height is the taller of a text line and the icon.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    const QSize icon = this->icon().isNull() ? QSize() : iconSize();
    const int gap = icon.isEmpty() || text().isEmpty() ? 0 : kSpacing;
    return {2 * kPadding + metrics.horizontalAdvance(text()) + gap + icon.width(),
            std::max(metrics.height(), icon.height())};
  }
  // Returning the full hint keeps layouts from squeezing the button below what its title and arrow
  // need.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    // The arrow is placed first, and the text area is then cut back to end kSpacing before it, so
    // the title is laid out only in the space left of the arrow.
    QRect area = rect().adjusted(kPadding, 0, -kPadding, 0);
    if (!icon().isNull()) {
      const QSize size = iconSize();
      // Centred, then one pixel up: where the arrow has always sat beside the title.
      const QRect place = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignRight | Qt::AlignVCenter, size, area)
                              .translated(0, -1);
      painter.drawPixmap(place, icon().pixmap(size, devicePixelRatioF(), mode));
      area.setRight(place.left() - kSpacing);
    }
    painter.setFont(font());
    // The title takes the disabled palette colour while the button is disabled, matching the
    // icon's Disabled mode above.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
  }
};

QPushButton* dropdownButton(QWidget* parent) {
  return new DropdownButton(parent);
}

// Wraps a dropdown button in a box with a fixed height of 24 and a minimum width. The box, not the
// button, gets the dark rounded background in awakeFromNib(), and the button comes back through
// the reference.
QWidget* settingBox(QWidget* parent, QPushButton*& button, int width) {
  auto* box = new QWidget(parent);
  // Wider when its title needs it: the sound of a format can be long ("PCM 16-bit LE, Stereo").
  box->setFixedHeight(24);
  box->setMinimumWidth(width);
  button = dropdownButton(box);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(button);
  return box;
}

// The caption and the detail lines come back through the references; the box itself is what
// awakeFromNib() gives a border.
QWidget* infoBox(QWidget* parent, QLabel*& caption, InfoLinesView*& lines) {
  auto* box = new QWidget(parent);
  caption = makePlainLabel(box);
  lines = new InfoLinesView(box);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(8, 4, 8, 6);
  layout->setSpacing(2);
  layout->addWidget(caption);
  layout->addWidget(lines);
  return box;
}

// Empty for a size that is unknown, zero, negative, NaN or infinite, which fillStack() takes as
// the sign to leave the line out. Otherwise whole pixels with the fractions cut off: 1920.6 by
// 1080 gives "1920×1080".
QString sizeText(float width, float height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
    return {};
  }
  return QStringLiteral("%1\u00D7%2").arg(qint64(width)).arg(qint64(height));
}

// The target's frame size as ffmpeg writes it: a size the encoders refuse is asked for a pixel smaller, and
// the row must not promise, nor after a format chosen again tell, the size it did not write.
QString targetSizeText(float width, float height) {
  // An empty requested size means the service asks for no change, so the given numbers are shown
  // as they are.
  const QSize requested = ConverterService::requestedFrameSize(width, height);
  return requested.isEmpty() ? sizeText(width, height) : sizeText(requested.width(), requested.height());
}

// A length as the probe writes it ("HH:MM:SS"); the one wording of the lists ("--:--") for a length nobody
// knows, whether the probe wrote "N/A" or nothing.
QString lengthText(const QString& text) {
  // Static, so the pattern is compiled once for all rows. Only hours with two-digit minutes and
  // seconds pass, "1:02:03" and "01:02:03" alike, while "N/A", "" or a value with fractions such
  // as "00:01:02.50" falls to the unknown text.
  static const QRegularExpression time(QStringLiteral("^\\d+:\\d{2}:\\d{2}$"));
  return time.match(text).hasMatch() ? text : Formatter::knownDurationText(0);
}

}  // namespace

ConvertingCellView::ConvertingCellView(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  bgView = new QWidget(this);
  auto* outer = new QHBoxLayout(this);
  // Everything else is a child of bgView, which sits inside 16-pixel side margins and 6-pixel top
  // and bottom ones, so its rounded background frames the whole row.
  outer->setContentsMargins(16, 6, 16, 6);
  outer->addWidget(bgView);

  coverOutView = new QWidget(bgView);
  coverOutView->setFixedSize(kCoverSize);
  coverImage = new AspectFillImageView(coverOutView);
  auto* coverLayout = new QHBoxLayout(coverOutView);
  coverLayout->setContentsMargins(0, 0, 0, 0);
  coverLayout->addWidget(coverImage);

  nameLabel = makePlainLabel(bgView);
  // A minimum width of 1 lets the name shrink to whatever the close button leaves, instead of the
  // label's text widening the row.
  nameLabel->setMinimumWidth(1);
  closeButton = new HoverButton(bgView);
  closeButton->setFlat(true);
  closeButton->setFocusPolicy(Qt::NoFocus);
  closeButton->setCursor(Qt::PointingHandCursor);
  closeButton->setFixedSize(20, 20);
  closeButton->setIconSize(QSize(14, 14));

  // infoBox() hands its caption and lines back through these two; they are stored for the source
  // box and then reused for the target box.
  QLabel* caption = nullptr;
  InfoLinesView* stack = nullptr;
  originalInfoOutView = infoBox(bgView, caption, stack);
  originalLabel = caption;
  originalStackView = stack;
  arrowImage = new QLabel(bgView);
  arrowImage->setPixmap(NamedImage::named(QStringLiteral("convert_arrow")).pixmap(QSize(18, 18)));
  targetInfoOutView = infoBox(bgView, caption, stack);
  targetLabel = caption;
  targetStackView = stack;

  settingStackView = new QWidget(bgView);
  settingAudioLabel = makePlainLabel(settingStackView);
  QPushButton* button = nullptr;
  settingAudioButtonView = settingBox(settingStackView, button, 120);
  settingAudioDropdownButton = button;
  // The subtitle label and button sit in a widget of their own, so one hide() in awakeFromNib()
  // removes both.
  settingSubtitleOuterView = new QWidget(settingStackView);
  settingSubtitleLabel = makePlainLabel(settingSubtitleOuterView);
  settingSubtitleButtonView = settingBox(settingSubtitleOuterView, button, 120);
  settingSubtitleDropdownButton = button;
  auto* subtitleLayout = new QHBoxLayout(settingSubtitleOuterView);
  subtitleLayout->setContentsMargins(0, 0, 0, 0);
  subtitleLayout->addWidget(settingSubtitleLabel);
  subtitleLayout->addWidget(settingSubtitleButtonView);
  settingConvertLabel = makePlainLabel(settingStackView);
  settingConvertButtonView = settingBox(settingStackView, button, 140);
  settingConvertDropdownButton = button;
  auto* settings = new QHBoxLayout(settingStackView);
  settings->setContentsMargins(0, 0, 0, 0);
  settings->setSpacing(6);
  settings->addWidget(settingAudioLabel);
  settings->addWidget(settingAudioButtonView);
  settings->addSpacing(12);
  settings->addWidget(settingSubtitleOuterView);
  settings->addWidget(settingConvertLabel);
  settings->addWidget(settingConvertButtonView);
  settings->addStretch();

  linearProgressBar = new LinearProgressBar(bgView);
  linearProgressBar->setFixedHeight(6);
  progressLabel = makePlainLabel(bgView);
  progressLabel->setMinimumWidth(90);
  convertButton = new KTButton(bgView);
  convertButton->setFixedSize(96, 30);
  convertButton->setFocusPolicy(Qt::NoFocus);

  // Three rows: the name with the close button, the source and target boxes around the arrow, and
  // the settings or progress with the convert button.
  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  top->addWidget(nameLabel, 1);
  top->addWidget(closeButton);

  auto* boxes = new QHBoxLayout;
  boxes->setSpacing(8);
  boxes->addWidget(originalInfoOutView);
  boxes->addWidget(arrowImage);
  boxes->addWidget(targetInfoOutView);
  boxes->addStretch();

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(10);
  // Settings and progress bar both take stretch 1, but setProgress() shows only one of them at a
  // time, so whichever is visible gets the free width.
  bottom->addWidget(settingStackView, 1);
  bottom->addWidget(linearProgressBar, 1);
  bottom->addWidget(progressLabel);
  bottom->addWidget(convertButton);

  auto* column = new QVBoxLayout;
  column->setSpacing(6);
  column->addLayout(top);
  column->addLayout(boxes);
  column->addLayout(bottom);

  auto* layout = new QHBoxLayout(bgView);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(14);
  layout->addWidget(coverOutView, 0, Qt::AlignVCenter);
  layout->addLayout(column, 1);

  // The lambda passes the audio button as sender, so popUpAudioMenu() opens the menu under that
  // button.
  connect(settingAudioDropdownButton, &QPushButton::clicked, this,
          [this] { audioSettingDropdownButtonAction(settingAudioDropdownButton); });
  connect(settingSubtitleDropdownButton, &QPushButton::clicked, this,
          &ConvertingCellView::clickSubtitleMenuAction);
  connect(settingConvertDropdownButton, &QPushButton::clicked, this,
          &ConvertingCellView::setTargetFormatAction);
}

void ConvertingCellView::audioSettingDropdownButtonAction(QWidget* sender) {
  popUpAudioMenu(sender);
}

void ConvertingCellView::clickAudioMenuAction(QAction* sender) {
  chooseAudioItem(sender);
}

void ConvertingCellView::setTargetFormatAction() {
  showFormatPicker();
}

void ConvertingCellView::clickSubtitleMenuAction() {}

void ConvertingCellView::awakeFromNib() {
  setBackground(bgView, QColor::fromRgbF(1, 1, 1, 0.1f), 5);
  setBackground(coverOutView, QColor(Qt::white), 0);
  // The placeholder is shown centred, not filled; setupInfoStacks() turns fill on only when the
  // source has a thumbnail.
  coverImage->setScaleAspectFill(false);
  coverImage->setImage(NamedImage::named(QStringLiteral("VideoConvertImage")).pixmap(QSize(64, 64)));
  coverImage->setImageAlignment(Qt::AlignCenter);

  originalLabel->setText(SwitchLanguageUtil::localizedString("convert_source_label"));
  setAttributedString(originalLabel, getColor("TextColor#1"), getFont("Font#12"), 0, OrnTextAlignment::left);
  setBorder(originalInfoOutView, 1.5, QColor::fromRgbF(1, 1, 1, 0.5f), 3);
  targetLabel->setText(SwitchLanguageUtil::localizedString("convert_target_label"));
  setAttributedString(targetLabel, getColor("TextColor#1"), getFont("Font#12"), 0, OrnTextAlignment::left);
  setBorder(targetInfoOutView, 1.5, QColor::fromRgbF(1, 1, 1, 0.5f), 3);

  // A previous run may have left the settings hidden and the progress showing; this show and the
  // hide calls below put the row back into its idle state.
  settingStackView->show();
  settingAudioLabel->setText(SwitchLanguageUtil::localizedString("convert_audio_title") + QLatin1Char(':'));
  setAttributedString(settingAudioLabel, getColor("TextColor#1"), getFont("Font#12"));
  setBackground(settingAudioButtonView, QColor::fromRgbF(0, 0, 0, 0.5f), 3);
  settingSubtitleOuterView->hide();
  settingConvertLabel->setText(SwitchLanguageUtil::localizedString("convert_convert_set_label") +
                               QLatin1Char(':'));
  setAttributedString(settingConvertLabel, getColor("TextColor#1"), getFont("Font#12"), 0,
                      OrnTextAlignment::left);
  setBackground(settingConvertButtonView, QColor::fromRgbF(0, 0, 0, 0.5f), 3);
  settingConvertDropdownButton->setIcon(NamedImage::named(QStringLiteral("popupArrow")));
  settingConvertDropdownButton->setIconSize(QSize(8, 5));
  settingAudioDropdownButton->setIcon(NamedImage::named(QStringLiteral("popupArrow")));
  settingAudioDropdownButton->setIconSize(QSize(8, 5));
  // The format button reads "Not set" until setTargetFormat() gives it a format's name.
  styleSettingButton(settingConvertDropdownButton, QStringLiteral("Not set"));

  closeButton->setIcon(NamedImage::named(QStringLiteral("delete_button_image")));
  // awakeFromNib() can run once per run, and without the flag every run would add another hover
  // recognizer to the same button.
  if (!hoverInstalled_) {
    // The lambda holds a guarded pointer, so a hover reported after the button is gone changes
    // nothing.
    QPointer<HoverButton> close(closeButton);
    closeButton->addHoverGestureRecognizer([close](bool entered) {
      if (!close) return;
      close->setIcon(NamedImage::named(entered ? QStringLiteral("delete_button_hover_image")
                                               : QStringLiteral("delete_button_image")));
    });
    hoverInstalled_ = true;
  }

  convertButton->setText(SwitchLanguageUtil::localizedString("convert_title"));
  convertButton->setup(5);

  linearProgressBar->setBackgroundProgressBarColor(QColor(Qt::darkGray));
  linearProgressBar->setProgressBarColor(getColor("ProgressColor#1"));
  linearProgressBar->awakeFromNib();
  // The bar and the percentage stay hidden until setProgress() reports a fraction other than 1.0.
  linearProgressBar->hide();
  progressLabel->hide();
}

void ConvertingCellView::retranslate() {
  originalLabel->setText(SwitchLanguageUtil::localizedString("convert_source_label"));
  targetLabel->setText(SwitchLanguageUtil::localizedString("convert_target_label"));
  settingAudioLabel->setText(SwitchLanguageUtil::localizedString("convert_audio_title") + QLatin1Char(':'));
  settingConvertLabel->setText(SwitchLanguageUtil::localizedString("convert_convert_set_label") +
                               QLatin1Char(':'));
  // The setText calls above replace the captions' text, so all four get their colour, font and
  // left alignment again.
  for (QLabel* label :
       {originalLabel.data(), targetLabel.data(), settingAudioLabel.data(), settingConvertLabel.data()}) {
    setAttributedString(label, getColor("TextColor#1"), getFont("Font#12"), 0, OrnTextAlignment::left);
  }
  if (audioMenu_) {
    for (QAction* action : audioMenu_->actions()) {
      // Items are told apart by their data, which stays kNoAudio or kKeepAudio in every language,
      // not by their text.
      action->setText(action->data().toString() == kNoAudio
                          ? SwitchLanguageUtil::localizedString("none_label")
                          : audioTrackTitle(audioFormat_.value_or(FormatDetail())));
    }
  }
  // The button is only retitled once setupAudioMenu() or setTargetFormat() has set what it shows;
  // before that it keeps its title.
  if (audioItems_ != AudioItems::unset || audioFormat_) showAudioChoice();
  convertButton->setText(SwitchLanguageUtil::localizedString("convert_title"));
  // status() true is the idle look, since setConvertButtonLook() stores !busy, so negating it
  // keeps the button's present state while its title is redone.
  setConvertButtonLook(!convertButton->status());
  // A status text is shown again in the new language; a percentage stays as it is.
  if (!progressLabel->isHidden() && !progressLabel->text().endsWith(QLatin1Char('%'))) showStatus();
}

void ConvertingCellView::setupInfoStacks() {
  // Returns without touching the row when it has no job, or when the job has no converter info,
  // keeping the placeholder cover and empty lines.
  const auto info = mediaMetaInfo ? mediaMetaInfo->converterInfo() : nullptr;
  if (!info) {
    return;
  }
  const QImage thumbnail = info->sourceMediaInfo().thumbnail;
  if (!thumbnail.isNull()) {
    // A real thumbnail is cropped to fill the cover's 128×72 frame, unlike the centred
    // placeholder.
    coverImage->setScaleAspectFill(true);
    coverImage->setImage(coverImage->fillingPixmap(thumbnail, kCoverSize));
  }
  setAttributedString(nameLabel, getColor("TextColor#1"), getFont("Font#14"), 0, OrnTextAlignment::left);
  FittedLine::show(nameLabel, mediaMetaInfo->name, false);
  // Both columns start unselectable; only refreshTargetInfo() makes the target lines selectable,
  // once they describe the written file.
  fillStack(originalStackView, true, false);
  fillStack(targetStackView, false, false);
}

void ConvertingCellView::refreshTargetInfo() {
  if (!mediaMetaInfo || !mediaMetaInfo->converterInfo()) {
    return;
  }
  fillStack(targetStackView, false, true);
}

void ConvertingCellView::fillStack(InfoLinesView* stack, bool source, bool selectable) {
  const auto info = mediaMetaInfo->converterInfo();
  // source picks which of the job's two descriptions is read; each line's meaning comes from its
  // index, and its icon's name comes from the setting.
  const MediaFileInfo media = source ? info->sourceMediaInfo() : info->targetMediaInfo();
  const QString key = QStringLiteral("videoconvert_sourceandtarget_info_array");
  QStringList icons = SettingInfo::arrayValue(key);
  // Without the setting, a single line remains, whose icon is looked up under the key itself and
  // which shows the extension alone.
  if (icons.isEmpty()) icons = QStringList{key};

  QList<InfoLinesView::Line> lines;
  for (int i = 0; i < icons.size(); ++i) {
    QString value;
    switch (i) {
      case 0:
        // Index 0 is the extension: the source's comes from its file path, and the target's from
        // the chosen format with its dot removed, ".mp4" giving "mp4".
        value = source ? QFileInfo(mediaMetaInfo->originURL.path()).suffix()
                       : mediaMetaInfo->formatSetting().suffix.remove(QLatin1Char('.'));
        break;
      case 1:
        value = lengthText(media.durationText);
        break;
      case 2:
        // The target file's size is not known at this point, so its line reads N/A.
        value = source ? Formatter::sizeText(double(media.fileSize)) : QStringLiteral("N/A");
        break;
      case 3:
        value = source ? sizeText(media.width, media.height) : targetSizeText(media.width, media.height);
        // An unknown or non-positive frame size drops the line instead of showing an empty value,
        // so a column can have one line fewer than there are icons.
        if (value.isEmpty()) continue;
        break;
      default:
        // Any icon past the fourth gets a line reading N/A.
        value = QStringLiteral("N/A");
    }
    lines.append(
        {NamedImage::named(icons[i]).pixmap(QSize(InfoLinesView::kIconSize, InfoLinesView::kIconSize)),
         value});
  }
  stack->setLines(lines, getColor("TextColor#1"), getFont("Font#12"));
  stack->setSelectable(selectable);
}

void ConvertingCellView::styleSettingButton(QPushButton* button, const QString& title) {
  button->setText(title);
  setAttributedTitle(button, getColor("TextColor#1"), getFont("Font#12"), OrnTextAlignment::left);
}

QString ConvertingCellView::shortFormatTitle(const QString& text) {
  // Texts of up to 10 characters stay as they are. "MPEG-4 Video" (12) becomes "MPEG-4 Vid..."
  // (13), so a shortened title is longer than 10.
  return text.size() < 11 ? text : text.left(10) + QStringLiteral("...");
}

void ConvertingCellView::setTargetFormat(const FormatDetail& format) {
  // The button shows the shortened name while the job receives the whole format; without a job
  // only the button and the audio state change.
  styleSettingButton(settingConvertDropdownButton, shortFormatTitle(format.displayName()));
  if (mediaMetaInfo) {
    mediaMetaInfo->updateFormatSetting(format);
  }
  // The job takes the format's sound back, whatever was chosen in the menu before.
  audioFormat_ = format;
  // A new format clears an earlier choice of the none item.
  audioDropped_ = false;
  // Only a menu already built is retitled; a menu built later reads audioFormat_ then.
  if (audioMenu_) {
    for (QAction* action : audioMenu_->actions()) {
      if (action->data().toString() != kNoAudio) action->setText(audioTrackTitle(format));
    }
  }
  showAudioChoice();
}

QString ConvertingCellView::audioChannelsText(int channels) {
  switch (channels) {
    case 1:
      return SwitchLanguageUtil::localizedString("audio_channels_mono");
    case 2:
      return SwitchLanguageUtil::localizedString("audio_channels_stereo");
    case 6:
      return SwitchLanguageUtil::localizedString("audio_channels_5_1");
    case 8:
      return SwitchLanguageUtil::localizedString("audio_channels_7_1");
    default:
      // Any other count, such as 3 or 4, is put into the localized text's placeholder.
      return SwitchLanguageUtil::localizedString("audio_channels_count").arg(channels);
  }
}

QString ConvertingCellView::audioTrackTitle(const FormatDetail& format) const {
  // An audioID that is no known codec counts as none, so the none text is shown.
  const MediaCodecID codec = MediaCodecID::fromRawValue(format.audioID).value_or(MediaCodecID::none);
  if (codec.isNone()) {
    return SwitchLanguageUtil::localizedString("none_label");
  }
  // Without a job nothing is known of the sound but the codec the format writes it in.
  const int channels =
      mediaMetaInfo ? ConverterService::outputAudioChannels(codec, mediaMetaInfo->soundTrack) : 0;
  return channels > 0 ? codec.str() + QStringLiteral(", ") + audioChannelsText(channels) : codec.str();
}

void ConvertingCellView::showAudioChoice() {
  // The none text is shown when the source has no sound, the none item was chosen, or there is no
  // format; otherwise the format's sound, such as "AAC, Stereo".
  const bool none = audioItems_ == AudioItems::none || audioDropped_ || !audioFormat_;
  styleSettingButton(settingAudioDropdownButton, none ? SwitchLanguageUtil::localizedString("none_label")
                                                      : audioTrackTitle(*audioFormat_));
}

void ConvertingCellView::setupAudioMenu() {
  // Deleting the old menu clears the guarded pointer, so audioMenu() builds a fresh one from the
  // state set below; with no menu yet this deletes null and does nothing.
  delete audioMenu_.data();
  audioDropped_ = false;
  // The dropped flag and the format start over from the job's present format setting, or no format
  // without a job.
  audioFormat_ = mediaMetaInfo ? std::optional<FormatDetail>(mediaMetaInfo->formatSetting()) : std::nullopt;
  // A menu is a widget of its own, with a window and style to match: a list of many rows makes it only
  // for the rows whose audio button is clicked.
  if (mediaMetaInfo && mediaMetaInfo->soundTrack > 0) {
    // A source with a positive soundTrack gets the track and none items and an enabled button; one
    // without sound, or a row without a job, only shows the none text.
    audioItems_ = AudioItems::trackAndNone;
    settingAudioDropdownButton->setEnabled(true);
  } else {
    audioItems_ = AudioItems::none;
  }
  showAudioChoice();
}

QMenu* ConvertingCellView::audioMenu() {
  // An existing menu is returned as it is, and before setupAudioMenu() nothing is built and null
  // comes back.
  if (audioMenu_ || audioItems_ == AudioItems::unset) return audioMenu_;
  audioMenu_ = new QMenu(this);
  // For AudioItems::none the menu stays empty and is not connected.
  if (audioItems_ == AudioItems::trackAndNone) {
    QAction* track = audioMenu_->addAction(audioTrackTitle(audioFormat_.value_or(FormatDetail())));
    track->setData(kKeepAudio);
    QAction* none = audioMenu_->addAction(SwitchLanguageUtil::localizedString("none_label"));
    none->setData(kNoAudio);
    // Connected once for each menu, since a rebuilt menu is a new object.
    connect(audioMenu_, &QMenu::triggered, this, &ConvertingCellView::clickAudioMenuAction);
  }
  return audioMenu_;
}

void ConvertingCellView::popUpAudioMenu(QWidget* sender) {
  // Nothing opens without a job with sound and a sender, and only in the trackAndNone state, so
  // audioMenu() below never returns null here.
  if (!mediaMetaInfo || mediaMetaInfo->soundTrack == 0 || !sender ||
      audioItems_ != AudioItems::trackAndNone) {
    return;
  }
  // The menu drops down from the sender's bottom-left corner, mapped to screen coordinates.
  audioMenu()->popup(sender->mapToGlobal(QPoint(0, sender->height())));
}

void ConvertingCellView::chooseAudioItem(QAction* sender) {
  if (!sender) {
    return;
  }
  if (mediaMetaInfo) {
    // The job gets the item's data, kKeepAudio or kNoAudio, whatever language the text is in.
    mediaMetaInfo->selectAudioTrack(sender->data().toString());
  }
  audioDropped_ = sender->data().toString() == kNoAudio;
  // The button shows the chosen item's text as it stands, in full.
  styleSettingButton(settingAudioDropdownButton, sender->text());
}

void ConvertingCellView::showFormatPicker() {
  // A row's caller is its number as text: row 3 sends "3", and a row never given a number sends
  // "-1".
  emit formatPickerRequested(QString::number(row));
}

QString ConvertingCellView::percentText(double fraction) {
  // snprintf writes at most the buffer's 64 bytes, and "%.0f" rounds: 0.376 × 100 gives "38".
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", fraction * 100);
  return QString::fromLatin1(text) + QLatin1Char('%');
}

void ConvertingCellView::setProgress(double fraction) {
  // Counted on every call, the final 1.0 too, so showStatus() can tell a status request made
  // before this call from one made after.
  ++progressShown_;
  linearProgressBar->setProgress(fraction);
  linearProgressBar->setProgressValue(fraction);
  // Only exactly 1.0 ends the display; 0.999 still shows the bar, with "100%" beside it.
  if (fraction != 1.0) {
    progressLabel->show();
    settingStackView->hide();
    linearProgressBar->show();
    progressLabel->setText(percentText(fraction));
    // Why the last run failed is no longer what the row tells.
    progressLabel->setToolTip(QString());
    setAttributedString(progressLabel, getColor("TextColor#1"), getFont("Font#14"));
    return;
  }
  // At the end the bar is hidden and reset to 0 for the next run, the settings return and the
  // button can be pressed again; the label is left for showStatus() to replace.
  linearProgressBar->hide();
  settingStackView->show();
  linearProgressBar->resetIndicators();
  linearProgressBar->setProgressValue(0);
  setConvertButtonLook(false);
}

void ConvertingCellView::setConvertButtonLook(bool busy) {
  if (!convertButton) {
    return;
  }
  // setStatus(true) is the idle button and false the busy one.
  convertButton->setStatus(!busy);
  // The button may be hovered or not, or fading between the two: the title takes the colour that stays
  // readable on the background it shows or is heading to.
  const QVariantAnimation* fade = convertButton->backgroundAnimation();
  const QColor background = fade && fade->state() == QAbstractAnimation::Running
                                ? fade->endValue().value<QColor>()
                                : convertButton->backgroundColor();
  // The title's colour is the other of the two button colours: on the hover background it takes
  // the normal colour, and on any other background the hover colour.
  const bool onHoverColour = background == getColor("KTButtonHoverColor");
  setAttributedTitle(convertButton, getColor(onHoverColour ? "KTButtonNormalColor" : "KTButtonHoverColor"),
                     getFont("Font#14"), OrnTextAlignment::center);
}

void ConvertingCellView::showStatus() {
  // The row may be gone before the queued block runs; the guarded pointer turns that case into
  // doing nothing.
  QPointer<ConvertingCellView> self(this);
  // asked holds how many progress looks had been shown when the status was requested, for
  // comparison once the block runs.
  Dispatch::main().async([self, asked = progressShown_] {
    if (!self || !self->mediaMetaInfo) return;
    const ConverterMetaInfo& job = *self->mediaMetaInfo;
    const ConverterStatus status = job.convertStatus();
    // Asked for while the job waited (convert all marks every job waiting, then starts the first): the run
    // the row has shown since is the newer news.
    if (status == ConverterStatus::converting && self->progressShown_ != asked) return;
    // A stopped run's percentage would read as progress that is still to come; a run the user stopped is
    // said to be cancelled instead.
    if (status == ConverterStatus::prepare && job.cancelled()) {
      self->progressLabel->show();
      self->progressLabel->setText(SwitchLanguageUtil::localizedString("convert_cancelled_label"));
      self->progressLabel->setToolTip(QString());
      setAttributedString(self->progressLabel, getColor("TextColor#2"), getFont("Font#12"));
      return;
    }
    // A run back in prepare that still shows a percentage loses it: the label is cleared, its
    // tooltip emptied and the label hidden.
    if (status == ConverterStatus::prepare && self->progressLabel->text().endsWith(QLatin1Char('%'))) {
      self->progressLabel->clear();
      self->progressLabel->setToolTip(QString());
      self->progressLabel->hide();
      return;
    }
    // For every remaining case the label is shown, in TextColor#2 unless a case below picks
    // another colour.
    self->progressLabel->show();
    QColor color = getColor("TextColor#2");
    QString why;
    switch (status) {
      case ConverterStatus::converted:
        // The target side now tells the file that was written, not what the source promised.
        self->refreshTargetInfo();
        // The job's record waits: databaseHeld gets the pending wording, any other wait the
        // not-saved wording with a later-retry tooltip.
        if (job.recordWait() != ConverterMetaInfo::RecordWait::none) {
          // Saved, its record waiting: said in the user's words, the tooltip too.
          const bool held = job.recordWait() == ConverterMetaInfo::RecordWait::databaseHeld;
          self->progressLabel->setText(
              SwitchLanguageUtil::localizedString(held ? "record_pending_label" : "record_not_saved_label"));
          color = getColor("TextColor#4");
          why = SwitchLanguageUtil::localizedString(held ? "record_pending_tooltip" : "record_later_tooltip");
        } else if (job.recordNotSaved()) {
          self->progressLabel->setText(SwitchLanguageUtil::localizedString("record_not_saved_label"));
          color = getColor("TextColor#4");
          why = job.statusNote();
        } else {
          self->progressLabel->setText(SwitchLanguageUtil::localizedString("convert_success_label"));
        }
        break;
      case ConverterStatus::fail: {
        color = getColor("TextColor#4");
        // A process ended by a signal is read as cut off, carrying the note; otherwise the note is
        // read as the tool's output line to find the cause.
        const ToolFailure failure = job.stoppedBySignal() > 0 ? ToolFailure::cutOff(job.statusNote())
                                                              : ToolFailure::fromLine(job.statusNote());
        // The row has room for a word or two: the cause there when it has a short name, its sentence first
        // in the tooltip, then ffmpeg's own line (with a signal's number).
        self->progressLabel->setText(failure.word().text());
        why = failure.shownLine();
        if (failure.cause() != ToolFailure::Cause::unknown) {
          const QString sentence = failure.sentence(ToolFailure::Road::conversion).text();
          why = why.isEmpty() ? sentence : sentence + QLatin1Char('\n') + why;
        }
        break;
      }
      // A waiting job says so, in the default colour and without a tooltip.
      case ConverterStatus::wating:
        self->progressLabel->setText(SwitchLanguageUtil::localizedString("convert_waiting_label"));
        break;
      // prepare without a percentage and converting reach here with the label shown and its text
      // kept as it is.
      case ConverterStatus::prepare:
      case ConverterStatus::converting:
        break;
    }
    // ffmpeg's and the database's words are outside text: never read as markup.
    self->progressLabel->setToolTip(why.isEmpty() ? QString() : Qt::convertFromPlainText(why));
    setAttributedString(self->progressLabel, color, getFont("Font#12"));
  });
}

void ConvertingCellView::removeWithAnimation(const std::function<void()>& completion) {
  // The row's whole removal, including its timing, is left to RemovalAnimation; completion is
  // passed on unchanged.
  RemovalAnimation::run(this, completion);
}
