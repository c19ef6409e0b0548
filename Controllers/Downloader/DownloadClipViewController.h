#pragma once

#include <QLabel>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "Components/AspectFillImageView.h"
#include "Components/KTButton.h"
#include "Components/PopupMenuDelegate.h"
#include "Controllers/Downloader/DownloadClipDD.h"
#include "Controllers/SuperViewController.h"

class DownloaderInfo;
class PopupMenu;
class QVBoxLayout;

// The single-video option sheet: the user picks video or audio, the container, one stream of the table,
// the page's subtitles of one language and the folder, and the choice is written into the task before
// dismissAction(true) tells the downloading tab. Cancel calls dismissAction(false) and writes nothing. The
// tab keeps one controller for every sheet: each showing sets it up from downloaderInfo, each hiding resets
// it. Main thread only.
class DownloadClipViewController : public SuperViewController, public PopupMenuDelegate {
  Q_OBJECT

 public:
  explicit DownloadClipViewController(QWidget* parent = nullptr);
  ~DownloadClipViewController() override;

  static constexpr int kWidth = 600;
  static constexpr int kHeight = 510;

  AspectFillImageView* coverImageView() const { return coverImageView_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* durationLabel() const { return durationLabel_; }
  // Says that the link held several videos and that the first is the one offered; hidden otherwise.
  QLabel* pageVideosLabel() const { return pageVideosLabel_; }
  QLabel* typeLabel() const { return typeLabel_; }
  QWidget* typeButtonView() const { return typeButtonView_; }
  QPushButton* typeButton() const { return typeButton_; }
  QLabel* formatLabel() const { return formatLabel_; }
  QWidget* formatButtonView() const { return formatButtonView_; }
  QPushButton* formatButton() const { return formatButton_; }
  QScrollArea* scrollView() const { return scrollView_; }
  QWidget* tableView() const { return tableView_; }
  QWidget* subtitleView() const { return subtitleView_; }
  QLabel* selectSubtitleLabel() const { return selectSubtitleLabel_; }
  QWidget* subtitleButtonView() const { return subtitleButtonView_; }
  QPushButton* subtitleCheckButton() const { return subtitleCheckButton_; }
  QLabel* subtitleLabel() const { return subtitleLabel_; }
  QLabel* languageLabel() const { return languageLabel_; }
  QWidget* languageButtonView() const { return languageButtonView_; }
  QPushButton* languagePopupButton() const { return languagePopupButton_; }
  QWidget* destinaitonView() const { return destinaitonView_; }
  QPushButton* destinationPopupButton() const { return destinationPopupButton_; }
  QPushButton* destinationOpenButton() const { return destinationOpenButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  KTButton* downloadButton() const { return downloadButton_; }

  // The audio stream a download adds to the video stream chosen in task: the one of the greatest bit rate
  // (the first of equals), when the task lists one and the chosen stream may lack sound of its own: on the
  // sites whose links hold "youtube" or "facebook" always, on any other when the page does not say that the
  // stream has sound. None otherwise.
  static std::optional<DownloaderVideoFormat> addedAudio(const DownloaderInfo& task,
                                                         const DownloaderVideoFormat& chosen);
  // The format codes Download writes for stream of task: its id, and ",<audio id>" when a video stream gets
  // an audio stream added (addedAudio()).
  static QString formatCodesOf(const DownloaderInfo& task, const DownloaderVideoFormat& stream, bool video);
  // The format codes of every download this sheet offers for task: each video stream's, each audio stream's.
  static QStringList offeredChoices(const DownloaderInfo& task);

  // Written by the downloading tab before each showing.
  std::shared_ptr<DownloaderInfo> downloaderInfo;
  std::function<void(bool download)> dismissAction;
  // Told the format codes of the download chosen each time a row of the stream table is chosen.
  std::function<void(const QString& formatCodes)> choiceAction;

  // The popup last opened from the type, container and language buttons; cleared when a row of it is chosen.
  QPointer<PopupMenu> typeMenu;
  QPointer<PopupMenu> formatMenu;
  QPointer<PopupMenu> subtitleMenu;
  std::optional<QUrl> destinationPath;
  DownloadClipDD* clipDD() const { return clipDD_; }
  QStringList tabArray;
  QStringList videoFormat{QStringLiteral("MP4"), QStringLiteral("MKV")};
  const QStringList audioFormat{QStringLiteral("MP3"), QStringLiteral("M4A")};
  QMap<QString, QString> subtitlesArray;  // the task's subtitle code → its display name
  QStringList subtitles;                  // the display names, sorted
  bool isSelectSubtitle = false;
  bool isVideo = true;
  QString selectedFormat;
  QString selectedSubtitle;

  virtual void setupData();
  virtual void setupLanguage();
  virtual void setupAppearance();
  virtual void setupSubtitles();
  virtual void setupTable();
  // A row of the stream table was clicked: it becomes the chosen one.
  virtual void rowSelectAction(qint64 row);
  virtual void subtitleCheckAction();
  virtual void typeButtonAction();
  virtual void formatButtonAction();
  virtual void languageButtonAction();
  // Opens the folder chooser, window-modal on the sheet; the chosen folder is handled by
  // destinationChosen().
  virtual void destinationButtonAction();
  virtual void destinationOpenButtonAction();
  virtual void downloadButtonAction();
  virtual void cancelButtonAction();

  // The chooser's answer: the task's work folder moves into the folder, and the button shows it. A folder
  // that cannot take the work folder (the work folder itself or one inside it, one that already holds a
  // folder of that name, one that cannot be written to or is gone) is refused: the button goes on showing
  // the folder the download goes to, and an alert says why (logged too).
  void destinationChosen(const QString& folder);

  void popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* popupMenu) override;
  void languageDidChange() override;

 protected:
  void viewWillAppear() override;
  void viewWillDisappear() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildViews();
  void setDestinationTitle();
  void setCheckImage();
  // The chosen folder, or the download folder before any choice.
  QUrl destinationFolder() const;

  QPointer<AspectFillImageView> coverImageView_;
  QPointer<QLabel> titleLabel_;
  QPointer<QLabel> durationLabel_;
  QPointer<QLabel> pageVideosLabel_;
  QPointer<QLabel> typeLabel_;
  QPointer<QWidget> typeButtonView_;
  QPointer<QPushButton> typeButton_;
  QPointer<QLabel> formatLabel_;
  QPointer<QWidget> formatButtonView_;
  QPointer<QPushButton> formatButton_;
  QPointer<QScrollArea> scrollView_;
  QPointer<QWidget> tableView_;
  QVBoxLayout* tableLayout_ = nullptr;
  QPointer<QWidget> subtitleView_;
  QPointer<QLabel> selectSubtitleLabel_;
  QPointer<QWidget> subtitleButtonView_;
  QPointer<QPushButton> subtitleCheckButton_;
  QPointer<QLabel> subtitleLabel_;
  QPointer<QLabel> languageLabel_;
  QPointer<QWidget> languageButtonView_;
  QPointer<QPushButton> languagePopupButton_;
  QPointer<QWidget> destinaitonView_;
  QPointer<QPushButton> destinationPopupButton_;
  QPointer<QPushButton> destinationOpenButton_;
  QPointer<QPushButton> cancelButton_;
  QPointer<KTButton> downloadButton_;
  QPointer<DownloadClipDD> clipDD_;
};
