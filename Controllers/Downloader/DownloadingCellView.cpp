#include "Controllers/Downloader/DownloadingCellView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Components/AspectFillImageView.h"
#include "Components/FittedLine.h"
#include "Components/KTButton.h"
#include "Components/LinearProgressBar.h"
#include "Components/ViewHelpers.h"
#include "Controllers/Downloader/QualityText.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/NamedImage.h"
#include "OrnUITools/OrnUITool.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/HTMLEntities.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace {

constexpr int kTitleLimit = 50;
constexpr int kDescriptionLimit = 60;
constexpr QSize kCoverSize(160, 90);

// The pause button takes the width its title needs ("Wait for resuming" is longer than "Pause", and a
// language may make any title longer), never less than the row's usual 100 points, so that no title is
// ever cut. KTButton draws its title 4 points in from either side.
class PauseButton final : public KTButton {
 public:
  using KTButton::KTButton;

  QSize sizeHint() const override {
    constexpr int kInsets = 2 * 4 + 2 * 8;
    return {std::max(kWidth, fontMetrics().horizontalAdvance(text()) + kInsets), kHeight};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  static constexpr int kWidth = 100;
  static constexpr int kHeight = 30;
};

bool isInLine(DownloaderTaskState state) {
  return state == DownloaderTaskState::waiting || state == DownloaderTaskState::resuming;
}

}  // namespace

DownloadingCellView::DownloadingCellView(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kRowHeight);
  setAttribute(Qt::WA_StyledBackground, false);

  // The row's frame is placed by hand, not by a layout of the row's own: a layout there would pass every
  // change of the row's texts (a download's progress changes them several times a second) on to the list,
  // which would lay out all its rows again each time. The row's height is fixed and its width is the
  // list's, so nothing the list does depends on those texts.
  bgView_ = new QWidget(this);
  bgView_->setObjectName("bgView");

  auto* row = new QHBoxLayout(bgView_);
  row->setContentsMargins(10, 10, 14, 10);
  row->setSpacing(14);

  coverImage_ = new AspectFillImageView(bgView_);
  coverImage_->setFixedSize(kCoverSize);
  row->addWidget(coverImage_, 0, Qt::AlignVCenter);
  webIconView_ = new QLabel(coverImage_);
  webIconView_->setGeometry(4, kCoverSize.height() - 20, 16, 16);
  webIconView_->setScaledContents(false);
  webIconView_->setAlignment(Qt::AlignCenter);

  auto* middle = new QVBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(4);
  titleLabel_ = makePlainLabel(bgView_);
  titleLabel_->setObjectName("titleLabel");
  metaInfoView_ = new QWidget(bgView_);
  metaInfoView_->setFixedHeight(20);
  descLabel_ = makePlainLabel(bgView_);
  descLabel_->setObjectName("descLabel");
  auto* progressRow = new QHBoxLayout;
  progressRow->setSpacing(10);
  progressIndicator_ = new LinearProgressBar(bgView_);
  progressIndicator_->setFixedHeight(6);
  progressLabel_ = makePlainLabel(bgView_);
  progressLabel_->setObjectName("progressLabel");
  progressLabel_->setFixedWidth(44);
  progressRow->addWidget(progressIndicator_, 1, Qt::AlignVCenter);
  progressRow->addWidget(progressLabel_, 0, Qt::AlignVCenter);
  middle->addWidget(titleLabel_);
  middle->addWidget(metaInfoView_);
  middle->addWidget(descLabel_);
  middle->addLayout(progressRow);
  row->addLayout(middle, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  pauseButton_ = new PauseButton(bgView_);
  pauseButton_->setObjectName("pauseButton");
  pauseButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  deleteButton_ = new HoverButton(bgView_);
  deleteButton_->setObjectName("deleteButton");
  deleteButton_->setFixedSize(24, 24);
  deleteButton_->setFlat(true);
  deleteButton_->setIconSize(QSize(20, 20));
  deleteButton_->setCursor(Qt::PointingHandCursor);
  buttons->addWidget(pauseButton_, 0, Qt::AlignVCenter);
  buttons->addWidget(deleteButton_, 0, Qt::AlignVCenter);
  row->addLayout(buttons);

  connect(pauseButton_, &QPushButton::clicked, this, [this] { emit pauseClicked(this); });
  connect(deleteButton_, &QPushButton::clicked, this, [this] { emit deleteClicked(this); });
}

QSize DownloadingCellView::sizeHint() const {
  return QSize(bgView_->sizeHint().width(), kRowHeight);
}

QSize DownloadingCellView::minimumSizeHint() const {
  return QSize(bgView_->minimumSizeHint().width(), kRowHeight);
}

void DownloadingCellView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  bgView_->setGeometry(0, kFrameMargin, width(), height() - 2 * kFrameMargin);
}

DownloadingCellView::Cut DownloadingCellView::cut(const QString& text, int limit) {
  const QString line = OrnUITool::singleLineText(text);
  if (line.size() <= limit) return {line, {}};
  int at = limit;
  // Keep a surrogate pair together: stop before its high half rather than between the halves.
  if (at > 0 && line.at(at - 1).isHighSurrogate()) --at;
  return {line.left(at), QStringLiteral(" ...")};
}

QString DownloadingCellView::truncated(const QString& text, int limit) {
  const Cut shown = cut(text, limit);
  return OrnUITool::isolatedText(shown.line) + shown.suffix;
}

void DownloadingCellView::showTitle(const char* color) {
  OrnUITool::setTextAttribute(titleLabel_, titleLabel_->text(), color, "Font#14");
  FittedLine::show(titleLabel_, title_.line, true, title_.suffix);
}

void DownloadingCellView::awakeFromNib() {
  OrnUITool::setBackground(bgView_, QColor::fromRgbF(1, 1, 1, 0.1), 5);
  descLabel_->setText(QString());
  progressIndicator_->setBackgroundProgressBarColor(getColor("ProgressTrackColor"));
  progressIndicator_->setProgressBarColor(getColor("ProgressColor#1"));
  progressIndicator_->setSecondProgressBarColor(getColor("ProgressColor#2"));
  progressIndicator_->awakeFromNib();
  OrnUITool::setTextAttribute(progressLabel_, QStringLiteral("0%"), "TextColor#1", "Font#12");
  OrnUITool::setBackground(coverImage_, UIKey("BackgroundColor#1"), 5);
  coverImage_->awakeFromNib();
  pauseButton_->setText(SwitchLanguageUtil::localizedString("downloaded_pause_title"));
  pauseButton_->setup(5);
  pauseTitle_ = LocalizedText::localized(QStringLiteral("downloaded_pause_title"));
  description_ = {};
  deleteButton_->setIcon(NamedImage::named(QStringLiteral("delete_button_image")));
  deleteButton_->addHoverGestureRecognizer([this](bool hover) { setDeleteButtonHover(hover); });
  removeAllSubviews(metaInfoView_);
}

void DownloadingCellView::setDeleteButtonHover(bool hover) {
  deleteButton_->setIcon(NamedImage::named(hover ? QStringLiteral("delete_button_hover_image")
                                                 : QStringLiteral("delete_button_image")));
}

void DownloadingCellView::configure(const std::shared_ptr<DownloaderInfo>& task) {
  if (!task) return;
  coverImage_->setImage(coverImage_->fillingPixmap(task->coverImage, kCoverSize));
  titleLabel_->setWordWrap(false);
  if (task->siteIcon.isNull()) {
    webIconView_->clear();
  } else {
    webIconView_->setPixmap(QPixmap::fromImage(task->siteIcon)
                                .scaled(webIconView_->size() * devicePixelRatioF(), Qt::KeepAspectRatio,
                                        Qt::SmoothTransformation));
  }

  // Outside text: on one line, and isolated, so that a direction override in it reaches nothing beyond it.
  const QString title = HTMLEntities::decode(task->title);
  titleLabel_->setToolTip(Qt::convertFromPlainText(OrnUITool::isolatedText(title)));
  const QString description = HTMLEntities::decode(task->mediaDescription);
  title_ = cut(title, kTitleLimit);

  progressIndicator_->setIsFirst(true);
  progressIndicator_->resetIndicators();

  showTitle("TextColor#2");
  description_ = {};  // the page's own words, not ours
  OrnUITool::setTextAttribute(descLabel_, descLabel_->text(), "TextColor#3", "Font#12");
  const Cut shownDescription = cut(description, kDescriptionLimit);
  FittedLine::show(descLabel_, shownDescription.line, true, shownDescription.suffix);
  OrnUITool::setTextAttribute(progressLabel_, QStringLiteral("0%"), "TextColor#3", "Font#12");

  // The row says what its task does from the start, before any byte comes: a download in line, one that
  // sets out, one paused. Each can be held or resumed before it ever reports: its button is there from the
  // start. One in line has its choices made: the row shows them now rather than when it starts.
  const DownloaderTaskState state = task->state.load();
  const bool started = state == DownloaderTaskState::running;
  const bool paused = state == DownloaderTaskState::suspended;
  if (isInLine(state)) showWaitingInLine();
  if (started) describe(QStringLiteral("connecting_label"));
  if (paused) {
    describe(QStringLiteral("paused_label"));
    setPauseTitle(QStringLiteral("downloaded_start_title"));
  }
  if (isInLine(state)) setupMetaInfo();
  pauseButton_->setHidden(!isInLine(state) && !started && !paused);
  pauseButton_->setStatus(true);
  pauseButton_->updateBackground(false);
}

void DownloadingCellView::showWaitingInLine() {
  describe(QStringLiteral("Waiting In Line"));
}

void DownloadingCellView::describe(const LocalizedText& text, const char* color) {
  descriptionColor_ = color;
  tooltipIsDescription_ = false;
  tooltip_ = LocalizedText();
  description_ = text;
  OrnUITool::setTextAttribute(descLabel_, descLabel_->text(), UIKey(descriptionColor_.constData()),
                              "Font#12");
  FittedLine::show(descLabel_, description_.text(), false);
}

void DownloadingCellView::describe(const QString& key, const QString& trailing, const char* color) {
  if (trailing.isEmpty()) {
    describe(LocalizedText::localized(key), color);
    return;
  }
  describe(LocalizedText::asWritten(QStringLiteral("%1%2"),
                                    {LocalizedText::localized(key), LocalizedText::asWritten(trailing)}),
           color);
}

void DownloadingCellView::setPauseTitle(const QString& key) {
  pauseTitle_ = LocalizedText::localized(key);
  showPauseTitle();
}

void DownloadingCellView::showPauseTitle() {
  // The pointer may rest on the button: its title takes the colour that stands out from the background it
  // shows now.
  OrnUITool::setTitleAttribute(pauseButton_, pauseTitle_.text(),
                               pauseButton_->isHover() ? "KTButtonNormalColor" : "KTButtonHoverColor",
                               "Font#14", OrnTextAlignment::center);
}

void DownloadingCellView::languageDidChange() {
  // Every writer of the description and the button goes through describe() and the title setters, so what
  // they hold is what is shown.
  if (!description_.isEmpty()) {
    const bool tooltip = tooltipIsDescription_;
    const LocalizedText ours = tooltip_;
    describe(description_, descriptionColor_.constData());
    tooltipIsDescription_ = tooltip;
    tooltip_ = ours;
    if (tooltip) descLabel_->setToolTip(Qt::convertFromPlainText(description_.text()));
    if (!ours.isEmpty()) descLabel_->setToolTip(Qt::convertFromPlainText(ours.text()));
  }
  if (!pauseTitle_.isEmpty()) showPauseTitle();
  // The tags hold a word of ours where a quality is unknown.
  bool tagged = false;
  for (QObject* child : metaInfoView_->children()) tagged = tagged || child->isWidgetType();
  if (tagged) rebuildMetaInfo();
}

void DownloadingCellView::rebuildMetaInfo() {
  removeAllSubviews(metaInfoView_);
  setupMetaInfo();
}

void DownloadingCellView::refreshReusedCell() {
  // A row that holds words has nothing left to pause.
  pauseButton_->setHidden(holdsWords());
  showTitle("TextColor#1");
}

QString DownloadingCellView::percentText(double fraction) {
  const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  return QString::number(static_cast<int>(std::floor(clamped * 100.0 + 1e-9))) + QLatin1Char('%');
}

void DownloadingCellView::showDownloadProgress(double fraction) {
  const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  progressIndicator_->setProgress(clamped);
  progressIndicator_->setProgressValue(clamped);
  progressLabel_->setText(percentText(clamped));
}

void DownloadingCellView::showUnknownShare() {
  // As the lists write a duration nobody knows.
  progressLabel_->setText(QStringLiteral("--%"));
}

void DownloadingCellView::showFailure(const LocalizedText& message, const QString& detail) {
  failed_ = true;
  progressIndicator_->resetIndicators();
  progressIndicator_->setProgressValue(0);
  OrnUITool::setTextAttribute(progressLabel_, QString(), "TextColor#3", "Font#12");
  // A message of ours follows the language; what it quotes from outside (a path, the tool's words) is kept
  // on one line.
  describe(message, "TextColor#4");
  tooltipIsDescription_ = detail.isEmpty();
  descLabel_->setToolTip(Qt::convertFromPlainText(detail.isEmpty() ? OrnUITool::singleLineText(message.text())
                                                                   : OrnUITool::multiLineText(detail)));
  pauseButton_->setStatus(false);
  pauseButton_->setHidden(true);
}

void DownloadingCellView::showRecordNotSaved(const QString& why) {
  notRecorded_ = true;
  describe(QStringLiteral("record_not_saved_label"), {}, "TextColor#4");
  descLabel_->setToolTip(Qt::convertFromPlainText(OrnUITool::multiLineText(why)));
}

void DownloadingCellView::showRecordWaiting(bool databaseHeld) {
  notRecorded_ = true;
  describe(databaseHeld ? QStringLiteral("record_pending_label") : QStringLiteral("record_not_saved_label"),
           {}, "TextColor#4");
  tooltip_ = LocalizedText::localized(databaseHeld ? QStringLiteral("record_pending_tooltip")
                                                   : QStringLiteral("record_later_tooltip"));
  descLabel_->setToolTip(Qt::convertFromPlainText(tooltip_.text()));
}

void DownloadingCellView::showSubtitleNotFetched() {
  subtitleMissing_ = true;
  describe(QStringLiteral("subtitle_not_fetched_label"), {}, "TextColor#4");
  tooltipIsDescription_ = true;
  descLabel_->setToolTip(Qt::convertFromPlainText(description_.text()));
  // The task names no subtitle any more, as its record does not: built again, the tags leave "CC" out.
  rebuildMetaInfo();
}

void DownloadingCellView::setupMetaInfo() {
  if (!info || !metaInfoView_) return;
  for (QObject* child : metaInfoView_->children()) {
    if (child->isWidgetType()) return;
  }
  QStringList tags{Formatter::knownDurationText(info->duration.load())};
  // A quality nobody gave is kept in the task as written ("Unknown", "0kbps") and shown as unknown.
  if (!info->videoQualityText.isEmpty()) tags.append(QualityText::shown(info->videoQualityText));
  if (!info->audioQualityText.isEmpty()) tags.append(QualityText::shown(info->audioQualityText));
  tags.append(info->targetExtension);
  if (!info->subtitleFormat.isEmpty() && !info->subtitleLanguage.isEmpty()) tags.append(QStringLiteral("CC"));

  removeAllSubviews(metaInfoView_);
  for (int i = 0; i < tags.size(); ++i) addMetaTag(i, tags.at(i));
}

void DownloadingCellView::addMetaTag(int index, const QString& text) {
  auto* box = new QWidget(metaInfoView_);
  box->setGeometry(80 * index, 0, 70, 20);
  OrnUITool::setBackground(box, UIKey("BackgroundColor#1"), 3);
  auto* label = makePlainLabel(box);
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(label, 0, Qt::AlignCenter);
  OrnUITool::setTextAttribute(label, text, "TextColor#3", "Font#12", OrnTextAlignment::center);
  box->show();
}
