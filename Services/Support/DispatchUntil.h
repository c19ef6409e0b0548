#pragma once

#include <functional>

// A one-flag gate: an action runs only until the gate is fulfilled. The title-bar accessory repeats its
// layout defaults with it until its view has appeared. Main thread only.
class DispatchUntil {
 public:
  void execute(const std::function<void()>& action) {
    if (!mIsFulfilled && action) action();
  }
  void fulfill() { mIsFulfilled = true; }
  void reset() { mIsFulfilled = false; }
  bool isFulfilled() const { return mIsFulfilled; }

 private:
  bool mIsFulfilled = false;
};
