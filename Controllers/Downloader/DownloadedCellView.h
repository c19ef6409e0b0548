#pragma once

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <utility>

#include "Components/AspectFillImageView.h"
#include "Components/KTButton.h"
#include "OrnUITools/HoverButton.h"
#include "Services/Models/DownloadedInfo.h"

class QVariantAnimation;

// One row of the finished-downloads list: check mark, cover with the play button over it, title, tag
// boxes, the file facts (extension, duration, size, with icons) or a missing-file note, and the open and
// delete buttons. The list keeps a few of these and binds each to whichever record scrolls into view, so
// everything a record changes is set again by configure(), and the buttons and the hover area are wired
// once, when the cell is made. Main thread only.
class DownloadedCellView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 100;
  static constexpr QSize kCoverSize{128, 72};

  explicit DownloadedCellView(QWidget* parent = nullptr);

  QWidget* bgView() const { return bgView_; }
  QLabel* checkImageView() const { return checkImageView_; }
  AspectFillImageView* coverImage() const { return coverImage_; }
  QPushButton* playButton() const { return playButton_; }
  QWidget* metaInfoView() const { return metaInfoView_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QWidget* infoStackView() const { return infoStackView_; }
  KTButton* openButton() const { return openButton_; }
  HoverButton* deleteButton() const { return deleteButton_; }

  // The fact items of the info line, one per entry of the setting, and the missing-file text.
  QList<QLabel*> factIcons() const { return factIcons_; }
  QList<QLabel*> factLabels() const { return factLabels_; }
  QLabel* missingLabel() const { return missingLabel_; }
  // The tag boxes' texts that are shown, in order.
  QStringList tagTexts() const;

  std::shared_ptr<DownloadedInfo> downloadedInfo;
  std::optional<int> row;
  bool checkState() const { return checkState_; }

  // Texts and looks that do not depend on the record (run when made and when the language changes).
  void awakeFromNib();
  // Fills the row from record: play button, cover, facts, title, tags. fileExists: whether the media file
  // is on disk (the list asks once per binding).
  void configure(const std::shared_ptr<DownloadedInfo>& record, bool fileExists);
  // Checks or unchecks the row; the background fades to its new colour in 250 ms unless animated is
  // false (a row bound to another record takes that record's look at once). The same state again does
  // nothing.
  void setCheckState(bool checked, bool animated = true);
  // The running or last fade of the background, null before the first.
  QVariantAnimation* checkAnimation() const { return checkAnimation_; }
  // The background colour painted now.
  QColor backgroundColor() const;

  // The title as a row shows it: character references decoded, on one line; from 61 UTF-16 units on, its
  // first 60 user-perceived characters followed by "..."; isolated from the words around it.
  static QString shownTitle(const QString& title);
  // The same in its two parts: the line, before it is isolated, and "..." when it was cut. The row fits the
  // whole to its width, cutting it further with "…" where the row is narrower.
  static std::pair<QString, QString> titleParts(const QString& title);

 signals:
  void playClicked(DownloadedCellView* cell);
  void openClicked(DownloadedCellView* cell);
  void deleteClicked(DownloadedCellView* cell);

 private:
  void setTags(const QString& resolution);
  void setFacts(const DownloadedInfo& record, bool fileExists);
  void setCover(const std::optional<QString>& path);

  QPointer<QWidget> bgView_;
  QPointer<QLabel> checkImageView_;
  QPointer<AspectFillImageView> coverImage_;
  QPointer<QPushButton> playButton_;
  QPointer<QWidget> metaInfoView_;
  QPointer<QLabel> titleLabel_;
  QPointer<QWidget> infoStackView_;
  QPointer<KTButton> openButton_;
  QPointer<HoverButton> deleteButton_;
  QList<QWidget*> factItems_;
  QList<QLabel*> factIcons_;
  QList<QLabel*> factLabels_;
  QLabel* missingLabel_ = nullptr;
  QList<QWidget*> tagBoxes_;
  QList<QLabel*> tagLabels_;
  QVariantAnimation* checkAnimation_ = nullptr;
  bool checkState_ = false;
};
