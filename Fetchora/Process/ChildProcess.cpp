#include "ChildProcess.h"

#include <sys/prctl.h>
#include <sys/stat.h>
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
