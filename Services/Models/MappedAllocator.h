#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

// An allocator for the large blocks of packed records: each block is a mapping of its own, given back to
// the system the moment it is freed. From the C library's heap, 100,000 records replaced by a reload
// stayed with the library until a trim, which holds every allocating thread for tens of milliseconds, and
// the library keeps more free after freeing big blocks. Only for blocks of many kilobytes: each is at
// least a page.
template <class T>
struct MappedAllocator {
  using value_type = T;

  MappedAllocator() = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}

  // The pages are made at once: a block is filled right after it is made, and on a virtual machine a fault
  // per page costs tens of microseconds (a 100,000-record load took twice as long faulting its pages in).
  T* allocate(size_t count) {
    void* mapped = mmap(nullptr, bytes(count), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(mapped);
  }
  void deallocate(T* block, size_t count) noexcept { munmap(block, bytes(count)); }

  template <class U>
  bool operator==(const MappedAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static size_t bytes(size_t count) { return count == 0 ? 1 : count * sizeof(T); }
};

using MappedBytes = std::basic_string<char, std::char_traits<char>, MappedAllocator<char>>;
template <class T>
using MappedVector = std::vector<T, MappedAllocator<T>>;
