#pragma once

// Helpers of the single-video sheet's tests: streams and tasks as an analysis lists them, each task with a
// real work folder in a download folder of its own, and a click delivered the way the platform delivers it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "Components/PopupMenu.h"
#include "Components/PopupMenuCell.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/DownloaderVideoFormat.h"
#include "Fetchora/Process/TaskDisk.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace ClipSheetFixture {

// ownAudio: whether the stream carries sound of its own; none when the page does not say.
inline DownloaderVideoFormat video(const QString& id, int height, qint64 size, const QString& ext = "mp4",
                                   std::optional<bool> ownAudio = std::nullopt) {
  DownloaderVideoFormat f;
  f.format = id;
  f.resolution = height;
  f.descript = height > 0 ? QString::number(height) : QString();
  f.size = size;
  f.ext = ext;
  f.hasOwnAudio = ownAudio;
  return f;
}

inline DownloaderVideoFormat audio(const QString& id, int kbps, qint64 size, const QString& ext = "m4a") {
  DownloaderVideoFormat f;
  f.format = id;
  f.resolution = kbps;
  f.size = size;
  f.ext = ext;
  return f;
}

inline QStringList ids(const QList<DownloaderVideoFormat>& list) {
  QStringList found;
  for (const DownloaderVideoFormat& f : list) found << f.format;
  return found;
}

// A task as an analysis leaves it: its streams, its page, the download folder as target folder and a work
// folder named the way Fetchora names them inside it.
inline std::shared_ptr<DownloaderInfo> task(const QString& page, const QList<DownloaderVideoFormat>& videos,
                                            const QList<DownloaderVideoFormat>& audios,
                                            const QStringList& subtitleCodes = {}) {
  static qint64 next = 900000;
  const qint64 id = ++next;
  auto info = std::make_shared<DownloaderInfo>();
  info->taskID = id;
  info->pageURL = QUrl(page);
  info->title = QStringLiteral("Clip %1").arg(id);
  info->duration = 754;
  info->videoFormats = videos;
  info->audioFormats = audios;
  for (const QString& code : subtitleCodes) info->subtitles.insert(code, {"vtt"});
  const QString downloads = TestEnvironment::makeFolder(QStringLiteral("clip-downloads-%1").arg(id));
  const std::optional<Fetchora::TaskDisk> disk = Fetchora::TaskDisk::make(downloads, id);
  info->workFolderURL = QUrl::fromLocalFile(disk ? disk->workFolder() : QString());
  info->targetFileURL = QUrl::fromLocalFile(downloads);
  return info;
}

inline QString workFolder(const DownloaderInfo& info) {
  return info.workFolderURL.toLocalFile();
}

// A click at a point of a widget, delivered through its window as the platform would.
inline void clickIn(QWidget* target, const QPoint& at) {
  QTest::mouseClick(target->window()->windowHandle(), Qt::LeftButton, {},
                    target->mapTo(target->window(), at));
}

inline void click(QWidget* target) {
  clickIn(target, target->rect().center());
}

// Chooses row index of an open popup menu by clicking it, and waits until the menu has gone (while it
// fades out it swallows every other press).
inline bool choose(PopupMenu* menu, int index) {
  if (!menu || !menu->menuWindow() || index < 0 || index >= menu->cells().size()) return false;
  if (!QTest::qWaitForWindowExposed(menu->menuWindow(), Waits::kBound)) return false;
  const QPointer<PopupMenu> guard(menu);
  clickIn(menu->cells().at(index), QPoint(20, int(menu->itemHeight / 2)));
  return QTest::qWaitFor([&] { return !guard || guard->isTornDown(); }, Waits::kBound);
}

// Once the next alert is drawn, saves a picture of the screen around it and the given windows, then calls
// done (which lets the alert be answered). For alerts that run their own loop inside a click.
class AlertPicture {
 public:
  AlertPicture(QList<QPointer<QWidget>> windows, QString path, std::function<void()> done)
      : windows_(std::move(windows)), path_(std::move(path)), done_(std::move(done)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { take(); });
    timer_.start();
  }
  bool saved() const { return saved_; }

 private:
  void take() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    timer_.stop();
    if (QTest::qWaitForWindowExposed(box, Waits::kBound)) {
      QTest::qWait(300);  // the text is laid out and drawn
      QRect area = box->frameGeometry();
      for (const QPointer<QWidget>& window : windows_) {
        if (window) area = area.united(window->frameGeometry());
      }
      const QPixmap shot = box->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
      QDir().mkpath(QFileInfo(path_).absolutePath());
      saved_ = shot.save(path_);
    }
    if (done_) done_();
  }

  QList<QPointer<QWidget>> windows_;
  QString path_;
  std::function<void()> done_;
  QTimer timer_;
  bool saved_ = false;
};

}  // namespace ClipSheetFixture
