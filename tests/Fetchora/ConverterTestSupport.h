#pragma once

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <mutex>
#include <vector>

#include "Fetchora/Process/ChildProcess.h"
#include "support/ClipMaker.h"
#include "support/MediaStreams.h"
#include "support/TemporaryOutputs.h"
#include "support/TestEnvironment.h"

// Helpers shared by the conversion and probe tests.
namespace ConverterTestSupport {

inline constexpr int kWait = 60000;

// Clips are made once per test process into its own temporary home.
inline QString clipFolder() {
  static const QString folder = TestEnvironment::makeFolder(QStringLiteral("clips"));
  return folder;
}

inline QString clip(const QString& name, const ClipMaker::Clip& shape) {
  const QString path = clipFolder() + QLatin1Char('/') + name;
  if (!ClipMaker::make(path, shape)) {
    ADD_FAILURE() << "could not make " << name.toStdString();
  }
  return path;
}

inline QString ffmpeg() {
  return ClipMaker::ffmpegPath();
}

using MediaStreams::Stream;
using MediaStreams::streamsOf;

inline QString describe(const std::vector<Stream>& streams) {
  QStringList parts;
  for (const Stream& s : streams) {
    parts << QStringLiteral("%1:%2:%3x%4:%5").arg(s.type, s.codec).arg(s.width).arg(s.height).arg(s.language);
  }
  return parts.join(QLatin1Char(' '));
}

// Live processes whose command line names the path: ffmpeg children still writing it.
// ffmpeg writes a hidden file beside its target: a process naming that file names the target too.
inline int processesNaming(const QString& path) {
  int found = 0;
  const QByteArray needle = path.toUtf8();
  const QFileInfo target(path);
  const QByteArray hidden = (target.path() + "/." + target.fileName() + ".quillon-").toUtf8();
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool isPid = false;
    entry.toInt(&isPid);
    if (!isPid) {
      continue;
    }
    QFile cmdline("/proc/" + entry + "/cmdline");
    const QByteArray line = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll() : QByteArray();
    if (line.contains(needle) || line.contains(hidden)) {
      QFile stat("/proc/" + entry + "/stat");
      // A zombie has ended; only its parent has not looked yet.
      if (stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ")) {
        ++found;
      }
    }
  }
  return found;
}

// Returns once everything queued on Fetchora's ffmpeg thread so far has run, run ends included.
inline void drainFfmpegThread() {
  std::atomic<bool> reached{false};
  Fetchora::runOn(Fetchora::workerThread(QStringLiteral("fetchora-ffmpeg")), [&reached] { reached = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return reached.load(); }, kWait));
}

// Callbacks arrive on Fetchora's threads; the test thread reads them through this.
template <typename T>
class Recorder {
 public:
  void add(const T& value) {
    std::lock_guard lock(mutex_);
    values_.push_back(value);
  }
  std::vector<T> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }
  size_t size() const {
    std::lock_guard lock(mutex_);
    return values_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> values_;
};

}  // namespace ConverterTestSupport
