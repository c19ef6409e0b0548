#pragma once

#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QWidget>
#include <functional>

// The two tab buttons of the downloader and converter homes: a marker slides under the chosen one, and a
// done dot sits over the second until that tab is chosen. The home keeps the tab container; this switch
// drives it. Main thread only.
class HomeTabSwitch : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTabWidth = 140;
  static constexpr int kTabHeight = 30;

  explicit HomeTabSwitch(QWidget* parent = nullptr);

  QPushButton* firstButton() const { return firstButton_; }
  QPushButton* secondButton() const { return secondButton_; }
  QWidget* transitionView() const { return transitionView_; }
  QLabel* doneView() const { return doneView_; }
  // The marker's slide, null before the first switch.
  QPropertyAnimation* transitionAnimation() const { return transitionAnimation_; }

  // The chosen tab's title in "TextColor#3", the other's in "TextColor#1", both "Font#14", centred.
  void styleTitles(int index);

  // The tab container's part of a switch: slide its pages from the tab shown to another, then call
  // arrived with the tab shown.
  using PageSlide = std::function<void(int from, int to, std::function<void(int shown)> arrived)>;

  // Shows tab index of a container that shows tab selected: the marker slides there at once (taking
  // durationMs), slide moves the container's pages, and the titles follow when the pages have arrived.
  // Choosing the second tab hides the done dot. The tab shown already only has its titles restyled.
  void switchTo(int selected, int index, int durationMs, const PageSlide& slide);

 signals:
  // A button was clicked: 0 for the first, 1 for the second.
  void tabClicked(int index);

 private:
  QPointer<QWidget> transitionView_;
  QPointer<QPushButton> firstButton_;
  QPointer<QPushButton> secondButton_;
  QPointer<QLabel> doneView_;
  QPointer<QPropertyAnimation> transitionAnimation_;
};
