#pragma once

#include <QFlags>
#include <QPointer>
#include <QStackedWidget>
#include <functional>

class HomeTabSwitch;
class QParallelAnimationGroup;

// The two-tab container of the downloader and converter homes: its pages are the tab screens (page 0 the
// first tab), it shows one at a time and slides between them. The home is the container's parent widget,
// so a tab screen finds its home as parentWidget()->parentWidget(). Main thread only.
class MainTabViewController : public QStackedWidget {
  Q_OBJECT

 public:
  // How the pages move; the homes pass slideForward to reach the second tab and slideBackward to come back.
  enum class TransitionOption {
    none = 0x0,
    crossfade = 0x1,
    slideUp = 0x10,
    slideDown = 0x20,
    slideLeft = 0x40,
    slideRight = 0x80,
    slideForward = 0x140,
    slideBackward = 0x180,
    allowUserInteraction = 0x1000,
  };
  Q_DECLARE_FLAGS(TransitionOptions, TransitionOption)

  explicit MainTabViewController(QWidget* parent = nullptr);

  // Moves from the page at index from to the page at index to. Nothing happens (and completion never
  // runs) when either index names no page, or when from is not the page shown. The shown index changes
  // only when the movement has ended; completion then gets the new index, from the event loop.
  void transition(int from, int to, TransitionOptions options, std::function<void(int)> completion = {});

  // Shows tab index through the homes' tab switch: the switch's marker and this container's pages slide
  // together (backward towards the first tab).
  void driveSwitch(HomeTabSwitch* tabSwitch, int index);

  // True while pages move.
  bool isTransitioning() const;

  // How long a slide takes.
  static constexpr int kDurationMs = 250;

 private:
  void finishTransition();

  QPointer<QParallelAnimationGroup> animation_;
  int target_ = -1;
  std::function<void(int)> completion_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(MainTabViewController::TransitionOptions)
