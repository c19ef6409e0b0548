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
  // A fixed size from which blocks are mapped on their own: left to itself the library raises it to the
  // size of each large block freed (up to 32 MB), and then keeps up to twice that free at the end of a
  // heap, which a trim gives back for the first heap only.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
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
