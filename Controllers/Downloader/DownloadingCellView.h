#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "Components/AspectFillImageView.h"
#include "Components/KTButton.h"
#include "Components/LinearProgressBar.h"
#include "OrnUITools/HoverButton.h"
#include "Services/Support/LocalizedText.h"

class DownloaderInfo;

// One row of the downloading list: cover with the site's icon, title, tag boxes, description (later the
// progress texts), the two-stage bar with its percent, and the pause and delete buttons. The list's data
// source makes one per task and keeps it for good; the download job writes the labels, the bar and the
// pause button through the accessors below. Main thread only.
class DownloadingCellView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 120;

  explicit DownloadingCellView(QWidget* parent = nullptr);

  // The frame's, at the row's fixed height.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  QWidget* bgView() const { return bgView_; }
  AspectFillImageView* coverImage() const { return coverImage_; }
  QWidget* metaInfoView() const { return metaInfoView_; }
  QLabel* webIconView() const { return webIconView_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* descLabel() const { return descLabel_; }
  LinearProgressBar* progressIndicator() const { return progressIndicator_; }
  QLabel* progressLabel() const { return progressLabel_; }
  HoverButton* deleteButton() const { return deleteButton_; }
  KTButton* pauseButton() const { return pauseButton_; }

  std::shared_ptr<DownloaderInfo> info;
  std::optional<int> row;
  std::function<void(qint64 taskID)> deleteRowAction;

  // The look of a new row; the data source calls it once on every cell it makes.
  void awakeFromNib();
  // Fills the row from its task: cover, icon, cut title and description, an empty bar; a task in line, one
  // that sets out and one paused say so instead of its description, and show their pause button.
  virtual void configure(const std::shared_ptr<DownloaderInfo>& task);
  // The description says that the download waits in line for a free slot.
  void showWaitingInLine();
  // The description says text in the user's language, in color, on one line; it says it again in the new
  // language when the language changes.
  void describe(const LocalizedText& text, const char* color = "TextColor#1");
  // The same with the text of key followed by trailing.
  void describe(const QString& key, const QString& trailing = {}, const char* color = "TextColor#1");
  // The pause button's title: the text of key in the user's language, in the colour that stands out from
  // the background the button shows now.
  void setPauseTitle(const QString& key);
  // Every text of ours on the row in the new language: description, pause button, failure, tags.
  void languageDidChange();
  // Builds the tag boxes (duration, qualities, extension, "CC") once; later calls do nothing, so the job
  // may call it for every output line.
  virtual void setupMetaInfo();
  // Builds the tag boxes again from what the task holds now: a length or a quality learnt since they were
  // built (the length of a page that gave none is read from the streams once they are in).
  void rebuildMetaInfo();
  // A row shown again by a reload: pause button visible (a row that holds words keeps it hidden), title cut
  // and restyled.
  void refreshReusedCell();

  // The download's share of the whole task, 0 to 1: the bar and the percent read the same figure, the
  // percent rounded down so that it says 100% only when the bar is full.
  void showDownloadProgress(double fraction);
  static QString percentText(double fraction);
  // The task's length is unknown, and so its share: the percent says so; the bar keeps what it showed.
  void showUnknownShare();
  // The row of a failed task: the message as the description in the error style, with detail (else the
  // message) as its tooltip; no percent, an empty bar, no pause button.
  void showFailure(const LocalizedText& message, const QString& detail = {});
  bool showsFailure() const { return failed_; }
  // The file is finished but the history could not take its record: the description says so in the error
  // style, with why as its tooltip, until the row is removed.
  void showRecordNotSaved(const QString& why);
  // The file is saved, its record waits: for the database another program holds (databaseHeld), else for
  // a later launch. The description and its tooltip say which, in the language the user picks.
  void showRecordWaiting(bool databaseHeld);
  // The file is saved and recorded without the subtitle asked for, which could not be fetched: the
  // description says so until the row is removed, and the tags no longer say "CC".
  void showSubtitleNotFetched();
  // The row says something the user must read (a failure, a record not saved, a subtitle missing): it stays
  // listed until the user removes it, whatever state its task has reached.
  bool holdsWords() const { return failed_ || notRecorded_ || subtitleMissing_; }

  // A title or description as the row shows it: on one line, cut to `limit` UTF-16 units followed by
  // " ...", never between the two halves of a surrogate pair (shorter texts stay whole), and isolated from
  // the words around it (OrnUITool::isolatedText).
  static QString truncated(const QString& text, int limit);
  // The same before it is isolated: the line, cut or whole, and " ..." when it was cut.
  struct Cut {
    QString line;
    QString suffix;
  };
  static Cut cut(const QString& text, int limit);

 signals:
  // The row's buttons, for the tab to act on.
  void pauseClicked(DownloadingCellView* cell);
  void deleteClicked(DownloadingCellView* cell);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr int kFrameMargin = 5;  // above and below the row's frame
  void addMetaTag(int index, const QString& text);
  void showPauseTitle();
  void setDeleteButtonHover(bool hover);

  QPointer<QWidget> bgView_;
  QPointer<AspectFillImageView> coverImage_;
  QPointer<QWidget> metaInfoView_;
  QPointer<QLabel> webIconView_;
  QPointer<QLabel> titleLabel_;
  QPointer<QLabel> descLabel_;
  QPointer<LinearProgressBar> progressIndicator_;
  QPointer<QLabel> progressLabel_;
  QPointer<HoverButton> deleteButton_;
  QPointer<KTButton> pauseButton_;
  bool failed_ = false;
  bool notRecorded_ = false;
  bool subtitleMissing_ = false;
  Cut title_;  // the title as the row shows it, cut to its length; fitted to the row's width when shown
  void showTitle(const char* color);

  // What the description and the pause button say, to say it again in another language.
  LocalizedText description_;
  QByteArray descriptionColor_ = "TextColor#1";
  LocalizedText pauseTitle_;
  bool tooltipIsDescription_ = false;  // a failure without detail: its tooltip is its message
  LocalizedText tooltip_;              // a tooltip of ours, said again in another language; else empty
};
