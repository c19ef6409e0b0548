#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "OrnUITools/NibAwaking.h"
#include "Services/Format/FormatDetail.h"

class AspectFillImageView;
class ConverterMetaInfo;
class ConvertingViewController;
class HoverButton;
class InfoLinesView;
class KTButton;
class LinearProgressBar;
class QAction;
class QLabel;
class QPushButton;

// The row of one conversion job: the source's cover, name and details, the target's details, the audio
// and format settings, the convert and delete buttons, and while the job runs a progress bar with a
// percentage or the outcome. The list hands it a job; the converting screen applies formats to it and
// removes it; the job's runner reports progress and status to it. Main thread only, but for showStatus(),
// which may be called from any thread.
class ConvertingCellView : public QWidget, public NibAwaking {
  Q_OBJECT

 public:
  static constexpr int kHeight = 150;
  static constexpr QSize kCoverSize{128, 72};

  explicit ConvertingCellView(QWidget* parent = nullptr);

  QPointer<QWidget> bgView;
  QPointer<QWidget> coverOutView;
  QPointer<AspectFillImageView> coverImage;
  QPointer<QLabel> nameLabel;
  QPointer<QWidget> originalInfoOutView;
  QPointer<QLabel> originalLabel;
  QPointer<InfoLinesView> originalStackView;
  QPointer<QLabel> arrowImage;
  QPointer<QWidget> targetInfoOutView;
  QPointer<QLabel> targetLabel;
  QPointer<InfoLinesView> targetStackView;
  QPointer<KTButton> convertButton;
  QPointer<QWidget> settingStackView;
  QPointer<QLabel> settingAudioLabel;
  QPointer<QWidget> settingAudioButtonView;
  QPointer<QPushButton> settingAudioDropdownButton;
  QPointer<QWidget> settingSubtitleOuterView;
  QPointer<QLabel> settingSubtitleLabel;
  QPointer<QWidget> settingSubtitleButtonView;
  QPointer<QPushButton> settingSubtitleDropdownButton;
  QPointer<QLabel> settingConvertLabel;
  QPointer<QWidget> settingConvertButtonView;
  QPointer<QPushButton> settingConvertDropdownButton;
  QPointer<HoverButton> closeButton;
  QPointer<LinearProgressBar> linearProgressBar;
  QPointer<QLabel> progressLabel;

  std::shared_ptr<ConverterMetaInfo> mediaMetaInfo;
  QPointer<ConvertingViewController> controller;  // unused: the list wires the buttons to its screen
  qint64 row = -1;

  // The initial look; every run restores it.
  void awakeFromNib() override;

  // The row's texts in the language now chosen; what the row shows of its job stays.
  void retranslate();
  // Cover, name and the detail lines of both sides, for a row with a job that Fetchora knows.
  virtual void setupInfoStacks();
  // The target's detail lines alone.
  virtual void refreshTargetInfo();
  // The audio menu: the sound the output will have ("AAC, Mono") and the none item for a file with sound,
  // nothing otherwise. The menu itself is made when first asked for (audioMenu()); the button shows its
  // title from now on.
  virtual void setupAudioMenu();
  // Fraction done; exactly 1.0 ends the run's display.
  virtual void setProgress(double fraction);
  // The job's outcome or waiting state, on the main queue.
  virtual void showStatus();
  virtual void chooseAudioItem(QAction* sender);
  // The actions of the audio button, of the audio menu's items, of the format button and of the subtitle
  // setting (kept hidden, and it does nothing).
  void audioSettingDropdownButtonAction(QWidget* sender);
  void clickAudioMenuAction(QAction* sender);
  void setTargetFormatAction();
  void clickSubtitleMenuAction();
  virtual void popUpAudioMenu(QWidget* sender);
  // Asks for the format picker with this row as its caller.
  virtual void showFormatPicker();
  // Slides the row out to the right while it fades, then runs completion.
  virtual void removeWithAnimation(const std::function<void()>& completion);
  // The convert button while its job starts, waits or stops (busy) and once it may be pressed again:
  // status false or true, the title always in the colour opposite to the background shown now.
  void setConvertButtonLook(bool busy);
  // Shows the format on the format button and gives it to the job.
  void setTargetFormat(const FormatDetail& format);

  // The audio menu of the last setupAudioMenu(), made now if this is the first time it is wanted; null
  // before setupAudioMenu().
  QMenu* audioMenu();

  // The sound a conversion to format writes from this row's source: its codec and the channels the output
  // gets ("AAC, Stereo", "MP3, Mono"); the codec alone for a row without a job, the none text when the
  // format writes no sound.
  QString audioTrackTitle(const FormatDetail& format) const;
  // "Mono", "Stereo", "5.1", "7.1" or "3 channels", in the language now chosen.
  static QString audioChannelsText(int channels);

  // The format button's text: texts of 11 characters or more become their first 10 and "...".
  static QString shortFormatTitle(const QString& text);
  // "12%" for 0.125: the fraction in percent, rounded as C's "%.0f" rounds.
  static QString percentText(double fraction);

 signals:
  // The picker is opened for caller ("all" or a row number) by whoever listens.
  void formatPickerRequested(const QString& caller);

 private:
  void fillStack(InfoLinesView* stack, bool source, bool selectable);
  void styleSettingButton(QPushButton* button, const QString& title);

  // The audio button's title for what the row holds now: the none text, or the sound of the format shown.
  void showAudioChoice();

  // What setupAudioMenu() decided the menu holds; the menu is made from it on first use.
  enum class AudioItems { unset, none, trackAndNone };

  QPointer<QMenu> audioMenu_;
  AudioItems audioItems_ = AudioItems::unset;
  // The format whose sound the audio button and menu tell, and whether the none item was chosen since.
  std::optional<FormatDetail> audioFormat_;
  bool audioDropped_ = false;
  bool hoverInstalled_ = false;
  // Counts the run's looks shown (setProgress): a status asked for before the latest of them is stale.
  quint64 progressShown_ = 0;
};
