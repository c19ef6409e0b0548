// Two ffmpeg runs that aim at one target file: ffmpeg's own -n lets one of them write it, and the run it
// refused must leave that file alone.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <functional>

#include "ConverterTestSupport.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Fetchora/Convert/FFmpegConvertService.h"
#include "Fetchora/Download/DownloaderInfo.h"

using namespace ConverterTestSupport;

namespace {

// How the runs ended, true for a success.
using Ends = Recorder<bool>;
using Start = std::function<void(Ends&)>;

// A merge as a finished download runs it.
Start mergeInto(const QString& target) {
  ClipMaker::Clip videoShape;
  videoShape.audio = false;
  ClipMaker::Clip audioShape;
  audioShape.video = false;
  audioShape.container = "m4a";
  const QString video = clip("clash/0#clip.mp4", videoShape);
  const QString audio = clip("clash/1#clip.m4a", audioShape);
  QStringList arguments;
  ConverterService::Download_GetFastMergeString(QUrl::fromLocalFile(video), QUrl::fromLocalFile(audio),
                                                QUrl(), QString(), QUrl::fromLocalFile(target),
                                                [&](const QStringList& a) { arguments = a; });
  return [arguments](Ends& ends) {
    auto task = std::make_shared<DownloaderInfo>();
    task->duration = 4;
    ConverterService::addToConvert(
        ffmpeg(), task, arguments, [](double) {}, [&ends](bool ok, const QString&) { ends.add(ok); });
  };
}

// A conversion as the converter runs it; the job is probed now, the run starts later.
Start convertInto(const QString& target, std::vector<std::shared_ptr<ConverterInfo>>& jobs) {
  std::atomic<bool> probed{false};
  std::shared_ptr<ConverterInfo> job;
  FFmpegConvertService::AddToConvertingList(ffmpeg(), QUrl::fromLocalFile(clip("clash/whole.mp4", {})),
                                            QUrl::fromLocalFile(target), MediaCodecID::aac,
                                            MediaCodecID::h264, "00:00:01", [&](bool ok, const QString&) {
                                              if (ok) job = FFmpegConvertService::ConvertingList().last();
                                              probed = true;
                                            });
  EXPECT_TRUE(QTest::qWaitFor([&] { return probed.load(); }, kWait));
  EXPECT_TRUE(job);
  jobs.push_back(job);
  return [job](Ends& ends) {
    ConverterService::convert(
        ffmpeg(), job, ConverterService::Convert_GetConvertString(job, 4), [](double) {},
        [&ends](int code) { ends.add(code == 0); });
  };
}

}  // namespace

TEST(TargetClashTest, TheRefusedRunLeavesTheOtherRunsFile) {
  struct Case {
    const char* name;
    bool firstIsMerge;
    bool secondIsMerge;
  };
  const Case cases[] = {{"two merges", true, true},
                        {"a merge, then a conversion", true, false},
                        {"two conversions", false, false}};
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString target = TestEnvironment::makeFolder(QString("clash-%1").arg(index++)) + "/clip.mp4";
    std::vector<std::shared_ptr<ConverterInfo>> jobs;
    const Start first = c.firstIsMerge ? mergeInto(target) : convertInto(target, jobs);
    const Start second = c.secondIsMerge ? mergeInto(target) : convertInto(target, jobs);
    Ends ends;
    // Queued back to back, both runs find the target missing as they start.
    first(ends);
    second(ends);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends.size() == 2; }, kWait));
    drainFfmpegThread();

    const auto outcomes = ends.values();
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), true), 1);
    EXPECT_EQ(streamsOf(target).size(), 2u) << "the file the other run wrote is gone or damaged";
    for (const auto& job : jobs) {
      if (job) FFmpegConvertService::removeFromConvertingList(job->converterID());
    }
  }
}
