#pragma once
// Memory bounds for tests: the bytes that operator new hands out are counted for the
// whole test program (see allocation_meter.cpp, linked into the programs that use it),
// and a meter reports the most that were live at once while it ran, above the level at
// its start. Values that Qt keeps in its own buffers (QByteArray, QString) are not
// counted; the project's vectors and strings are.
#include <cstddef>

namespace vrk::test {

class AllocationMeter {
 public:
  AllocationMeter();  // starts measuring
  AllocationMeter(const AllocationMeter&) = delete;
  AllocationMeter& operator=(const AllocationMeter&) = delete;

  // The most bytes live at once since the start, above those live at the start.
  size_t PeakBytes() const;
  // The allocations made since the start.
  size_t Allocations() const;

 private:
  long long start_;
  unsigned long long startCount_;
};

}  // namespace vrk::test
