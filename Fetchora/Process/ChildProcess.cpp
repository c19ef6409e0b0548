#include "ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMetaObject>
#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <vector>

namespace Fetchora {

namespace {

struct Worker {
  QThread* thread = nullptr;
  QObject* context = nullptr;
};

std::mutex gWorkersMutex;
QHash<QString, Worker> gWorkers;

struct Child {
  qint64 pid = 0;
  ChildCleanup cleanup;
};

std::mutex gChildrenMutex;
std::map<quint64, Child> gChildren;
quint64 gNextToken = 1;
std::atomic<bool> gShuttingDown{false};

// Worker threads end with the application object, which ends any child still tied to them.
void stopWorkers() {
  std::vector<QThread*> threads;
  {
    std::lock_guard lock(gWorkersMutex);
    for (const Worker& w : gWorkers) {
      threads.push_back(w.thread);
    }
  }
  for (QThread* t : threads) {
    t->quit();
  }
  for (QThread* t : threads) {
    t->wait(3000);
  }
}

Worker worker(const QString& name) {
  std::lock_guard lock(gWorkersMutex);
  auto it = gWorkers.find(name);
  if (it != gWorkers.end()) {
    return *it;
  }
  if (gWorkers.isEmpty()) {
    qAddPostRoutine(stopWorkers);
  }
  Worker w;
  w.thread = new QThread;
  w.thread->setObjectName(name);
  w.context = new QObject;
  w.context->moveToThread(w.thread);
  QObject::connect(w.thread, &QThread::finished, w.context, &QObject::deleteLater);
  w.thread->start();
  gWorkers.insert(name, w);
  return w;
}

// In the child, between fork and exec, where only async-signal-safe calls may be made: every descriptor above
// standard error closes at exec, whoever opened it (a library's without close-on-exec, a dup() of ours that
// another thread had open at the fork), so that no file or socket of the program is held by a tool.
void closeAtExecAboveStandardError() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  // A kernel older than 5.11 has no close_range() with close-on-exec: each descriptor listed is marked, a few
  // at a time, for QProcess runs the child as vfork() does, on a stack of a few kilobytes inside our own.
  const int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  alignas(dirent64) char buffer[256];
  for (;;) {
    const long length = ::syscall(SYS_getdents64, listing, buffer, sizeof buffer);
    if (length <= 0) break;
    for (long at = 0; at < length;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      int fd = 0;
      const char* digit = entry->d_name;
      for (; *digit >= '0' && *digit <= '9'; ++digit) fd = fd * 10 + (*digit - '0');
      if (*digit == '\0' && digit != entry->d_name && fd > 2 && fd != listing)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  ::close(listing);
}

bool groupAlive(qint64 pid) {
  return ::kill(-static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace

QThread* workerThread(const QString& name) {
  return worker(name).thread;
}

void runOn(QThread* thread, std::function<void()> f) {
  QObject* context = nullptr;
  {
    std::lock_guard lock(gWorkersMutex);
    for (const Worker& w : gWorkers) {
      if (w.thread == thread) {
        context = w.context;
        break;
      }
    }
  }
  if (!context) {
    return;
  }
  QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

void prepareChild(QProcess& process, int niceness, bool privateFiles) {
  process.setChildProcessModifier([niceness, privateFiles] {
    ::setpgid(0, 0);
    if (privateFiles) {
      ::umask(077);
    }
    if (niceness > 0) {
      [[maybe_unused]] const int raised = ::nice(niceness);
    }
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    closeAtExecAboveStandardError();
  });
}

bool signalGroup(qint64 pid, int signal) {
  if (pid <= 0) {
    return false;
  }
  return ::kill(-static_cast<pid_t>(pid), signal) == 0;
}

quint64 registerChild(qint64 pid, ChildCleanup cleanup) {
  std::lock_guard lock(gChildrenMutex);
  const quint64 token = gNextToken++;
  gChildren.emplace(token, Child{pid, std::move(cleanup)});
  return token;
}

void setChildCleanup(quint64 token, ChildCleanup cleanup) {
  std::lock_guard lock(gChildrenMutex);
  auto it = gChildren.find(token);
  if (it != gChildren.end()) {
    it->second.cleanup = std::move(cleanup);
  }
}

void unregisterChild(quint64 token) {
  std::lock_guard lock(gChildrenMutex);
  gChildren.erase(token);
}

bool isShuttingDown() {
  return gShuttingDown.load();
}

void shutdown(std::chrono::milliseconds grace) {
  gShuttingDown.store(true);
  std::vector<Child> children;
  {
    std::lock_guard lock(gChildrenMutex);
    for (auto& [token, child] : gChildren) {
      children.push_back(child);
    }
  }
  for (const Child& c : children) {
    signalGroup(c.pid, SIGCONT);
    signalGroup(c.pid, SIGTERM);
  }
  auto allGone = [&] {
    for (const Child& c : children) {
      if (groupAlive(c.pid)) {
        return false;
      }
    }
    return true;
  };
  QElapsedTimer timer;
  timer.start();
  while (!allGone() && timer.elapsed() < grace.count()) {
    QThread::msleep(20);
  }
  if (!allGone()) {
    for (const Child& c : children) {
      signalGroup(c.pid, SIGKILL);
    }
    timer.restart();
    while (!allGone() && timer.elapsed() < 1000) {
      QThread::msleep(20);
    }
  }
  for (const Child& c : children) {
    if (c.cleanup) {
      c.cleanup();
    }
  }
}

}  // namespace Fetchora
