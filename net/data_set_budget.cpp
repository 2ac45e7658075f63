/*
 * Counts bytes against a shared limit without a lock; a BudgetShare passes its own part along, so
 * the budget can tell whether others hold memory.
 */
#include "net/data_set_budget.h"

#include <algorithm>

#include "platform/system_info.h"

namespace vrk {

size_t DataSetBudget::DefaultLimit() {
  constexpr uint64_t kMinimum = uint64_t{1} << 30;
  const uint64_t quarter = platform::PhysicalMemoryBytes() / 4;
  return static_cast<size_t>(std::min<uint64_t>(std::max(quarter, kMinimum), SIZE_MAX));
}

bool DataSetBudget::Take(size_t held, size_t bytes) {
  size_t total = total_.load();
  for (;;) {
    // With limit 100 and held 90, 20 more bytes pass at total 90 but not at 95.
    if (bytes > limit_ - std::min(total, limit_) && total != held) return false;
    // A failed exchange reloads total, so the check runs again.
    if (total_.compare_exchange_weak(total, total + bytes)) return true;
  }
}

void BudgetShare::Use(std::shared_ptr<DataSetBudget> budget) {
  Release();
  budget_ = std::move(budget);
}

bool BudgetShare::Take(size_t bytes) {
  if (!budget_) return true;
  if (!budget_->Take(counted_, bytes)) return false;
  counted_ += bytes;
  return true;
}

void BudgetShare::Release() {
  if (budget_ && counted_ > 0) budget_->Give(counted_);
  counted_ = 0;
}

}  // namespace vrk
