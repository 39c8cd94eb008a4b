// The arithmetic of post payouts and inflation: a table of posts (no votes,
// one voter, curation by vote age, beneficiaries, percent_hbd 0 and 10000,
// declined payout, max_accepted_payout, dust, curation disabled) against
// their payout worked out by hand; the claims' decay and the inflation
// split by block.
#include "chain/rewards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillfin::chain {
namespace {

// 1,000 HIVE in the fund; a post of 10^9 net rshares in recent claims of
// 10^10 earns 100.000 HIVE. 0.250 HBD per HIVE, 2,000 VESTS per HIVE.
PayoutInput onePost() {
  PayoutInput in;
  in.reward_balance = 1000000;
  in.recent_claims = 10000000000;
  in.net_rshares = 1000000000;
  in.votes = {{"bob", 1000000000, 0}};
  in.price = RewardPrice{250, 1000};
  in.reward_vesting = VestingPrice{1000, 2000000000};
  return in;
}

struct Want {
  int64_t reward = 0;
  int64_t claimed = 0;
  std::vector<std::pair<std::string, int64_t>> curators;  // name, HIVE tokens
  std::vector<std::pair<std::string, int64_t>> beneficiary_hbd;
  int64_t beneficiary_tokens = 0;
  int64_t author_tokens = 0;
  int64_t author_hbd = 0;
  int64_t author_vests = 0;
};

TEST(PostPayoutTest, TableOfPosts) {
  struct Case {
    const char* name;
    void (*change)(PayoutInput&);
    Want want;
  };
  const Case cases[] = {
      {"no votes",
       [](PayoutInput& in) {
         in.net_rshares = 0;
         in.votes.clear();
       },
       {}},
      {"net rshares below zero", [](PayoutInput& in) { in.net_rshares = -5; }, {}},
      // 100 HIVE: 50 to bob; of alice's 50, 25 HIVE as 6.250 HBD and 25 HIVE
      // as 50,000 VESTS.
      {"one voter, half in HBD",
       [](PayoutInput&) {},
       {100000, 100000, {{"bob", 50000}}, {}, 0, 50000, 6250, 50000000000}},
      {"percent_hbd 0 pays all in VESTS",
       [](PayoutInput& in) { in.percent_hbd = 0; },
       {100000, 100000, {{"bob", 50000}}, {}, 0, 50000, 0, 100000000000}},
      // carol's 25% of alice's 50 HIVE: 12.500, of which 6.250 HIVE as
      // 1.562 HBD; hive.fund's 10%: 5 HIVE as 1.250 HBD. alice keeps 32.500:
      // 16.250 HIVE as 4.062 HBD, 16.250 HIVE as 32,500 VESTS.
      {"beneficiaries first",
       [](PayoutInput& in) {
         in.beneficiaries = {{"carol", 2500}, {"hive.fund", 1000}};
       },
       {100000,
        100000,
        {{"bob", 50000}},
        {{"carol", 1562}, {"hive.fund", 1250}},
        17500,
        32500,
        4062,
        32500000000}},
      {"declined payout", [](PayoutInput& in) { in.max_accepted_payout = 0; }, {}},
      // 10 HBD is 40 HIVE.
      {"max_accepted_payout caps the reward",
       [](PayoutInput& in) { in.max_accepted_payout = 10000; },
       {40000, 40000, {{"bob", 20000}}, {}, 0, 20000, 2500, 20000000000}},
      // 0.079 HIVE is 0.019 HBD, under 0.020.
      {"dust pays nothing", [](PayoutInput& in) { in.net_rshares = 790000; }, {}},
      // bob's early 6e8 weigh 6e8, carol's 4e8 a day and a half later weigh
      // 2e8: 37.500 and 12.500 of the 50 HIVE.
      {"curation by vote age",
       [](PayoutInput& in) {
         in.votes = {{"carol", 400000000, 36 * 3600}, {"bob", 600000000, 0}};
       },
       {100000, 100000, {{"bob", 37500}, {"carol", 12500}}, {}, 0, 50000, 6250, 50000000000}},
      // dave's vote four days in weighs an eighth; a downvote none. Shares
      // are truncated: what they leave stays in the fund.
      {"late votes and downvotes",
       [](PayoutInput& in) {
         in.net_rshares = 1000000000;
         in.votes = {{"bob", 700000000, 0}, {"dave", 800000008, 96 * 3600}, {"eve", -500000000, 0}};
       },
       {100000, 99999, {{"bob", 43749}, {"dave", 6250}}, {}, 0, 50000, 6250, 50000000000}},
      // Curation not paid stays in the fund.
      {"curation disabled",
       [](PayoutInput& in) { in.allow_curation_rewards = false; },
       {100000, 50000, {}, {}, 0, 50000, 6250, 50000000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PayoutInput in = onePost();
    c.change(in);
    const PostPayout got = ComputePostPayout(in);
    EXPECT_EQ(got.reward, c.want.reward);
    EXPECT_EQ(got.claimed, c.want.claimed);
    std::vector<std::pair<std::string, int64_t>> curators;
    for (const CuratorPayout& p : got.curators) {
      curators.emplace_back(p.curator, p.hive);
      EXPECT_EQ(p.vests, p.hive * 2000000);
    }
    EXPECT_EQ(curators, c.want.curators);
    std::vector<std::pair<std::string, int64_t>> beneficiaries;
    for (const BeneficiaryPayout& b : got.beneficiaries)
      beneficiaries.emplace_back(b.account, b.hbd);
    EXPECT_EQ(beneficiaries, c.want.beneficiary_hbd);
    EXPECT_EQ(got.beneficiary_tokens, c.want.beneficiary_tokens);
    EXPECT_EQ(got.author_tokens, c.want.author_tokens);
    EXPECT_EQ(got.author_hbd, c.want.author_hbd);
    EXPECT_EQ(got.author_vests, c.want.author_vests);
    // Everything paid adds up to what leaves the fund.
    int64_t paid = got.author_tokens + got.beneficiary_tokens;
    for (const CuratorPayout& p : got.curators) paid += p.hive;
    EXPECT_EQ(paid, got.claimed);
  }
}

TEST(PostPayoutTest, PendingPayoutIsTheRewardBeforeTheClaimIsAdded) {
  // 10^9 of 9 * 10^9 other claims: a tenth of 1,000 HIVE, at 0.250 HBD.
  EXPECT_EQ(PendingPayoutHbd(1000000000, 1000000, 9000000000, RewardPrice{}, 1000000000), 25000);
  EXPECT_EQ(PendingPayoutHbd(1000000000, 1000000, 9000000000, RewardPrice{}, 1000), 1000);
  EXPECT_EQ(PendingPayoutHbd(-1, 1000000, 9000000000, RewardPrice{}, 1000000000), 0);
  EXPECT_EQ(PendingPayoutHbd(1000000000, 0, 9000000000, RewardPrice{}, 1000000000), 0);
}

TEST(RewardFundTest, ClaimsDecayOverFifteenDaysOfBlocks) {
  const unsigned __int128 claims = 1000000000000000;
  EXPECT_EQ(DecayedClaims(claims, 0), claims);
  // One block takes 1/432000 of it.
  const auto one = static_cast<int64_t>(DecayedClaims(claims, 3));
  EXPECT_NEAR(one, static_cast<int64_t>(claims - claims / 432000), 1);
  // Fifteen days of blocks leave about 1/e of it.
  const double left = static_cast<double>(DecayedClaims(claims, 15 * 86400)) / 1e15;
  EXPECT_NEAR(left, 0.36788, 0.00001);
  EXPECT_EQ(U128Text(claims * claims), "1000000000000000000000000000000");
  EXPECT_EQ(ReadU128("1000000000000000000000000000000"), claims * claims);
  EXPECT_FALSE(ReadU128("12a").has_value());
  EXPECT_FALSE(ReadU128("").has_value());
}

TEST(InflationTest, RateFallsEveryQuarterMillionBlocksToItsFloor) {
  EXPECT_EQ(InflationRate(1), 978);
  EXPECT_EQ(InflationRate(249999), 978);
  EXPECT_EQ(InflationRate(250000), 977);
  EXPECT_EQ(InflationRate(100000000), 578);
  EXPECT_EQ(InflationRate(220750000), 95);
  EXPECT_EQ(InflationRate(4000000000u), 95);
  EXPECT_EQ(NextRateChange(1), 250000u);
  EXPECT_EQ(NextRateChange(250000), 500000u);
  EXPECT_EQ(NextRateChange(220750000), 0u);

  // 502,530,174.882 HIVE at 5.78% a year: 2.763 HIVE a block, 65% to the
  // fund, 15% vesting, 10% treasury, the rest to the producer.
  const BlockInflation b = InflationOf(100000000, 502530174882);
  EXPECT_EQ(b.total, 2763);
  EXPECT_EQ(b.content, 1795);
  EXPECT_EQ(b.vesting, 414);
  EXPECT_EQ(b.treasury, 276);
  EXPECT_EQ(b.producer, 278);
}

}  // namespace
}  // namespace quillfin::chain
