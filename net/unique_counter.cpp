#include "net/unique_counter.h"

#include <atomic>

namespace vrk {

namespace {

std::atomic<uint32_t> counter{1};

// One step of "make odd, take, add one" as a single exchange, so that two threads
// never draw the same value.
uint32_t DrawOdd() {
  uint32_t current = counter.load();
  for (;;) {
    const uint32_t odd = current | 1u;
    if (counter.compare_exchange_weak(current, odd + 1)) return odd;
  }
}

}  // namespace

void UniqReset() { counter.store(1); }

uint8_t UniqNext() { return static_cast<uint8_t>(counter.fetch_add(1)); }

uint8_t UniqOdd8() { return static_cast<uint8_t>(DrawOdd()); }

uint16_t UniqOdd() { return static_cast<uint16_t>(DrawOdd()); }

}  // namespace vrk
