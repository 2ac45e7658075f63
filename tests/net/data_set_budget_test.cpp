// The memory budget of the data sets being received: what it takes and refuses, and
// what it gives back.
#include "net/data_set_budget.h"

#include <gtest/gtest.h>

namespace vrk {
namespace {

TEST(DataSetBudget, RefusesWhatWouldPassItWhileOthersHoldAPart) {
  auto budget = std::make_shared<DataSetBudget>(1000);
  BudgetShare first, second;
  first.Use(budget);
  second.Use(budget);
  EXPECT_TRUE(first.Take(600));
  EXPECT_TRUE(second.Take(400));  // exactly the budget
  EXPECT_FALSE(second.Take(1));
  EXPECT_FALSE(first.Take(1));
  EXPECT_EQ(budget->Held(), 1000u);
  second.Release();
  EXPECT_EQ(budget->Held(), 600u);
  EXPECT_TRUE(first.Take(400));
}

// A single data set larger than the budget still comes in while it is alone; a second
// one may then take nothing, and the large one is refused once another holds a part.
TEST(DataSetBudget, ADataSetAloneMayPassIt) {
  auto budget = std::make_shared<DataSetBudget>(1000);
  BudgetShare large, other;
  large.Use(budget);
  other.Use(budget);
  EXPECT_TRUE(large.Take(900));
  EXPECT_TRUE(large.Take(900));
  EXPECT_EQ(budget->Held(), 1800u);
  EXPECT_FALSE(other.Take(1));
  large.Release();
  EXPECT_TRUE(other.Take(10));
  EXPECT_TRUE(large.Take(990));
  EXPECT_FALSE(large.Take(1));
}

TEST(DataSetBudget, AShareGivesBackWhatItHoldsWhenItGoes) {
  auto budget = std::make_shared<DataSetBudget>(100);
  {
    BudgetShare share;
    share.Use(budget);
    EXPECT_TRUE(share.Take(70));
    EXPECT_EQ(share.Counted(), 70u);
  }
  EXPECT_EQ(budget->Held(), 0u);
  BudgetShare unbounded;  // no budget: takes anything
  EXPECT_TRUE(unbounded.Take(size_t{1} << 40));
  EXPECT_GE(DataSetBudget::DefaultLimit(), size_t{1} << 30);
}

}  // namespace
}  // namespace vrk
