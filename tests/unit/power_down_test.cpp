// The arithmetic of a power-down: the weekly rate, what each installment
// withdraws, and how an installment is split over withdraw vesting routes.
#include "chain/power_down.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillfin::chain {
namespace {

TEST(PowerDown, RateIsAThirteenthRoundedUp) {
  struct Case {
    int64_t shares, rate;
  } cases[] = {
      {1, 1},
      {12, 1},
      {13, 1},
      {14, 2},
      {26, 2},
      {27, 3},
      {1300000000, 100000000},
      {1000000, 76924},
      {5000000000000, 384615384616},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shares);
    EXPECT_EQ(PowerDownRate(c.shares), c.rate);
  }
}

// Installment after installment, until the total is withdrawn: 13 for a
// total that is no multiple of 13 (the last the remainder), fewer when the
// rounded-up rate gets there first, and never more than the shares held.
TEST(PowerDown, InstallmentsAddUpToTheTotal) {
  struct Case {
    int64_t total;
    int64_t vesting;  // shares held throughout
    std::vector<int64_t> want;
  } cases[] = {
      {100, 1000, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 4}},
      {130, 1000, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
      {27, 1000, {3, 3, 3, 3, 3, 3, 3, 3, 3}},
      {5, 1000, {1, 1, 1, 1, 1}},
      {100, 20, {8, 8, 4}},  // the shares run out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    const int64_t rate = PowerDownRate(c.total);
    int64_t withdrawn = 0;
    int64_t vesting = c.vesting;
    std::vector<int64_t> got;
    while (withdrawn < c.total && vesting > 0 && got.size() < 20) {
      const int64_t share = InstallmentShares(rate, c.total, withdrawn, vesting);
      got.push_back(share);
      withdrawn += share;
      vesting -= share;
    }
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(InstallmentShares(0, 100, 0, 1000), 0);
  EXPECT_EQ(InstallmentShares(8, 100, 0, 0), 0);
}

TEST(PowerDown, SplitOverRoutes) {
  using R = state::WithdrawRouteData;
  struct Case {
    const char* name;
    int64_t shares;
    std::vector<R> routes;
    std::vector<RoutedShare> want_routed;
    int64_t want_kept;
  } cases[] = {
      {"no route", 1000, {}, {}, 1000},
      {"one liquid route of 30 %",
       1000,
       {R{1, "alice", "bob", 3000, false}},
       {{"bob", false, 300}},
       700},
      {"auto-vest routes come first",
       1000,
       {R{1, "alice", "bob", 2500, false}, R{2, "alice", "carol", 2500, true},
        R{3, "alice", "dave", 5000, false}},
       {{"carol", true, 250}, {"bob", false, 250}, {"dave", false, 500}},
       0},
      {"parts truncate, the rest stays",
       7,
       {R{1, "alice", "bob", 3333, false}},
       {{"bob", false, 2}},
       5},
      {"a part of 0 is no part", 3, {R{1, "alice", "bob", 100, true}}, {}, 3},
      {"all of it to one", 999, {R{1, "alice", "bob", 10000, true}}, {{"bob", true, 999}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallmentSplit split = SplitInstallment(c.shares, c.routes);
    EXPECT_EQ(split.routed, c.want_routed);
    EXPECT_EQ(split.kept, c.want_kept);
  }
}

}  // namespace
}  // namespace quillfin::chain
