// Which drags the mask view welcomes and what its delegate hears.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>

#include "OrnUITools/DragAndDropMaskView.h"
#include "support/TestEnvironment.h"

namespace {

// Logs each delegate callback by a short name in call order and keeps the URLs of the last drop.
class Recorder : public QObject, public DragViewDelegate {
 public:
  void dragViewDidReceiveWithFileURLs(const QList<QUrl>& urls) override {
    calls << "drop";
    dropped = urls;
  }
  void dragInDragView() override { calls << "in"; }
  void dragOutDragView() override { calls << "out"; }
  void dragDidEnd() override { calls << "end"; }
  QStringList calls;
  QList<QUrl> dropped;
};

// This compiles while overriding only the drop callback, so the other delegate callbacks must have
// default bodies.
class OnlyRequired : public DragViewDelegate {
 public:
  void dragViewDidReceiveWithFileURLs(const QList<QUrl>&) override { ++drops; }
  int drops = 0;
};

struct Drag {
  QMimeData data;
  explicit Drag(const QList<QUrl>& urls) { data.setUrls(urls); }
  explicit Drag(const QString& text) { data.setText(text); }
};

// Offers both copy and move and counts as welcomed only when the view accepts the event and
// settles on copy.
bool enter(DragAndDropMaskView& view, const QMimeData& data) {
  QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &event);
  return event.isAccepted() && event.dropAction() == Qt::CopyAction;
}

void leave(DragAndDropMaskView& view) {
  QDragLeaveEvent event;
  QApplication::sendEvent(&view, &event);
}

// Reports whether the view accepted the drop.
bool drop(DragAndDropMaskView& view, const QMimeData& data) {
  QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &event);
  return event.isAccepted();
}

class DragAndDropMaskViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = QUrl::fromLocalFile(TestEnvironment::makeFolder("drops/Season 1"));  // no trailing slash
    TestEnvironment::writeFile(TestEnvironment::root() + "/drops/clip.mp4", "x");
    file = QUrl::fromLocalFile(TestEnvironment::root() + "/drops/clip.mp4");
    view.setAcceptDrops(true);
    view.setDelegate(&recorder);
    // Logs every URL the view asks about and passes only the one equal to accepted.
    view.setFilterMethod([this](const QUrl& url) {
      asked << url;
      return url == accepted;
    });
  }
  DragAndDropMaskView view;
  Recorder recorder;
  QList<QUrl> asked;
  QUrl accepted;
  QUrl folder;
  QUrl file;
};

TEST_F(DragAndDropMaskViewTest, PlainTextIsNeverWelcomeAndNeverFiltered) {
  Drag text(QStringLiteral("just words"));
  EXPECT_FALSE(enter(view, text.data));
  leave(view);
  EXPECT_FALSE(drop(view, text.data));
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(DragAndDropMaskViewTest, TheFilterIsAskedUntilOneURLIsWelcome) {
  const QList<QUrl> urls = {QUrl("file:///a.mp4"), QUrl("file:///b.mp4"), QUrl("file:///c.mp4")};
  accepted = urls[1];
  Drag drag(urls);
  EXPECT_TRUE(enter(view, drag.data));
  // The third URL is never offered to the filter, because asking stops at the first URL it
  // welcomes.
  EXPECT_EQ(asked, (QList<QUrl>{urls[0], urls[1]}));
  leave(view);
  // A welcomed enter followed by a leave reports in, out and then end.
  EXPECT_EQ(recorder.calls, (QStringList{"in", "out", "end"}));
}

TEST_F(DragAndDropMaskViewTest, WithoutAFilterNothingIsWelcome) {
  view.setFilterMethod(nullptr);
  Drag drag(QList<QUrl>{folder});
  EXPECT_FALSE(enter(view, drag.data));
  leave(view);
  EXPECT_TRUE(recorder.calls.isEmpty());
}

TEST_F(DragAndDropMaskViewTest, ADropHandsOverOnlyFolders) {
  accepted = file;  // the filter welcomes the file, yet only folders are handed over
  // Ends in a slash, while folder has none; both are handed over as folders.
  const QUrl slashed("file:///media/archive/");
  Drag mixed(QList<QUrl>{file, folder, slashed});
  ASSERT_TRUE(enter(view, mixed.data));
  EXPECT_TRUE(drop(view, mixed.data));
  EXPECT_EQ(recorder.dropped, (QList<QUrl>{folder, slashed}));
  EXPECT_EQ(recorder.calls, (QStringList{"in", "drop", "end"}));

  recorder.calls.clear();
  Drag onlyFiles(QList<QUrl>{file});
  ASSERT_TRUE(enter(view, onlyFiles.data));
  // A drop that carries no folder is refused, and the delegate hears end without ever hearing
  // drop.
  EXPECT_FALSE(drop(view, onlyFiles.data));
  EXPECT_EQ(recorder.calls, (QStringList{"in", "end"}));
}

TEST_F(DragAndDropMaskViewTest, DelegatesAreOptionalAndNotOwned) {
  accepted = folder;
  Drag drag(QList<QUrl>{folder});
  view.setDelegate(nullptr);
  ASSERT_TRUE(enter(view, drag.data));
  EXPECT_TRUE(drop(view, drag.data));

  OnlyRequired minimal;
  view.setDelegate(&minimal);
  ASSERT_TRUE(enter(view, drag.data));
  leave(view);
  ASSERT_TRUE(enter(view, drag.data));
  EXPECT_TRUE(drop(view, drag.data));
  EXPECT_EQ(minimal.drops, 1);

  // The view clears its pointer once the delegate is destroyed, so later drags run with no
  // delegate at all.
  auto* gone = new Recorder;
  view.setDelegate(gone);
  delete gone;
  EXPECT_EQ(view.delegate(), nullptr);
  ASSERT_TRUE(enter(view, drag.data));
  EXPECT_TRUE(drop(view, drag.data));
}

TEST_F(DragAndDropMaskViewTest, SetupAndTransparentBackground) {
  int configured = 0;
  view.setup([&](DragAndDropMaskView* v) {
    EXPECT_EQ(v, &view);
    ++configured;
  });
  EXPECT_EQ(configured, 1);
  view.setView();
  view.resize(10, 10);
  // The centre stays fully transparent only if the view paints no background over the transparent
  // image.
  QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);
}

}  // namespace
