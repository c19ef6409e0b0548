#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QString>

#include "Controllers/SuperViewController.h"

class ConverterFormatDetailDD;
class ConvertingFormatCategoryViewController;
class ConvertingFormatRecentViewController;
class MainTabViewController;
class QPushButton;
class SetSelectedFormatProtocol;

// The picker's screen: four tab buttons (recent, video, audio, device) with a marker under the chosen one,
// and the two pages in a MainTabViewController (page 0 the recent formats, page 1 the categories of the
// three other tabs). Every appearance starts on the recent tab. A chosen format goes to the delegate with
// the caller the picker was opened for, and the window closes. Main thread only.
class ConvertingFormatViewController : public SuperViewController {
  Q_OBJECT

 public:
  static constexpr int kTabWidth = 150;

  explicit ConvertingFormatViewController(QWidget* parent = nullptr);
  ~ConvertingFormatViewController() override;

  QPointer<QWidget> topView;
  QPointer<QPushButton> recentlyTabButton;
  QPointer<QPushButton> videoTabButton;
  QPointer<QPushButton> audioTabButton;
  QPointer<QPushButton> deviceTabButton;
  QPointer<QWidget> sliderTrackView;
  QPointer<QWidget> sliderView;
  // "all" or a row number.
  QString caller;

  // Null once a delegate that is a QObject has been destroyed.
  SetSelectedFormatProtocol* delegate() const;
  void setDelegate(SetSelectedFormatProtocol* delegate);

  // The first child that is a tab container; null when the screen has none.
  MainTabViewController* tabViewController() const;
  // The marker's slide, null before the first tab switch.
  QPropertyAnimation* sliderAnimation() const { return sliderAnimation_; }

  virtual void setupAppearance();
  // 0 recent, 1 video, 2 audio, 3 device.
  virtual void clickEvent(int row);
  void languageDidChange() override;

  // The tab buttons' actions, in their order: clickEvent() with 0, 1, 2 and 3.
  void recentAction();
  void videoAction();
  void audioAction();
  void deviceAction();

  // A press on row of a page's format list: highlights it and hands its format to the picker's delegate,
  // then closes the window. A row outside the list chooses nothing, and so does a page that is not inside a
  // picker; a delegate that refuses the caller now keeps the window open, is not told, and its reason is
  // shown in an alert.
  static void choose(QWidget* page, ConverterFormatDetailDD& source, int row);

 protected:
  void viewWillAppear() override;

 private:
  void loadCategoryPage(int row);

  QPointer<MainTabViewController> tabs_;
  QPointer<QPropertyAnimation> sliderAnimation_;
  SetSelectedFormatProtocol* delegate_ = nullptr;
  QPointer<QObject> delegateObject_;
  bool delegateIsObject_ = false;
};
