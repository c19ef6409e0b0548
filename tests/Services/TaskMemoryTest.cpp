// What a task took in memory is handed back once the task has gone, however large the page's description:
// that of a DASH manifest of 50,000 segments a stream is some 10 MB of text, and over ten times that while it
// is read (bench/task_memory_bench measures 100,000 with the real tool's description). The tool is a stand-in
// that answers the analysis with such a description, and whose download reads its stream's description,
// begins the stream and then waits: the memory in question is the description's, not the bytes'.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <memory>

#include "Fetchora/DownloadFixture.h"
#include "Platform/FreedMemory.h"
#include "Services/DownloadProcessService.h"
#include "support/Waits.h"

using namespace DownloadFixture;

namespace {

// The resident set of this process in MB (/proc/self/statm: pages in all, resident pages, …).
double residentMegabytes() {
  const QList<QByteArray> fields = readAll(QStringLiteral("/proc/self/statm")).split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / 1048576.0 : 0;
}

// The tool's description of a DASH manifest of one video and one audio stream in `segments` two-second
// segments each: every stream lists all its segments, and the two it would choose are listed again.
QByteArray longDescription(int segments) {
  QByteArray fragments = "[{\"path\":\"init.m4s\"}";
  fragments.reserve(qsizetype(segments) * 48);
  for (int i = 1; i <= segments; ++i) {
    fragments +=
        ",{\"path\":\"chunk-0-" + QByteArray::number(i).rightJustified(6, '0') + ".m4s\",\"duration\":2.0}";
  }
  fragments += ']';
  const auto format = [&](const QByteArray& id, const QByteArray& fields) {
    return "{\"format_id\":\"" + id +
           "\",\"protocol\":\"http_dash_segments\",\"url\":\"http://127.0.0.1/m.mpd\"," +
           "\"fragment_base_url\":\"http://127.0.0.1/\",\"fragments\":" + fragments + "," + fields + "}";
  };
  const QByteArray video = format(
      "0", "\"ext\":\"mp4\",\"vcodec\":\"avc1.64000d\",\"acodec\":\"none\",\"height\":240,\"tbr\":300");
  const QByteArray audio =
      format("1", "\"ext\":\"m4a\",\"vcodec\":\"none\",\"acodec\":\"mp4a.40.2\",\"tbr\":65");
  return "{\"id\":\"manifest\",\"title\":\"manifest\",\"webpage_url\":\"http://127.0.0.1/"
         "m.mpd\",\"duration\":" +
         QByteArray::number(2 * segments) + ",\"formats\":[" + audio + "," + video +
         "],\"requested_formats\":[" + video + "," + audio + "],\"format_id\":\"0+1\"}\n";
}

// The stand-in: "-J" answers with the description; a download reads its own, begins the stream of format 0
// in the work folder it names, and waits to be stopped.
QByteArray standInScript(const QString& description) {
  return QStringLiteral(
             "#!/bin/sh\n"
             "for a in \"$@\"; do\n"
             "  case \"$a\" in\n"
             "    --version) echo 2099.01.01; exit 0;;\n"
             "    -J) cat >/dev/null; cat '%1'; exit 0;;\n"
             "  esac\n"
             "done\n"
             "folder=$(grep -o '\"fetchora_folder\":\"[^\"]*\"' | head -n 1 | cut -d'\"' -f4)\n"
             "[ -n \"$folder\" ] || { echo 'ERROR: no folder in the description' >&2; exit 1; }\n"
             "echo begun > \"$folder/stream-0.mp4.part\"\n"
             "exec sleep 600\n")
      .arg(description)
      .toUtf8();
}

// As the downloading tab deletes a row while its task downloads: the download stops, the work folder goes,
// and the job lets go of the task.
class TaskMemory : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // The C library's heaps set up as the program's main does.
    FreedMemory::shareFewHeaps();
    const QString tools = TestEnvironment::makeFolder(QStringLiteral("tools"));
    description = tools + "/description.json";
    const QString standIn = tools + "/yt-dlp";
    ASSERT_TRUE(TestEnvironment::writeFile(standIn, standInScript(description)));
    QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    DownloaderService::initService(standIn);
  }

  // One task of the page the description gives, analysed, begun and removed.
  void removeWhileItDownloads() {
    std::shared_ptr<DownloaderInfo> info = analyse(server->url("/long.mpd"));
    ASSERT_TRUE(info);
    ASSERT_EQ(info->videoFormats.size(), 1);
    info->formatCodes = QStringLiteral("0");
    info->streamCount = 1;
    info->streamsRewritten = true;
    TaskRecorder::bind(info);
    DownloaderService::fileFormatDownload(info);
    const QString work = workFolder(*info);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(work + "/stream-0.mp4.part"); }, kWait))
        << "the download did not begin";
    peak = std::max(peak, residentMegabytes());
    const auto stopped = std::make_shared<std::atomic<bool>>(false);
    DownloaderService::abandonTask(info, [stopped] { *stopped = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped->load(); }, kWait));
    ASSERT_TRUE(QDir(work).removeRecursively());
    DownloadProcessService::release(info);
  }

  QString description;
  double peak = 0;
};

TEST_F(TaskMemory, ATaskRemovedWhileItDownloadsHandsItsMemoryBack) {
  // A small task first: the threads and libraries that a download brings stay for good.
  ASSERT_TRUE(TestEnvironment::writeFile(description, longDescription(10)));
  removeWhileItDownloads();
  ASSERT_TRUE(TestEnvironment::writeFile(description, longDescription(50000)));
  QTest::qWait(2000);
  FreedMemory::giveBackNow();
  const double before = residentMegabytes();
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    removeWhileItDownloads();
    double after = residentMegabytes();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          after = residentMegabytes();
          return after - before < 20.0;
        },
        Waits::kBound))
        << "resident " << before << " MB before, " << peak << " MB at the peak, " << after << " MB after";
  }
}

}  // namespace
