// The replaceable allocation functions of this test program, counting the bytes they
// hand out. One meter at a time (tests of one program run one after another).
#include "support/allocation_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Shared by the whole program and changed from any thread that allocates, hence atomic. The byte
// counts are signed so that differences between them may fall below zero.
std::atomic<long long> live{0};
std::atomic<long long> peak{0};
std::atomic<unsigned long long> count{0};

// Measures the usable size of the block, not the size asked for. Release can read the same figure
// from the pointer alone, so additions and subtractions cancel out.
void Count(void* p) {
  if (p == nullptr) return;
  const auto size = static_cast<long long>(malloc_usable_size(p));
  // fetch_add returns the old value; adding size gives the level right after this allocation.
  const long long now = live.fetch_add(size) + size;
  count.fetch_add(1, std::memory_order_relaxed);
  long long seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen with the current peak. The loop ends once now is stored or
  // another thread has set a peak at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void Release(void* p) {
  if (p == nullptr) return;
  // The size has to be read before free, while the block is still valid.
  live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}

void* Allocate(std::size_t size) {
  // malloc(0) may return null, which would pass for exhausted memory here.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  Count(p);
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  // Rounds up to a multiple of the alignment for aligned_alloc: 100 bytes at alignment 64 become
  // 163 / 64 * 64 = 128. A size of 0 stays 0 and is replaced by one alignment unit below.
  const std::size_t rounded = (size + align - 1) / align * align;
  void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded);
  if (p == nullptr) throw std::bad_alloc();
  Count(p);
  return p;
}

template <typename F>
void* NoThrow(F allocate) noexcept {
  try {
    return allocate();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

namespace vrk::test {

// Lowers the shared peak to the present level, so starting a second meter disturbs one still
// running.
AllocationMeter::AllocationMeter() : start_(live.load()), startCount_(count.load()) { peak.store(start_); }

size_t AllocationMeter::PeakBytes() const {
  const long long most = peak.load() - start_;
  return most > 0 ? static_cast<size_t>(most) : 0;
}

size_t AllocationMeter::Allocations() const { return static_cast<size_t>(count.load() - startCount_); }

}  // namespace vrk::test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return NoThrow([size] { return Allocate(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return NoThrow([size] { return Allocate(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AllocateAligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NoThrow([=] { return AllocateAligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NoThrow([=] { return AllocateAligned(size, alignment); });
}

// All forms end in free, which also takes blocks from aligned_alloc; the size and alignment
// arguments aren't needed.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
