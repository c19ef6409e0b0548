#pragma once

#include <functional>

class QWidget;

// How a row leaves a list: for half a second it slides right by its own width while it fades to 0.2, then
// completion runs. The row stays where it ended until the list drops it or restore() brings it back.
namespace RemovalAnimation {

constexpr int kDurationMs = 500;

void run(QWidget* row, const std::function<void()>& completion);

// Full opacity again and the place its layout gives it, for a row that stays listed after all.
void restore(QWidget* row);

}  // namespace RemovalAnimation
