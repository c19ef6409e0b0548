#include "Platform/FreedMemory.h"

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "Platform/Dispatch.h"

namespace FreedMemory {

namespace {

// Long enough for what a job frees after its last callback (its row, deleted later on the main queue) to be
// free by then; short enough that the memory is back before anyone looks.
constexpr int kDelayMs = 1500;

std::atomic<bool> gPending{false};

}  // namespace

void giveBackNow() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void shareFewHeaps() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 2);
  // A fixed size from which blocks are mapped on their own, the most the library would raise it to: left to
  // itself it raises it to the size of each large block freed, and with it the free room it keeps at the
  // end of a heap, to twice that; a trim gives that back for the first heap only. Fixed, the heaps keep
  // little free at their ends. Not lower: fresh pages cost, and blocks below it are reused in the heap.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
}

void giveBackSoon() {
  if (gPending.exchange(true)) return;
  Dispatch::main().asyncAfter(kDelayMs, [] {
    Dispatch::global(Dispatch::QoS::Utility).async([] {
      gPending = false;
      giveBackNow();
    });
  });
}

}  // namespace FreedMemory
