// The mana arithmetic: bars regenerating over five days, what a vote spends
// and the rshares it adds, the downvote bar, the refusals for too little
// mana, shares lent and returned, and the bar sizes an account has.
#include "chain/mana.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "chain/resource_credits.h"
#include "json/parse.h"

namespace quillfin::chain {
namespace {

constexpr int64_t kT = 1700000000;  // some head time
constexpr int64_t kFiveDays = 432000;

TEST(Mana, RegeneratesLinearlyOverFiveDaysAndCaps) {
  struct Case {
    int64_t current, last, max, now, want;
  } cases[] = {
      {0, kT, 1000, kT, 0},                                 // no time passed
      {0, kT, 1000, kT + kFiveDays / 4, 250},               // a quarter of the way
      {0, kT, 1000, kT + kFiveDays, 1000},                  // full after five days
      {0, kT, 1000, kT + 10 * kFiveDays, 1000},             // never above max
      {900, kT, 1000, kT + kFiveDays / 2, 1000},            // capped on the way
      {0, kT, 432001, kT + 1, 1},                           // truncated: 432001 / 432000
      {0, kT, 431999, kT + 1, 0},                           // truncated to nothing
      {2000, kT, 1000, kT, 1000},                           // a max that shrank caps at once
      {500, kT, 1000, kT - 100, 500},                       // a time before the last use
      {500, kT, 0, kT + kFiveDays, 0},                      // no vests, no mana
      {0, kT, 5000000000000, kT + 3, 34722222},             // one block of alice's bar
      {0, 0, 9223372036854775807, kT, 9223372036854775807}  // no overflow at the top
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.current << " at " << c.last << ", max " << c.max << ", now " << c.now);
    state::Manabar got = Regenerate(state::Manabar{c.current, c.last}, c.max, c.now);
    EXPECT_EQ(got.current_mana, c.want);
    EXPECT_EQ(got.last_update_time, c.now);
  }
  // A bar never stored is full.
  EXPECT_EQ(BarAt(std::nullopt, 777, kT).current_mana, 777);
  EXPECT_EQ(BarAt(std::nullopt, 777, kT).last_update_time, kT);
}

TEST(Mana, VoteCostIsTwoPercentOfFullScaledByWeightRoundedUp) {
  struct Case {
    int64_t max;
    int32_t weight;
    int64_t want;
  } cases[] = {
      {5000000000000, 10000, 100000000000},  // 2% of full
      {5000000000000, 5000, 50000000000},
      {5000000000000, -10000, 100000000000},  // a downvote costs as much
      {5000000000000, 1, 10000000},           // 0.01%
      {5000000000000, 0, 0},
      {1, 10000, 1},                                     // the smallest bar still pays one unit
      {49, 10000, 1},                                    // 0.98 rounds up
      {50, 10000, 1},                                    // exactly 1
      {51, 10000, 2},                                    // 1.02 rounds up
      {10000, 1, 1},                                     // 86400 / 4320000 rounds up
      {0, 10000, 0},                                     // no vests, nothing to spend
      {9223372036854775807, 10000, 184467440737095517},  // 128-bit intermediate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.max << " at " << c.weight);
    EXPECT_EQ(VoteManaCost(c.max, c.weight), c.want);
  }
}

TEST(Mana, RsharesAreTheManaSpentLessDustAndShrinkBeforeCashout) {
  struct Case {
    int64_t used;
    int32_t weight;
    int64_t to_cashout;
    int64_t want;
  } cases[] = {
      {100000000000, 10000, 604800, 99950000000},
      {100000000000, -10000, 604800, -99950000000},
      {50000000, 10000, 604800, 0},  // dust: recorded with 0
      {50000001, 10000, 604800, 1},
      {10000000, 1, 604800, 0},
      {100050000000, 10000, 21600, 50000000000},   // 6 h left: half
      {100050000000, 10000, 43200, 100000000000},  // exactly 12 h: whole
      {100050000000, -10000, 4320, -10000000000},  // downvotes shrink too
      {100050000000, 10000, 0, 100000000000},      // past cashout: not this rule's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.used << " at " << c.weight << ", " << c.to_cashout << " s left");
    EXPECT_EQ(VoteRshares(c.used, c.weight, c.to_cashout), c.want);
  }
}

state::AccountData accountWith(int64_t vests) {
  state::AccountData a;
  a.name = "carol";
  a.vesting_shares = Amount::Vests(vests);
  return a;
}

TEST(Mana, EffectiveVestsCountLendingAndThisWeeksPowerDown) {
  struct Case {
    const char* what;
    int64_t own, delegated, received, rate;
    std::optional<int64_t> to_withdraw;
    int64_t withdrawn, want;
  } cases[] = {
      {"own", 1000, 0, 0, 0, std::nullopt, 0, 1000},
      {"lent and lent to", 1000, 300, 50, 0, std::nullopt, 0, 750},
      {"a power-down's week", 1300, 0, 0, 100, 1300, 0, 1200},
      {"the last, smaller installment", 1300, 0, 0, 100, 1300, 1260, 1260},
      {"nothing left to withdraw", 1300, 0, 0, 100, 1300, 1300, 1300},
      {"never below zero", 100, 300, 0, 0, std::nullopt, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state::AccountData a = accountWith(c.own);
    a.delegated_vesting_shares = Amount::Vests(c.delegated);
    a.received_vesting_shares = Amount::Vests(c.received);
    if (c.to_withdraw) {
      a.vesting_withdraw_rate = Amount::Vests(c.rate);
      a.to_withdraw = c.to_withdraw;
      a.withdrawn = c.withdrawn;
      a.next_vesting_withdrawal = "2030-01-01T00:00:00";
    }
    EXPECT_EQ(EffectiveVests(a), c.want);
    EXPECT_EQ(DownvoteMax(EffectiveVests(a)), c.want / 4);
  }
  state::AccountData created = accountWith(1000);
  created.rc_adjustment = 6000;
  EXPECT_EQ(MaxRC(created), 7000);
}

TEST(Mana, VotesSpendFromTheirBarsAndAreRefusedWhenShort) {
  // 1,000,000 units: a full vote costs 20,000; the downvote bar holds 250,000.
  struct Case {
    const char* what;
    int64_t voting, downvote;  // the bars before the vote
    int32_t weight;
    int64_t want_voting, want_downvote;
    std::string refusal;
  } cases[] = {
      {"an upvote from the voting bar", 1000000, 250000, 10000, 980000, 250000, ""},
      {"a downvote from the downvote bar", 1000000, 250000, -10000, 1000000, 230000, ""},
      {"a downvote's rest from the voting bar", 1000000, 5000, -10000, 985000, 0, ""},
      {"an upvote with exactly enough", 20000, 0, 10000, 0, 0, ""},
      {"an upvote one short", 19999, 250000, 10000, 19999, 250000,
       "Account does not have enough mana to vote. voting_mana: 19999 required_mana: 20000"},
      {"a downvote needs more than it costs", 10000, 10000, -10000, 10000, 10000,
       "Account does not have enough mana to downvote. voting_mana: 10000 downvote_mana: 10000 "
       "required_mana: 20000"},
      {"a downvote with one more", 10001, 10000, -10000, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state::AccountData a = accountWith(1000000);
    a.voting_manabar = state::Manabar{c.voting, kT};
    a.downvote_manabar = state::Manabar{c.downvote, kT};
    const int64_t used = VoteManaCost(EffectiveVests(a), c.weight);
    std::optional<std::string> refusal = VoteManaRefusal(a, c.weight, used, kT);
    EXPECT_EQ(refusal.value_or(""), c.refusal);
    if (!refusal) SpendVoteMana(a, c.weight, used, kT);
    EXPECT_EQ(a.voting_manabar->current_mana, c.want_voting);
    EXPECT_EQ(a.downvote_manabar->current_mana, c.want_downvote);
  }
  // Spent without the check, a bar goes to zero, never below.
  state::AccountData short_of_mana = accountWith(1000000);
  short_of_mana.voting_manabar = state::Manabar{5, kT};
  SpendVoteMana(short_of_mana, 10000, 20000, kT);
  EXPECT_EQ(short_of_mana.voting_manabar->current_mana, 0);
}

TEST(Mana, LentSharesTakeTheirManaAndBarsNeverReadOverFull) {
  // alice lends 40% of a full bar: her bar holds what is left, full at the
  // new size; bob's grows by it; after a vote the lending takes its share
  // from what is left.
  state::AccountData alice = accountWith(1000000);
  const state::AccountData before = alice;
  alice.delegated_vesting_shares = Amount::Vests(400000);
  AdjustVotingMana(alice, before, -400000, kT);
  AccountBars bars = BarsAt(alice, kT);
  EXPECT_EQ(bars.voting.current_mana, 600000);
  EXPECT_EQ(bars.voting_max, 600000);
  EXPECT_EQ(bars.downvote.current_mana, 150000);
  EXPECT_EQ(bars.downvote_max, 150000);

  state::AccountData voted = accountWith(1000000);
  voted.voting_manabar = state::Manabar{980000, kT};
  const state::AccountData voted_before = voted;
  voted.delegated_vesting_shares = Amount::Vests(400000);
  AdjustVotingMana(voted, voted_before, -400000, kT);
  EXPECT_EQ(BarsAt(voted, kT).voting.current_mana, 580000);
  // An hour and 12 minutes later it has regenerated at the new size's rate.
  EXPECT_EQ(BarsAt(voted, kT + 4320).voting.current_mana, 580000 + 6000);

  state::AccountData bob = accountWith(1000000);
  bob.voting_manabar = state::Manabar{500000, kT};
  const state::AccountData bob_before = bob;
  bob.received_vesting_shares = Amount::Vests(400000);
  AdjustVotingMana(bob, bob_before, 400000, kT);
  EXPECT_EQ(BarsAt(bob, kT).voting.current_mana, 900000);
  EXPECT_EQ(BarsAt(bob, kT).voting_max, 1400000);

  // Lent more than the bar holds: empty, not below.
  state::AccountData drained = accountWith(1000000);
  drained.voting_manabar = state::Manabar{100, kT};
  const state::AccountData drained_before = drained;
  drained.delegated_vesting_shares = Amount::Vests(400000);
  AdjustVotingMana(drained, drained_before, -400000, kT);
  EXPECT_EQ(drained.voting_manabar->current_mana, 0);

  // Voting power reads the bar's share in hundredths of a percent.
  EXPECT_EQ(VotingPowerPercent(state::Manabar{980000, kT}, 1000000), 9800);
  EXPECT_EQ(VotingPowerPercent(state::Manabar{0, kT}, 0), 0);
}

TEST(Mana, ResourceCreditsSpendAndRegenerate) {
  state::AccountData a = accountWith(1000000);
  EXPECT_EQ(RCAt(a, kT), 1000000);
  SpendRC(a, 300000, kT);
  EXPECT_EQ(RCAt(a, kT), 700000);
  EXPECT_EQ(RCAt(a, kT + kFiveDays / 10), 800000);
  EXPECT_EQ(RCAt(a, kT + kFiveDays), 1000000);
  SpendRC(a, 5000000, kT);
  EXPECT_EQ(RCAt(a, kT), 0);
}

TEST(ResourceCredits, CostBySizeAndKindPaidByTheFirstAuthority) {
  struct Case {
    const char* ops;
    size_t size;
    int64_t want;
    const char* payer;  // "" for none
  } cases[] = {
      {R"([["vote",{"voter":"bob","author":"alice","permlink":"p","weight":1}]])", 130,
       130000000 + 10000000, "bob"},
      {R"([["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":""}]])", 140,
       140000000 + 50000000, "alice"},
      {R"([["comment",{"parent_author":"","parent_permlink":"x","author":"carol","permlink":"p",)"
       R"("title":"","body":"b","json_metadata":""}],)"
       R"(["vote",{"voter":"dave","author":"carol","permlink":"p","weight":1}]])",
       300, 300000000 + 1000000000 + 10000000, "carol"},
      {R"([["claim_account",{"creator":"alice","fee":"0.000 HIVE","extensions":[]}]])", 100,
       100000000 + 100000000000, "alice"},
      {R"([["account_create",{"fee":"3.000 HIVE","creator":"bob","new_account_name":"eve"}]])", 200,
       200000000 + 5000000000, "bob"},
      {R"([["custom_json",{"required_auths":[],"required_posting_auths":["erin"],"id":"x",)"
       R"("json":"{}"}]])",
       90, 90000000 + 10000000, "erin"},
      {"[]", 50, 50000000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    Result<json::Document> doc = json::Parse(c.ops);
    ASSERT_TRUE(doc.has_value());
    std::vector<crypto::OperationRef> ops;
    for (const json::Value& op : doc->root().items()) ops.push_back(*crypto::ReadOperation(op));
    EXPECT_EQ(TransactionRCCost(c.size, ops), c.want);
    EXPECT_EQ(RCPayer(ops).value_or(""), c.payer);
  }
  EXPECT_EQ(RCRefusal("alice", 5, 190000000),
            "Account: alice has 5 RC, needs 190000000 RC. Please wait to transact or power up "
            "HIVE.");
}

}  // namespace
}  // namespace quillfin::chain
