#pragma once
// The memory that data sets being received may take, all associations of the listener
// together. Each association collects a data set's fragments in memory until its last
// one; without a bound, a few peers that send large unfinished data sets could take
// every byte the machine has. A fragment that would pass the budget is refused (its
// association is aborted), except for the data set that holds all of it: a single
// object larger than the budget still comes in when no other is being received.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vrk {

class DataSetBudget {
 public:
  explicit DataSetBudget(size_t limit) : limit_(limit) {}

  // A quarter of the physical memory, at least 1 GiB.
  static size_t DefaultLimit();

  // Counts `bytes` more for a data set of which `held` bytes are counted already;
  // false (and nothing counted) when that would pass the limit while other data sets
  // hold a part of it.
  bool Take(size_t held, size_t bytes);
  void Give(size_t bytes) { total_.fetch_sub(bytes); }

  size_t Limit() const { return limit_; }
  size_t Held() const { return total_.load(); }

 private:
  const size_t limit_;
  std::atomic<size_t> total_{0};
};

// What one association has counted of the data set it is collecting; given back when
// the data set is complete, dropped, or the association ends.
class BudgetShare {
 public:
  BudgetShare() = default;
  ~BudgetShare() { Release(); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

  void Use(std::shared_ptr<DataSetBudget> budget);
  const DataSetBudget* Budget() const { return budget_.get(); }
  // True when there is no budget or it took the bytes.
  bool Take(size_t bytes);
  void Release();
  size_t Counted() const { return counted_; }

 private:
  std::shared_ptr<DataSetBudget> budget_;
  size_t counted_ = 0;
};

}  // namespace vrk
