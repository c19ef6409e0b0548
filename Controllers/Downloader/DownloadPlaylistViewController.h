#pragma once

#include <QLabel>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "App/PopupMenuDelegate.h"
#include "Components/KTButton.h"
#include "Controllers/Downloader/DownloadPlaylistDD.h"
#include "Controllers/SuperViewController.h"

class DownloaderInfo;
class PopupMenu;

// The playlist option sheet: the user checks the items to fetch, picks video or audio, a container, one
// quality for the whole list and the folder. Download is enabled only while something is checked. On
// download every checked task whose codes name streams of the chosen mode is written (stream count, quality
// texts, container, expected size), every other task is marked canceled, and dismissAction gets the written
// tasks' ids in ascending order. Checked tasks without such streams are named in one alert first; when no
// checked task can be fetched, the sheet stays open as it was. Cancel marks every task canceled and answers
// (false, {}). The sheet starts nothing and never ends itself. The tab keeps one controller for every
// playlist: each showing reads downloaderInfos, each hiding resets the per-playlist state. Main thread only.
class DownloadPlaylistViewController : public SuperViewController, public PopupMenuDelegate {
  Q_OBJECT

 public:
  explicit DownloadPlaylistViewController(QWidget* parent = nullptr);
  ~DownloadPlaylistViewController() override;

  static constexpr int kWidth = 600;
  static constexpr int kHeight = 492;

  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* typeLabel() const { return typeLabel_; }
  QWidget* typeButtonView() const { return typeButtonView_; }
  QPushButton* typeButton() const { return typeButton_; }
  QLabel* formatLabel() const { return formatLabel_; }
  QWidget* formatButtonView() const { return formatButtonView_; }
  QPushButton* formatButton() const { return formatButton_; }
  QLabel* qualityLabel() const { return qualityLabel_; }
  QWidget* qualityButtonView() const { return qualityButtonView_; }
  QPushButton* qualityButton() const { return qualityButton_; }
  QLabel* selectAllImage() const { return selectAllImage_; }
  QLabel* selectAllLabel() const { return selectAllLabel_; }
  QListView* tableView() const { return tableView_; }
  QLabel* selectedLabel() const { return selectedLabel_; }
  QLabel* totalLabel() const { return totalLabel_; }
  QWidget* destinationView() const { return destinationView_; }
  QPushButton* destinationPopupButton() const { return destinationPopupButton_; }
  QPushButton* destinaitonOpenFolderButton() const { return destinaitonOpenFolderButton_; }
  QPushButton* cancelButton() const { return cancelButton_; }
  KTButton* downloadButton() const { return downloadButton_; }

  // None until the first reloadRows(); then kept.
  DownloadPlaylistDD* dataDD() const { return dataDD_; }

  // Written by the downloading tab before each showing.
  QList<std::shared_ptr<DownloaderInfo>> downloaderInfos;
  QString playlistTitle;
  std::function<void(bool download, const QList<qint64>& taskIDs)> dismissAction;

  const QStringList downloadType{QStringLiteral("Video"), QStringLiteral("Audio")};
  const QStringList videoFormat{QStringLiteral("MP4"), QStringLiteral("MKV")};
  const QStringList audioFormat{QStringLiteral("MP3"), QStringLiteral("M4A")};
  QStringList qualitiesSet;
  // The popup last opened from the type, container and quality buttons; cleared when a row of it is chosen.
  QPointer<PopupMenu> typeMenu;
  QPointer<PopupMenu> formatMenu;
  QPointer<PopupMenu> qualityMenu;
  bool isVideo = true;
  bool isSelectAll = false;
  QUrl destinationPath;
  QString selectedFormat = QStringLiteral("mp4");
  QString selectedQuality = QStringLiteral("Best");
  QSet<qint64> selectedFinders;  // the ids of the rows checked in this sheet

  virtual void setupLanguage();
  virtual void setupAppearance();
  // Recomputes the quality choices and every row for the current mode and quality, then the counts.
  virtual void reloadRows();
  virtual void selectRowAction(qint64 row);
  virtual void sizeChangedAction(qint64 bytes);
  virtual void selectAllAction();
  virtual void typeButtonAction();
  virtual void formatButtonAction();
  virtual void qualityButtonAction();
  // Opens the folder chooser, window-modal on the sheet; the answer goes to destinationChosen().
  virtual void destinaitonSelectAction();
  virtual void destinationOpenAction();
  virtual void downloadAction();
  virtual void cancelAction();

  // The chooser's answer: every task's work folder moves into the folder, or none does, and the button
  // shows the folder the downloads go to. A folder that cannot take one of them (inside a work folder,
  // holding a folder of that name, not writable, gone) leaves every task where it was, and an alert says why
  // (logged too).
  void destinationChosen(const QString& folder);

  void popupMenuDidSelectedWithIndex(qint64 index, PopupMenu* popupMenu) override;
  void languageDidChange() override;

 protected:
  void viewWillAppear() override;
  void viewWillDisappear() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildViews();
  void setSelectAllImage();

  QPointer<QLabel> titleLabel_;
  QPointer<QLabel> typeLabel_;
  QPointer<QWidget> typeButtonView_;
  QPointer<QPushButton> typeButton_;
  QPointer<QLabel> formatLabel_;
  QPointer<QWidget> formatButtonView_;
  QPointer<QPushButton> formatButton_;
  QPointer<QLabel> qualityLabel_;
  QPointer<QWidget> qualityButtonView_;
  QPointer<QPushButton> qualityButton_;
  QPointer<QLabel> selectAllImage_;
  QPointer<QLabel> selectAllLabel_;
  QPointer<QListView> tableView_;
  QPointer<QLabel> selectedLabel_;
  QPointer<QLabel> totalLabel_;
  QPointer<QWidget> destinationView_;
  QPointer<QPushButton> destinationPopupButton_;
  QPointer<QPushButton> destinaitonOpenFolderButton_;
  QPointer<QPushButton> cancelButton_;
  QPointer<KTButton> downloadButton_;
  QPointer<DownloadPlaylistDD> dataDD_;
};
