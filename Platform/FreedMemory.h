#pragma once

// The C library keeps what the program frees in its heaps, one per thread that allocated, and hands little
// of it back on its own: after many finished downloads and conversions those heaps hold megabytes that
// nothing uses. Asking after a piece of work has ended returns the free pages to the system. Asking costs:
// a hand-back walks every heap, holding each while it does (some 3 ms, 8 at most, after a load of 100,000
// finished downloads on two cores), so it is asked only where what it returns is not simply taken again by
// the next piece of the same work; a list load is not such a place (bench/freed_memory_bench).
namespace FreedMemory {

// Hands freed heap pages back a little later, off the main thread; calls that come close together (a batch
// of jobs ending) give one hand-back. Safe from any thread.
void giveBackSoon();

// Hands them back now, on the calling thread.
void giveBackNow();

// Lets the program's threads share two heaps instead of one per thread and core (up to 8 per core): each
// heap keeps its own freed pages, so many heaps hold many megabytes free. Also keeps the heaps from holding
// ever more free at their ends after large blocks are freed (libmpv's threads left some 10 MB in the second
// heap over ten plays otherwise). Called first thing in main, before any thread starts.
void shareFewHeaps();

}  // namespace FreedMemory
