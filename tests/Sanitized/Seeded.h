#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <cstddef>
#include <random>

// Generated inputs for the sanitized tests: choices drawn from a seed, the same on every machine, so that a
// seed that once found a fault finds it again.
class Seeded {
 public:
  explicit Seeded(quint64 seed) : random_(seed) {}
  int below(int n) { return static_cast<int>(random_() % static_cast<quint64>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  const T& pick(const T (&list)[N]) {
    return list[below(N)];
  }

 private:
  std::mt19937_64 random_;
};

// Long enough to reach the rare shapes, short enough for a test run.
inline constexpr qint64 kGeneratingForMs = 3000;

// tried(seed) for the seeds 0, 1, 2… while the time lasts, or until five of them failed (tried gives false):
// a fault found is shown by its first seeds, not by thousands of reports.
template <typename Tried>
void forSeeds(Tried tried) {
  QElapsedTimer timer;
  timer.start();
  int failures = 0;
  for (quint64 seed = 0; timer.elapsed() < kGeneratingForMs && failures < 5; ++seed) {
    if (!tried(seed)) ++failures;
  }
}
