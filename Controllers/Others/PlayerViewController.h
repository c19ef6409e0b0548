#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "Controllers/Others/WindowMouseMovieProtocol.h"
#include "Controllers/SuperViewController.h"
#include "Fetchora/Player/PlayerProgress.h"
#include "Services/Support/PlayerItemInfo.h"

class Player;
class QLabel;
class PictureButton;
class QSlider;

// The player screen: the video fills the screen, the title bar and the control bar (play/pause, position,
// times, volume) float over it. One file plays at a time; every engine is quit before it is let go.
class PlayerViewController : public SuperViewController,
                             public WindowMouseMovieProtocol,
                             public PlayerProgress {
  Q_OBJECT

 public:
  enum class playStatusEnums : int { restart = 0, pause = 1, finish = 2 };
  // The case of a raw value; none above 2.
  static std::optional<playStatusEnums> playStatusFromRaw(int raw);

  using PlayerFactory = std::function<std::unique_ptr<Player>()>;
  // Makes the engines; a test hands in a recording double. An empty factory restores the real one.
  static void setPlayerFactory(PlayerFactory factory);

  explicit PlayerViewController(QWidget* parent = nullptr);
  ~PlayerViewController() override;

  virtual void setupAppearance();
  // Starts item in a new host view with a new engine, replacing what played before.
  virtual void play(const PlayerItemInfo& item);
  void soundSliderAction(QObject* sender);
  void playProgressSliderAction(QObject* sender);
  void playMediaAction(QObject* sender);

  void hideWindow() override;
  void showWindow() override;

  // The engine's messages; Fetchora delivers them on the main thread.
  void showProgress(double percent) override;
  void finish() override;
  void getVideoWidth(int width, int height) override;
  // Says in words, over the video, that the file cannot be played; also when the engine cannot be made.
  void cannotPlay() override;

  // Quits the engine, if any, and lets it go.
  void stopPlayer();

  // The window size for a video: each side at least 900 × 506, then scaled down, keeping its shape, until
  // it fits within limit (when limit is valid).
  static QSize windowSizeForVideo(const QSize& video, const QSize& limit);

  QWidget* topView = nullptr;
  QLabel* titleLabel = nullptr;
  QWidget* controlBarView = nullptr;
  QLabel* currentTimeLabel = nullptr;
  QSlider* playTimeSlider = nullptr;
  QLabel* mediaTimeLabel = nullptr;
  PictureButton* playButton = nullptr;
  QSlider* volumnSlider = nullptr;
  // The words that the file cannot be played, hidden while a file plays.
  QLabel* unplayableLabel = nullptr;

  QPointer<QWidget> tempPlayView;
  std::unique_ptr<Player> player;
  std::optional<PlayerItemInfo> playerItemInfo;
  double currentTime = 0;
  double currentVolume = 0;
  playStatusEnums playStatus = playStatusEnums::restart;

  // Steps of the position slider; the engine's percent is scaled onto them.
  static constexpr int kPositionSteps = 1000;

 protected:
  void viewWillAppear() override;
  void viewWillDisappear() override;
  void languageDidChange() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setPlayImage(bool playing);
  void setUnplayableText();
  void fade(QWidget* view, double opacity);
  void layoutOverlays();
};
