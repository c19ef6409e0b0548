#pragma once

#include <functional>

// Queues in the manner the program was designed around: the main queue (the Qt event loop of the main thread)
// and global queues over thread pools.
namespace Dispatch {

enum class QoS { Default, Utility };

class Queue {
 public:
  virtual ~Queue() = default;
  virtual void async(std::function<void()> work) = 0;
  // Runs work and returns when it has run. On the main queue called from the main thread it runs in place.
  virtual void sync(std::function<void()> work) = 0;
  // Runs work after at least ms milliseconds.
  virtual void asyncAfter(int ms, std::function<void()> work) = 0;
};

Queue& main();
// Over thread pools of their own, apart from Qt's global pool, which Qt's painting waits on.
Queue& global(QoS qos = QoS::Default);
// Returns once the default global queue has run everything given to it; the application's end waits so too.
void waitForDefaultQueue();

bool isMainThread();

}  // namespace Dispatch
