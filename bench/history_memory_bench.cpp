// Resident memory of a large history and of the player, in the program's own windows as a user reaches them
// from the start window. Each figure is a rise over a baseline, the median of 5 runs:
//   finished_100k_mb            the downloader window's finished tab first shown over 100,000 recorded
//                               downloads, against the same program showing the tab over none
//   finished_reshow_growth_mb   20 more showings of that tab (switching to the other tab and back) and 20
//                               reloads of it, against the level after its first showing
//   converted_100k_mb, converted_reshow_growth_mb   the same for the converter window's converted tab over
//                               100,000 conversion records
//   player_after_close_mb       a clip played in the player window, then the window closed, against the
//                               level before the window first opened
//   player_ten_plays_growth_mb  ten more plays, each closed, against the level after the first close
// Every run is a fresh process (this program with --child), so no run inherits another's heap; each prints
// where its memory is (resident, anonymous and file-backed; the C library's heap in use and what it holds
// free), which is what the lines before the figures show.
// HISTORY_MEMORY_FILES=1 adds the mapped files holding the most memory at each level, HISTORY_MEMORY_ANON=1
// the large anonymous mappings, HISTORY_MEMORY_ARENAS=1 the C library's account of its heaps. Run it on the
// display that the player draws on, with software rendering, on two cores:
//   export LIBGL_ALWAYS_SOFTWARE=1
//   taskset -c 0,1 xvfb-run -a -s "-screen 0 1280x800x24" build/bin/history_memory_bench [runs] [records]
#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "App/AppDelegate.h"
#include "App/ConverterWindowController.h"
#include "App/DownloaderWindowController.h"
#include "App/PlayerWindowController.h"
#include "App/WelcomeWindowController.h"
#include "Components/RowPoolListView.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Converter/ConvertedViewController.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Controllers/Downloader/DownloadedViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/MainTabViewController.h"
#include "Controllers/Others/PlayerViewController.h"
#include "Controllers/Welcome/WelcomeViewController.h"
#include "FetchoraWidgets/Player.h"
#include "HistoryRecords.h"
#include "MemoryLevels.h"
#include "Platform/FreedMemory.h"
#include "Services/Support/DataFolder.h"
#include "support/ClipMaker.h"
#include "support/TestEnvironment.h"

namespace {

using namespace MemoryLevels;

constexpr int kShowings = 20;
constexpr int kReloads = 20;
constexpr int kPlays = 10;

// One level: "name=value" for the parent to read, and where the memory is for a person to read.
void report(const char* name) {
  const struct mallinfo2 heap = mallinfo2();
  std::printf("%s=%.2f\n", name, statusMegabytes("VmRSS"));
  std::fprintf(
      stderr, "  %-10s resident %6.1f MB: anonymous %6.1f, files %5.1f; heap in use %6.1f, held free %5.1f\n",
      name, statusMegabytes("VmRSS"), statusMegabytes("RssAnon"), statusMegabytes("RssFile"),
      (heap.uordblks + heap.hblkhd) / 1048576.0, heap.fordblks / 1048576.0);
  std::fflush(stdout);
  // On request, the C library's own account of its heaps, and the mapped files holding the most memory.
  if (qEnvironmentVariableIsSet("HISTORY_MEMORY_ARENAS")) malloc_info(0, stderr);
  if (qEnvironmentVariableIsSet("HISTORY_MEMORY_ANON")) {
    // Anonymous mappings holding more than 256 kB: the heaps other than the first, blocks mapped alone.
    std::ifstream maps("/proc/self/smaps");
    std::string line, range;
    while (std::getline(maps, line)) {
      if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
        range =
            line.find_first_of("/[") == std::string::npos ? line.substr(0, line.find(' ')) : std::string();
      } else if (!range.empty() && line.rfind("Rss:", 0) == 0 && std::stod(line.substr(4)) > 256) {
        std::fprintf(stderr, "      %7.1f MB anonymous %s\n", std::stod(line.substr(4)) / 1024.0,
                     range.c_str());
      }
    }
  }
  if (qEnvironmentVariableIsSet("HISTORY_MEMORY_FILES")) {
    std::ifstream maps("/proc/self/smaps");
    std::map<std::string, double> byFile;
    std::string line, file;
    while (std::getline(maps, line)) {
      if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
        const size_t slash = line.find_first_of("/[");
        file = slash == std::string::npos ? "[anonymous]" : line.substr(slash);
      } else if (line.rfind("Rss:", 0) == 0) {
        byFile[file] += std::stod(line.substr(4)) / 1024.0;
      }
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [name, mb] : byFile) sorted.emplace_back(mb, name);
    std::sort(sorted.rbegin(), sorted.rend());
    for (size_t i = 0; i < sorted.size() && i < 12; ++i)
      std::fprintf(stderr, "      %7.1f MB %s\n", sorted[i].first, sorted[i].second.c_str());
  }
}

// Switches a home to a tab and waits until the tab's pages have stopped moving.
template <class Home>
bool switchTo(Home* home, int index) {
  home->switchTab(index);
  return waitFor(
      [&] {
        return !home->tabViewController()->isTransitioning() &&
               home->tabViewController()->currentIndex() == index;
      },
      10000, "the tab to show");
}

int finished(int records) {
  if (records > 0) {
    SQLite::Database db(DataFolder::filePath("db.sqlite3").toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    std::mt19937 random(20261214);
    HistoryRecords::fillDownloads(db, 0, records, random);
  }
  AppDelegate delegate;
  WelcomeViewController* welcome = launch(delegate);
  if (!welcome) return 1;
  welcome->toDownloaderAction();
  auto* home = shownScreen<DownloaderViewController>(DownloaderWindowController::shared(), "downloader");
  if (!home) return 1;
  auto* list = qobject_cast<DownloadedViewController*>(home->tabViewController()->widget(1));
  if (!list) return 1;
  int loads = 0;
  QObject::connect(list, &DownloadedViewController::downloadedInfosLoaded, [&loads] { ++loads; });
  // The first showing loads twice at most (the tab may have been shown empty before its load came back).
  if (!switchTo(home, 1) || !waitFor([&] { return loads >= 1; }, 60000, "the first load")) return 1;
  quiet();
  report("first");
  {
    const DownloadedRecords& records = *list->downloadedInfo;
    const DownloadedRecords::Footprint bytes = records.footprint();
    const double n = std::max(1, records.size());
    std::fprintf(
        stderr,
        "  %d records, per record: row %.0f B, texts %.0f B, search and sort keys %.0f B, orders %.0f B; "
        "%d row widgets\n",
        records.size(), double(bytes.rows) / n, double(bytes.texts) / n, double(bytes.keys) / n,
        // the kept sort order and the shown rows, an index each
        2.0 * sizeof(int), list->tableView()->pooledWidgetCount());
  }
  for (int i = 0; i < kShowings; ++i) {
    const int before = loads;
    if (!switchTo(home, 0) || !switchTo(home, 1)) return 1;
    if (!waitFor([&] { return loads > before; }, 60000, "a load")) return 1;
  }
  for (int i = 0; i < kReloads; ++i) {
    const int before = loads;
    list->loadDownloadedInfos();
    if (!waitFor([&] { return loads > before; }, 60000, "a reload")) return 1;
  }
  quiet();
  report("again");
  return 0;
}

int converted(int records) {
  if (records > 0) {
    SQLite::Database db(DataFolder::filePath("db.sqlite3").toStdString(),
                        SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    std::mt19937 random(20261215);
    HistoryRecords::fillConversions(db, 0, records, random);
  }
  AppDelegate delegate;
  WelcomeViewController* welcome = launch(delegate);
  if (!welcome) return 1;
  welcome->toConverterAction();
  auto* home = shownScreen<ConverterViewController>(ConverterWindowController::shared(), "converter");
  if (!home) return 1;
  auto* list = qobject_cast<ConvertedViewController*>(home->tabViewController()->widget(1));
  if (!list) return 1;
  const auto loaded = [&] { return !list->isLoading(); };
  if (!switchTo(home, 1) || !waitFor(loaded, 60000, "the first load")) return 1;
  quiet();
  report("first");
  {
    const ConvertedRecords& records = *list->convertedInfoArray;
    const ConvertedRecords::Footprint bytes = records.footprint();
    const double n = std::max(1, records.size());
    std::fprintf(stderr,
                 "  %d records, per record: row %.0f B, texts %.0f B, shown rows %.0f B; %d row widgets\n",
                 records.size(), double(bytes.rows) / n, double(bytes.texts) / n, double(sizeof(int)),
                 list->tableView->pooledWidgetCount());
  }
  for (int i = 0; i < kShowings; ++i) {
    if (!switchTo(home, 0) || !switchTo(home, 1) || !waitFor(loaded, 60000, "a load")) return 1;
  }
  for (int i = 0; i < kReloads; ++i) {
    list->loadData();
    if (!waitFor(loaded, 60000, "a reload")) return 1;
  }
  quiet();
  report("again");
  return 0;
}

// Plays the clip in the player window until two seconds of it have been shown, then closes the window.
bool playAndClose(const QString& clip) {
  PlayerWindowController::showPlayerWindow(
      PlayerItemInfo{QUrl::fromLocalFile(clip), QStringLiteral("Ten seconds"), 10, 900, 506});
  auto* screen = shownScreen<PlayerViewController>(PlayerWindowController::shared(), "player");
  if (!screen) return false;
  if (!waitFor([&] { return screen->currentTime >= 2; }, 30000, "the clip to play")) return false;
  PlayerWindowController::shared()->window()->close();
  return waitFor([&] { return !screen->player && !screen->playerItemInfo; }, 10000, "the player to stop");
}

int player() {
  const QString clip = TestEnvironment::root() + "/clips/ten.mp4";
  ClipMaker::Clip shape;
  shape.width = 1280;
  shape.height = 720;
  shape.seconds = 10;
  if (!ClipMaker::make(clip, shape)) return 1;
  Player::setAudioOutput(QStringLiteral("null"));
  AppDelegate delegate;
  if (!launch(delegate)) return 1;
  quiet();
  report("before");
  if (!playAndClose(clip)) return 1;
  quiet();
  report("closed");
  for (int i = 0; i < kPlays; ++i) {
    if (!playAndClose(clip)) return 1;
  }
  quiet();
  report("plays");
  return 0;
}

int child(const QString& scenario, int records) {
  QTemporaryDir home(QDir::tempPath() + "/quillon-bench-XXXXXX");
  TestEnvironment::prepare(home.path());
  QDir().mkpath(DataFolder::path());
  if (scenario == "finished") return finished(records);
  if (scenario == "converted") return converted(records);
  if (scenario == "player") return player();
  return 64;
}

// One child run: its "name=value" lines, or nothing when it failed.
std::map<std::string, double> run(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + arguments);
  std::map<std::string, double> values;
  if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    std::fprintf(stderr, "the run %s failed\n", qPrintable(arguments.join(' ')));
    return values;
  }
  for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
    const qsizetype at = line.indexOf('=');
    if (at > 0) values[line.left(at).toStdString()] = line.mid(at + 1).toDouble();
  }
  return values;
}

double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program's main does, before any thread starts.
  FreedMemory::shareFewHeaps();
  if (argc >= 3 && std::string(argv[1]) == "--child") {
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    QApplication::setQuitOnLastWindowClosed(false);
    return child(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : 0);
  }
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const QString records = QString::number(argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000);

  std::map<std::string, std::vector<double>> rises;
  for (int i = 0; i < runs; ++i) {
    std::fprintf(stderr, "run %d of %d\n", i + 1, runs);
    for (const char* list : {"finished", "converted"}) {
      std::fprintf(stderr, " %s, empty:\n", list);
      const auto empty = run({list, "0"});
      std::fprintf(stderr, " %s, %s records:\n", list, qPrintable(records));
      const auto full = run({list, records});
      if (empty.count("first") && full.count("first") && full.count("again")) {
        rises[std::string(list) + "_100k_mb"].push_back(full.at("first") - empty.at("first"));
        rises[std::string(list) + "_reshow_growth_mb"].push_back(full.at("again") - full.at("first"));
      }
    }
    std::fprintf(stderr, " player:\n");
    const auto played = run({"player"});
    if (played.count("before") && played.count("closed") && played.count("plays")) {
      rises["player_after_close_mb"].push_back(played.at("closed") - played.at("before"));
      rises["player_ten_plays_growth_mb"].push_back(played.at("plays") - played.at("closed"));
    }
  }
  int failed = 0;
  for (const char* name :
       {"finished_100k_mb", "finished_reshow_growth_mb", "converted_100k_mb", "converted_reshow_growth_mb",
        "player_after_close_mb", "player_ten_plays_growth_mb"}) {
    const std::vector<double>& values = rises[name];
    failed += values.size() != size_t(runs);
    std::string each;
    for (double value : values)
      each += (each.empty() ? "" : " ") + QString::number(value, 'f', 1).toStdString();
    std::printf("%s=%.1f  (runs: %s)\n", name, median(values), each.c_str());
  }
  return failed ? 1 : 0;
}
