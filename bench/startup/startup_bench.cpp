// Launch to first window: runs a bare Qt Widgets window and Quillon one after the other, each several
// times, on the X display it is given, and reports the time from the launch to the first top-level
// window being mapped, the shared libraries the program has mapped by then, and the ratio of the two
// programs' medians.
//
// Run it under one X server, e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bin/startup_bench [--runs 11]
// It watches the root window for MapNotify itself, before each program starts, so nothing inside the
// programs is timed by the programs. Every Quillon launch gets a fresh home folder.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Sample {
  double milliseconds = -1;
  int libraries = 0;
};

// Distinct shared objects in a process's address space, as the kernel lists them.
int mappedLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  std::string line;
  while (std::getline(maps, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    const std::string name = fs::path(path).filename().string();
    if (name.find(".so") != std::string::npos) files.insert(path);
  }
  return int(files.size());
}

void drain(xcb_connection_t* connection) {
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
}

// Waits for the next window mapped as a child of the root; false after timeoutMs.
bool waitForMap(xcb_connection_t* connection, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
  for (;;) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
      std::free(event);
      if (mapped) return true;
    }
    if (xcb_connection_has_error(connection)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    poll(&fd, 1, int(left));
  }
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced =
        std::any_of(changes.begin(), changes.end(), [&](auto& c) { return c.first == name; });
    if (!replaced) out.push_back(entry);
  }
  for (const auto& [name, value] : changes) out.push_back(name + "=" + value);
  return out;
}

Sample launch(xcb_connection_t* connection, const std::string& program, bool freshHome) {
  std::string home;
  std::vector<std::pair<std::string, std::string>> changes{{"QT_QPA_PLATFORM", "xcb"}};
  if (freshHome) {
    char pattern[] = "/tmp/quillon-startup-XXXXXX";
    home = mkdtemp(pattern);
    for (const char* sub : {"/home/.config", "/home/.local/share", "/home/.cache", "/home/Videos"}) {
      fs::create_directories(home + sub);
    }
    std::ofstream(home + "/home/.config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
    changes.insert(changes.end(), {{"HOME", home + "/home"},
                                   {"XDG_CONFIG_HOME", home + "/home/.config"},
                                   {"XDG_DATA_HOME", home + "/home/.local/share"},
                                   {"XDG_CACHE_HOME", home + "/home/.cache"}});
  }
  std::vector<std::string> environment = environmentWith(changes);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  drain(connection);
  Sample sample;
  pid_t pid = 0;
  const auto start = Clock::now();
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (waitForMap(connection, 30000)) {
    sample.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    sample.libraries = mappedLibraries(pid);
  }
  stop(pid);
  if (!home.empty()) fs::remove_all(home);
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? -1 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path here = fs::canonical("/proc/self/exe").parent_path();
  std::string quillon = (here / "Quillon").string();
  std::string bare = (here / "bare_qt_window").string();
  int runs = 11;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--quillon")
      quillon = argv[i + 1];
    else if (option == "--bare")
      bare = argv[i + 1];
  }

  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "no X display: run this under xvfb-run\n");
    return 2;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);

  std::vector<double> bareTimes, quillonTimes;
  std::vector<double> bareLibraries, quillonLibraries;
  // Alternating keeps a change in the machine's load from falling on one program only.
  for (int i = 0; i < runs; ++i) {
    const Sample b = launch(connection, bare, false);
    const Sample q = launch(connection, quillon, true);
    if (b.milliseconds < 0 || q.milliseconds < 0) {
      std::fprintf(stderr, "run %d: no window was mapped within 30 s\n", i + 1);
      return 1;
    }
    std::printf("run %2d  bare %8.1f ms %4d libs   quillon %8.1f ms %4d libs\n", i + 1, b.milliseconds,
                b.libraries, q.milliseconds, q.libraries);
    std::fflush(stdout);
    bareTimes.push_back(b.milliseconds);
    quillonTimes.push_back(q.milliseconds);
    bareLibraries.push_back(b.libraries);
    quillonLibraries.push_back(q.libraries);
  }
  const double bareMedian = median(bareTimes);
  const double quillonMedian = median(quillonTimes);
  std::printf("\nlaunch to first map, median of %d: bare Qt window %.1f ms, Quillon %.1f ms, ratio %.2f\n",
              runs, bareMedian, quillonMedian, quillonMedian / bareMedian);
  std::printf("shared libraries mapped at the first window: bare Qt window %.0f, Quillon %.0f\n",
              median(bareLibraries), median(quillonLibraries));
  cpu_set_t cores;
  CPU_ZERO(&cores);
  sched_getaffinity(0, sizeof cores, &cores);
  std::printf("cores this ran on: %d\n", CPU_COUNT(&cores));
  xcb_disconnect(connection);
  return 0;
}
