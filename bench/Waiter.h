#pragma once

#include <condition_variable>
#include <mutex>

// Lets a benchmark's thread wait for a completion that Fetchora calls on one of its own threads.
struct Waiter {
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;

  void signal() {
    std::lock_guard lock(mutex);
    done = true;
    ready.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return done; });
  }
};
