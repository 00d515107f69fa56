#pragma once
// Vectors of zero bytes that cost no pass over their memory. calloc hands large blocks out as fresh
// pages, which the system zeroes as they are first touched, so a job's buffers are set up at once
// and the first touches fall where the work is spread over the threads.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace quorlane {

template <class T>
struct ZeroedAllocator {
  using value_type = T;

  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    if (void* memory = std::calloc(count, sizeof(T))) return static_cast<T*>(memory);
    throw std::bad_alloc();
  }
  void deallocate(T* memory, size_t) noexcept { std::free(memory); }

  // Default-initialisation: elements of trivial types keep the zero bytes calloc gave them.
  template <class U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept {
    return true;
  }
};

// For trivial element types, whose zero bytes are their zero value.
template <class T>
using ZeroedVector = std::vector<T, ZeroedAllocator<T>>;

// Replaces buffer by size zero elements in new memory; false (buffer empty) when there is none.
template <class T>
bool allocateZeroed(ZeroedVector<T>& buffer, size_t size) {
  try {
    buffer = ZeroedVector<T>(size);
    return true;
  } catch (const std::bad_alloc&) {
    buffer = {};
    return false;
  }
}

}  // namespace quorlane
