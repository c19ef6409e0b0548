#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <limits>

#include "App/PlayerWindowController.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/CutTexts.h"
#include "Controllers/Others/PlayerViewController.h"
#include "Controllers/Welcome/PictureButton.h"
#include "FetchoraWidgets/Player.h"
#include "Platform/NotificationCenter.h"
#include "PlayerScenario.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ShellTestSupport.h"
#include "support/Waits.h"

namespace {

// Stands in for the engine and writes down every call, named after the engine it came to.
class RecordingPlayer : public Player {
 public:
  // calls is held by reference, so every engine writes into the fixture's one list and the fixture
  // must outlive them. made is what initWithView() returns.
  RecordingPlayer(QString name, QStringList& calls, bool made)
      : name_(std::move(name)), calls_(calls), made_(made) {}
  // Keeps the host widget, the file and the delegate. Tests use them to check where the engine was
  // placed and to raise engine messages such as cannotPlay() by hand.
  bool initWithView(QWidget* view, const QString& fileName, PlayerProgress* delegate) override {
    calls_ << name_ + ".init";
    host = view;
    file = fileName;
    this->delegate = delegate;
    return made_;
  }
  void show(bool visible) override { calls_ << name_ + (visible ? ".show" : ".hide"); }
  void start_pause() override { calls_ << name_ + ".start_pause"; }
  void pause() override { calls_ << name_ + ".pause"; }
  // The percentage is formatted into the entry, so a seek to the middle is logged as "A.seek 50".
  void seek(double percent) override { calls_ << name_ + QStringLiteral(".seek %1").arg(percent); }
  void addVolume(double step) override { calls_ << name_ + QStringLiteral(".addVolume %1").arg(step); }
  void mpv_quit() override { calls_ << name_ + ".mpv_quit"; }

  QWidget* host = nullptr;
  QString file;
  PlayerProgress* delegate = nullptr;

 private:
  QString name_;
  QStringList& calls_;
  bool made_;
};

class PlayerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // engines.size() is read before the new engine is appended, so the first engine is 'A' and the
    // second is 'B'. The unique_ptr goes to the caller, and engines keeps only a plain pointer to
    // it.
    PlayerViewController::setPlayerFactory([this]() -> std::unique_ptr<Player> {
      auto player = std::make_unique<RecordingPlayer>(QString(QChar(char16_t(u'A' + engines.size()))), calls,
                                                      enginesMade);
      engines << player.get();
      return player;
    });
  }
  void TearDown() override {
    // Closing the window quits its engine, as
    // MinimisingKeepsTheEngineClosingQuitsItAndForgetsTheItem checks. processEvents() lets any
    // work queued by the close run before the factory is removed.
    if (auto* controller = PlayerWindowController::shared()) controller->window()->close();
    QCoreApplication::processEvents();
    PlayerViewController::setPlayerFactory({});
  }

  // Opens the item through the window controller and waits until its window is exposed, so the
  // checks on visibility and geometry that follow see a laid-out window.
  PlayerViewController* play(const QString& path, const QString& title, qint64 seconds) {
    PlayerWindowController::showPlayerWindow(
        PlayerItemInfo{QUrl::fromLocalFile(path), title, seconds, 900, 506});
    auto* screen =
        qobject_cast<PlayerViewController*>(PlayerWindowController::shared()->contentViewController());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen->window(), Waits::kBound));
    return screen;
  }

  ShellTestSupport::ShellResources resources;
  QStringList calls;
  QList<RecordingPlayer*> engines;
  bool enginesMade = true;  // whether the next engines' initWithView() succeeds
};

// The first engine is quit before the second is made; the screen then shows the second file.
TEST_F(PlayerWindow, ANewItemReplacesTheEngine) {
  PlayerViewController* screen = play("/media/a.mp4", "First", 120);
  EXPECT_EQ(calls, (QStringList{"A.init", "A.show"}));
  EXPECT_EQ(engines.first()->file, "/media/a.mp4");
  EXPECT_EQ(engines.first()->host->parentWidget(), screen);

  // Entities in the title are decoded and shown as plain text, so "<b>" appears literally. The
  // length is 3725 s = 1 h 2 min 5 s, which gives "01:02:05".
  play("/media/b.mp4", "Tom &amp; Jerry &lt;b&gt;", 3725);
  EXPECT_EQ(calls, (QStringList{"A.init", "A.show", "A.mpv_quit", "B.init", "B.show"}));
  EXPECT_EQ(screen->titleLabel->text(), "Tom & Jerry <b>");
  EXPECT_EQ(screen->titleLabel->textFormat(), Qt::PlainText);
  EXPECT_EQ(screen->mediaTimeLabel->text(), "01:02:05");
  EXPECT_EQ(screen->playerItemInfo->url.toLocalFile(), "/media/b.mp4");
  // 50% of 3725 s is 1862.5 s, which is shown as 00:31:02.
  screen->showProgress(50);
  EXPECT_EQ(screen->currentTimeLabel->text(), "00:31:02");
}

// A file whose length nobody knows shows an unknown length, never a length of nothing; the position text
// keeps counting as it does.
TEST_F(PlayerWindow, AnUnknownLengthReadsAsUnknown) {
  // Both a zero and a negative length count as unknown. A percentage of an unknown length leaves
  // the position at 00:00:00.
  for (const qint64 seconds : {qint64(0), qint64(-1)}) {
    SCOPED_TRACE(seconds);
    PlayerViewController* screen = play("/media/live.ts", "Live", seconds);
    EXPECT_EQ(screen->mediaTimeLabel->text(), "--:--");
    screen->showProgress(50);
    EXPECT_EQ(screen->currentTimeLabel->text(), "00:00:00");
  }
}

TEST_F(PlayerWindow, MinimisingKeepsTheEngineClosingQuitsItAndForgetsTheItem) {
  PlayerViewController* screen = play("/media/a.mp4", "First", 60);
  QWidget* window = screen->window();
  window->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isMinimized(); }, Waits::kBound));
  window->showNormal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window, Waits::kBound));
  // Minimising and restoring the window make no engine calls: the list still holds only init and
  // show.
  EXPECT_EQ(calls, (QStringList{"A.init", "A.show"}));

  window->close();
  EXPECT_EQ(calls.last(), "A.mpv_quit");
  EXPECT_EQ(screen->player, nullptr);
  // The item is forgotten some time after the close rather than during it, hence the wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->playerItemInfo; }, Waits::kBound));

  play("/media/b.mp4", "Second", 60);
  // mid(3) skips A.init, A.show and A.mpv_quit, leaving only the new engine's calls.
  EXPECT_EQ(calls.mid(3), (QStringList{"B.init", "B.show"}));
}

// Progress, end, and the three controls against the engine.
TEST_F(PlayerWindow, ControlsAndEngineMessages) {
  PlayerViewController* screen = play("/media/a.mp4", "First", 120);
  screen->showProgress(50);
  // 50% of 120 s is 60 s, and the slider moves to half of kPositionSteps.
  EXPECT_EQ(screen->currentTimeLabel->text(), "00:01:00");
  EXPECT_EQ(screen->playTimeSlider->value(), PlayerViewController::kPositionSteps / 2);
  // A negative, infinite or NaN percentage is dropped: the label and the slider keep their last
  // values.
  for (double ignored : {-1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
    screen->showProgress(ignored);
    EXPECT_EQ(screen->currentTimeLabel->text(), "00:01:00");
    EXPECT_EQ(screen->playTimeSlider->value(), PlayerViewController::kPositionSteps / 2);
  }

  screen->finish();
  EXPECT_EQ(screen->playTimeSlider->value(), 0);
  EXPECT_EQ(screen->currentTimeLabel->text(), "00:00:00");
  EXPECT_FALSE(screen->playButton->isChecked());
  EXPECT_EQ(screen->playStatus, PlayerViewController::playStatusEnums::finish);
  // After the end, the first click plays again (start_pause) and the second click pauses.
  QTest::mouseClick(screen->playButton, Qt::LeftButton);
  EXPECT_TRUE(screen->playButton->isChecked());
  EXPECT_EQ(calls.last(), "A.start_pause");
  QTest::mouseClick(screen->playButton, Qt::LeftButton);
  EXPECT_EQ(calls.last(), "A.pause");

  // Moving a slider's knob is what a drag does: the action follows from the slider itself.
  screen->playTimeSlider->setSliderPosition(screen->playTimeSlider->maximum() / 2);
  EXPECT_EQ(calls.last(), "A.seek 50");

  // The volume slider sends the engine the difference from currentVolume and then stores the new
  // value. Going from 40 to 55 sends 15, and going back to 40 sends -15, which leaves
  // currentVolume at 40.
  screen->currentVolume = 40;
  screen->volumnSlider->setSliderPosition(55);
  EXPECT_EQ(calls.last(), "A.addVolume 15");
  screen->volumnSlider->setSliderPosition(40);
  EXPECT_EQ(calls.last(), "A.addVolume -15");
  EXPECT_EQ(screen->currentVolume, 40);

  // A sender of the wrong kind is ignored.
  const qsizetype callsBefore = calls.size();
  // Each action checks the type of its sender, so calling it with the wrong widget makes no engine
  // call.
  screen->soundSliderAction(screen->playButton);
  screen->playProgressSliderAction(screen->playButton);
  screen->playMediaAction(screen->volumnSlider);
  EXPECT_EQ(calls.size(), callsBefore);
}

// A file the engine cannot play, or an engine that cannot be made, is said in words over the video, in
// the language of the moment; the button offers to play; the next item starts without them.
TEST_F(PlayerWindow, AFileThatCannotBePlayedIsSaidInWords) {
  SwitchLanguageUtil::setLanguage("en");
  // Switching the language alone is not enough: the changeLanguage notification is what makes the
  // screen set its texts again.
  const auto language = [](const char* code) {
    SwitchLanguageUtil::setLanguage(code);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  };
  PlayerViewController* screen = play("/media/text.mp4", "Text", 60);
  EXPECT_FALSE(screen->unplayableLabel->isVisible());
  // Raises the message through the delegate the engine was given, as a real engine would.
  engines.last()->delegate->cannotPlay();
  EXPECT_TRUE(screen->unplayableLabel->isVisible());
  EXPECT_EQ(screen->unplayableLabel->text(), "This file cannot be played");
  EXPECT_EQ(screen->unplayableLabel->textFormat(), Qt::PlainText);
  EXPECT_FALSE(screen->playButton->isChecked());
  // Over the picture's place, between the bars, and wide enough for its words.
  const QRect words = screen->unplayableLabel->geometry();
  EXPECT_GE(words.top(), screen->topView->geometry().bottom());
  EXPECT_LE(words.bottom(), screen->controlBarView->geometry().top());
  EXPECT_TRUE(CutTexts::noneIn(screen));
  language("ja");
  EXPECT_EQ(screen->unplayableLabel->text(), "このファイルは再生できません");
  language("en");
  EXPECT_EQ(screen->unplayableLabel->text(), "This file cannot be played");

  play("/media/b.mp4", "Second", 60);
  EXPECT_FALSE(screen->unplayableLabel->isVisible());
  EXPECT_TRUE(screen->playButton->isChecked());

  // From here on, initWithView() returns false. C is made and initialised but never shown, and the
  // screen says that the file cannot be played.
  enginesMade = false;
  play("/media/c.mp4", "Third", 60);
  EXPECT_EQ(calls.mid(calls.size() - 2), (QStringList{"B.mpv_quit", "C.init"})) << "nothing to show";
  EXPECT_TRUE(screen->unplayableLabel->isVisible());
  EXPECT_FALSE(screen->playButton->isChecked());
}

TEST(PlayerWindowSize, AtLeast900By506AndNeverBeyondTheScreen) {
  const QSize roomy(2560, 1400);
  // The window is at least 900x506, but never larger than the limit, and it keeps the video's
  // shape. For example, 3840x2160 within 1280x770 becomes 1280x720, and 640x360 within 800x570 is
  // held to 800 wide, which makes it 449 high. A very wide video such as 1920x360 keeps its width
  // and gets the minimum height of 506.
  const struct {
    QSize video, limit, window;
  } cases[] = {
      {{640, 360}, roomy, {900, 506}},          {{1920, 360}, roomy, {1920, 506}},
      {{900, 506}, roomy, {900, 506}},          {{3840, 2160}, {1280, 770}, {1280, 720}},
      {{1920, 1080}, {1280, 800}, {1280, 720}}, {{640, 360}, {800, 570}, {800, 449}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlayerViewController::windowSizeForVideo(c.video, c.limit), c.window)
        << c.video.width() << "x" << c.video.height();
  }
}

TEST_F(PlayerWindow, AHugeVideoKeepsTheWindowOnTheScreen) {
  PlayerViewController* screen = play("/media/a.mp4", "First", 60);
  QWidget* window = screen->window();
  // A 4K size is reported the way the engine would report it. The window's frame must stay inside
  // the screen's available area while keeping 16:9 to within 0.01.
  screen->getVideoWidth(3840, 2160);
  const QRect available = window->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(window->frameGeometry())) << window->frameGeometry().width();
  EXPECT_NEAR(double(window->width()) / window->height(), 3840.0 / 2160, 0.01);
}

// The controls go three seconds after the pointer starts moving, with the pointer; a move brings them back.
TEST_F(PlayerWindow, ControlsHideWhileThePointerRests) {
  PlayerViewController* screen = play("/media/a.mp4", "First", 60);
  auto opacity = [](QWidget* view) {
    return static_cast<QGraphicsOpacityEffect*>(view->graphicsEffect())->opacity();
  };
  // When a separate video view exists, the pointer shape is set on it; otherwise it is set on the
  // screen itself.
  QWidget* video = screen->tempPlayView ? screen->tempPlayView.data() : screen;
  auto pointerHidden = [video] { return video->cursor().shape() == Qt::BlankCursor; };
  QTest::mouseMove(screen, QPoint(100, 100));
  // Moving the pointer arms the hide timer, which the controller shows by setting cursorHideState.
  // After kHideDelayMs, the top bar and the control bar fade to zero opacity.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return PlayerWindowController::shared()->cursorHideState; }, Waits::kBound));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return opacity(screen->topView) == 0 && opacity(screen->controlBarView) == 0; },
                      PlayerWindowController::kHideDelayMs + 5000));
  EXPECT_TRUE(pointerHidden());
  // Over the video only: every other window keeps its pointer.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // The hidden pointer is a shape on the video widget, not an application-wide override. Once the
  // pointer is hidden, cursorHideState is false again.
  EXPECT_FALSE(PlayerWindowController::shared()->cursorHideState);

  QTest::mouseMove(screen, QPoint(140, 120));  // arms the timer again and brings the pointer back
  EXPECT_FALSE(pointerHidden());
  QTest::mouseMove(screen, QPoint(160, 130));  // shows the controls
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return opacity(screen->topView) == 1 && opacity(screen->controlBarView) == 1; }, Waits::kBound));
}

// Leaving the window before the timer fires: the pointer stays visible everywhere else, and leaving (or
// closing) after it fired brings it back on the video too.
TEST_F(PlayerWindow, ThePointerIsHiddenOnlyOverThePlayer) {
  PlayerViewController* screen = play("/media/a.mp4", "First", 60);
  QWidget* window = screen->window();
  QWidget* video = screen->tempPlayView ? screen->tempPlayView.data() : screen;
  QWidget elsewhere;
  elsewhere.show();
  QTest::mouseMove(screen, QPoint(100, 100));
  // A Leave event sent before the timer fires disarms it, so the pointer is never hidden on the
  // video or on any other widget.
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(window, &leave);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !PlayerWindowController::shared()->cursorHideState; },
                              PlayerWindowController::kHideDelayMs + 5000));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_NE(elsewhere.cursor().shape(), Qt::BlankCursor);

  // Leaving while the pointer shows changes nothing. A later move arms the timer again, and the
  // pointer blanks once the timer fires; closing the window then restores it.
  QCoreApplication::sendEvent(window, &leave);
  EXPECT_NE(video->cursor().shape(), Qt::BlankCursor);
  QTest::mouseMove(screen, QPoint(120, 100));
  ASSERT_TRUE(QTest::qWaitFor([&] { return video->cursor().shape() == Qt::BlankCursor; },
                              PlayerWindowController::kHideDelayMs + 5000));
  window->close();
  EXPECT_NE(video->cursor().shape(), Qt::BlankCursor);
}

TEST(PlayerWindowRealEngine, PlaysAClipToItsEndOffscreen) {
  // The shell resources are kept alive for the whole playback. PlayerScenario swaps in its
  // counting engine and removes the factory itself when it is done.
  ShellTestSupport::ShellResources resources;
  PlayerScenario::playsAClipToItsEnd(PlayerScenario::fiveSecondVideo(), "player-window-offscreen.png");
}

}  // namespace
