// The effects of votes, power-ups and -downs, delegations, savings
// withdrawals, reward claims, key updates, witness votes, follows and
// deletions: each mutator's arithmetic and each validator's refusals, on a
// freshly seeded in-memory store.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account_keys.h"
#include "base/timetext.h"
#include "chain/account_mutators.h"
#include "chain/balances.h"
#include "chain/content_mutators.h"
#include "chain/held_money.h"
#include "chain/history_placement.h"
#include "chain/mana.h"
#include "chain/operation_effects.h"
#include "chain/timed_effects.h"
#include "chain/vesting_mutators.h"
#include "json/parse.h"
#include "state/state.h"

namespace quillfin::rpc {
namespace {

// The chain's rules, exercised through the broadcast pipeline and directly.
using namespace ::quillfin::chain;
using testing::ActiveKey;
using testing::OwnerKey;
using testing::PostingKey;

class Chain {
 public:
  Chain() {
    Result<std::unique_ptr<state::State>> st =
        state::State::NewState("", false, chain::PlaceInHistories);
    EXPECT_TRUE(st.has_value());
    st_ = std::move(*st);
  }
  state::State& st() { return *st_; }

  // Validates (strict) and applies one operation given as [name, body] text
  // inside one update; "" on success, else the error text.
  std::string Run(const std::string& op_text, bool strict = true) {
    Result<json::Document> doc = json::Parse(op_text);
    EXPECT_TRUE(doc.has_value()) << op_text;
    const json::Value& op = doc->root();
    // Copied into a string of its own, as the name is used inside the update below and again when
    // applying the operation.
    const std::string name(op.items()[0].as_string());
    MutationLog log;
    // Validation and application share one transaction, so the validator sees the same state the
    // mutator will change. Returning a failed status from the lambda reports the error to Update;
    // tests then read the accounts again to see that nothing was kept.
    Status s = st_->Update([&](state::Txn& txn) -> Status {
      // With strict off the validator is skipped, which lets a test reach the mutator's own error
      // handling for input the validator would have refused first.
      if (strict) {
        if (Status v = ValidateOperation(txn, name, op.items()[1]); !v) return v;
      }
      return ApplyOperation(txn, name, op.items()[1], log);
    });
    return s ? "" : s.error().message();
  }

  // Returns a copy, so changing it does not touch the store. A missing account is recorded as a
  // failure, and a default record is returned so that the test can go on and report its other
  // checks.
  state::AccountData Account(const std::string& name) {
    Result<state::AccountData> a = st_->GetAccount(name);
    EXPECT_TRUE(a.has_value()) << name;
    return a ? *a : state::AccountData{};
  }

  // Puts an account into a state directly, without running an operation: it loads a copy, lets the
  // caller edit it and saves it. The fatal assertion leaves this helper only, not the calling
  // test.
  void SetAccount(const std::string& name, const std::function<void(state::AccountData&)>& edit) {
    state::AccountData a = Account(name);
    edit(a);
    ASSERT_TRUE(st_->SaveAccount(a).has_value());
  }

  // Stores a post without running a comment operation, so its validator plays no part. The default
  // arguments make a root post: the parent author is empty and the parent permlink holds a tag.
  // Passing both makes a reply.
  void Post(const std::string& author, const std::string& permlink,
            const std::string& parent_author = "", const std::string& parent_permlink = "tag") {
    state::PostData p;
    p.author = author;
    p.permlink = permlink;
    p.parent_author = parent_author;
    p.parent_permlink = parent_permlink;
    p.created = "2024-01-01T00:00:00";
    // Makes the vote list present but empty, which differs from a post whose list was never set.
    p.active_votes.emplace();
    ASSERT_TRUE(st_->SaveContent(p).has_value());
  }

 private:
  std::unique_ptr<state::State> st_;
};

TEST(Balances, VestingPriceAndOverflow) {
  struct Case {
    int64_t hive, fund, shares;
    std::optional<int64_t> want;
  } cases[] = {
      // The seeded price: 200,000,000 HIVE for 400,000,000,000 VESTS.
      {1000, 200000000000, 400000000000000000, 2000000000},
      {1000, 0, 0, 2000000000},   // no totals: 1 HIVE for 2000 VESTS
      {1, 3000, 1000000, 333},    // truncated
      {-1, 3000, 1000000, -333},  // toward zero
      // The product passes 64 bits but the quotient fits.
      {4000000000000000000, 4000000000000000000, 5, 5},
      {9223372036854775807, 1, 2, std::nullopt},
      {9223372036854775807, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hive);
    state::DynamicProperties props;
    props.total_vesting_fund_hive = Amount::Hive(c.fund);
    props.total_vesting_shares = Amount::Vests(c.shares);
    Result<Amount> vests = HiveToVests(Amount::Hive(c.hive), props);
    if (c.want) {
      ASSERT_TRUE(vests.has_value()) << vests.error().message();
      EXPECT_EQ(*vests, Amount::Vests(*c.want));
    } else {
      ASSERT_FALSE(vests.has_value());
      EXPECT_TRUE(vests.error().IsRefused());
    }
  }

  state::StoredAmount balance(AssetSymbol::kHive);
  balance.Read("9223372036854775.000 HIVE");
  ASSERT_TRUE(AddTo(balance, Amount::Hive(807)).has_value());
  EXPECT_EQ(balance.Text(), "9223372036854775.807 HIVE");
  Status over = AddTo(balance, Amount::Hive(1));
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(over.error().IsRefused());
  EXPECT_EQ(over.error().message(), "amount overflow: 9223372036854775.807 HIVE + 0.001 HIVE");
  EXPECT_EQ(balance.Text(), "9223372036854775.807 HIVE");
}

TEST(TransferToVesting, MovesHiveToSharesAtTheHeadPrice) {
  struct Case {
    const char* name;
    const char* to;
    const char* amount;
    const char* want_balance;  // alice's
    const char* want_shares;   // the recipient's
    const char* want_fund;
    const char* want_total;
  } cases[] = {
      {"to self", "alice", "10.000 HIVE", "490.000 HIVE", "5020000.000000 VESTS",
       "200000010.000 HIVE", "400000020000.000000 VESTS"},
      {"empty to is self", "", "0.001 HIVE", "499.999 HIVE", "5000002.000000 VESTS",
       "200000000.001 HIVE", "400000000002.000000 VESTS"},
      {"to bob", "bob", "500.000 HIVE", "0.000 HIVE", "3500000.000000 VESTS", "200000500.000 HIVE",
       "400001000000.000000 VESTS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chain chain;
    const std::string to = c.to;
    EXPECT_EQ(chain.Run(R"(["transfer_to_vesting",{"from":"alice","to":")" + to +
                        R"(","amount":")" + c.amount + R"("}])"),
              "");
    EXPECT_EQ(chain.Account("alice").balance.Text(), c.want_balance);
    EXPECT_EQ(chain.Account(to.empty() ? "alice" : to).vesting_shares.Text(), c.want_shares);
    Result<state::DynamicProperties> props = chain.st().GetDynamicProperties();
    ASSERT_TRUE(props.has_value());
    EXPECT_EQ(props->total_vesting_fund_hive.Text(), c.want_fund);
    EXPECT_EQ(props->total_vesting_shares.Text(), c.want_total);
  }
  Chain chain;
  EXPECT_EQ(
      chain.Run(R"(["transfer_to_vesting",{"from":"alice","to":"bob","amount":"500.001 HIVE"}])"),
      "insufficient funds: active balance has 500.000 HIVE, required 500.001 HIVE");
  EXPECT_EQ(
      chain.Run(R"(["transfer_to_vesting",{"from":"alice","to":"zed","amount":"1.000 HIVE"}])"),
      "recipient account zed does not exist");
  EXPECT_EQ(
      chain.Run(R"(["transfer_to_vesting",{"from":"alice","to":"bob","amount":"1.000 HBD"}])"),
      "invalid amount: 1.000 HBD");
  EXPECT_EQ(chain.Account("alice").balance.Text(), "500.000 HIVE");
}

TEST(WithdrawVesting, SetsRateAndDateAndCancels) {
  struct Case {
    const char* shares;
    const char* want_rate;
    int64_t want_to_withdraw;
    const char* want_error;
  } cases[] = {
      {"1300.000000 VESTS", "100.000000 VESTS", 1300000000, ""},
      {"1.000000 VESTS", "0.076924 VESTS", 1000000, ""},
      {"0.000001 VESTS", "0.000001 VESTS", 1, ""},
      {"5000000.000000 VESTS", "384615.384616 VESTS", 5000000000000, ""},
      {"0.000000 VESTS", "", 0, "This operation would not change the vesting withdraw rate."},
      {"5000000.000001 VESTS", "", 0,
       "insufficient vesting shares: alice has 5000000.000000 VESTS of its own, withdrawal is "
       "5000000.000001 VESTS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shares);
    Chain chain;
    EXPECT_EQ(
        chain.Run(std::string(R"(["withdraw_vesting",{"account":"alice","vesting_shares":")") +
                  c.shares + R"("}])"),
        c.want_error);
    state::AccountData a = chain.Account("alice");
    EXPECT_EQ(a.vesting_withdraw_rate.Text(), c.want_rate);
    EXPECT_EQ(a.to_withdraw.value_or(0), c.want_to_withdraw);
    EXPECT_EQ(a.next_vesting_withdrawal.empty(), *c.want_error != '\0');
  }
  Chain chain;
  ASSERT_EQ(
      chain.Run(R"(["withdraw_vesting",{"account":"alice","vesting_shares":"13.000000 VESTS"}])"),
      "");
  Result<state::DynamicProperties> props = chain.st().GetDynamicProperties();
  EXPECT_EQ(ParseTimeText(chain.Account("alice").next_vesting_withdrawal).value(),
            ParseTimeText(props->time).value() + 7 * 24 * 3600);
  ASSERT_EQ(
      chain.Run(R"(["withdraw_vesting",{"account":"alice","vesting_shares":"0.000000 VESTS"}])"),
      "");
  EXPECT_EQ(chain.Account("alice").vesting_withdraw_rate.Text(), "0.000000 VESTS");
  EXPECT_FALSE(chain.Account("alice").to_withdraw.has_value());
}

std::string Delegate(const std::string& shares, const std::string& delegatee = "bob") {
  return R"(["delegate_vesting_shares",{"delegator":"alice","delegatee":")" + delegatee +
         R"(","vesting_shares":")" + shares + R"("}])";
}

// What alice is owed back: "<shares> at <due>; " for each held return.
std::string Returns(Chain& chain) {
  std::string out;
  Result<std::vector<state::DelegationReturnData>> due =
      chain.st().DelegationReturnsDueBy("9999-12-31T23:59:59", 100);
  EXPECT_TRUE(due.has_value());
  for (const state::DelegationReturnData& d :
       due.value_or(std::vector<state::DelegationReturnData>{})) {
    out += d.delegator + " " + d.vesting_shares.Text() + " at " + d.due + "; ";
  }
  return out;
}

TEST(DelegateVestingShares, LendsAtOnceAndHoldsWhatComesBackForFiveDays) {
  Chain chain;
  const std::string due =
      FormatTimeText(ParseTimeText(chain.st().GetDynamicProperties()->time).value() + 5 * 86400);
  struct Step {
    const char* shares;
    std::string want_error;
    const char* want_delegated;  // alice's, shares held for return included
    const char* want_received;   // bob's
    bool want_record;
    std::string want_returns;
  } steps[] = {
      {"1000.000000 VESTS", "", "1000.000000 VESTS", "1000.000000 VESTS", true, ""},
      // Lowered: bob loses 600 at once, alice has them back only when due.
      {"400.000000 VESTS", "", "1000.000000 VESTS", "400.000000 VESTS", true,
       "alice 600.000000 VESTS at " + due + "; "},
      // The held 600 cannot be lent again meanwhile.
      {"4999400.000001 VESTS",
       "insufficient vesting shares: alice has 4999000.000000 VESTS available, delegation needs "
       "4999000.000001 VESTS more",
       "1000.000000 VESTS", "400.000000 VESTS", true, "alice 600.000000 VESTS at " + due + "; "},
      {"4999400.000000 VESTS", "", "5000000.000000 VESTS", "4999400.000000 VESTS", true,
       "alice 600.000000 VESTS at " + due + "; "},
      // Removed: all of it is held, returns due at one second are one.
      {"0.000000 VESTS", "", "5000000.000000 VESTS", "0.000000 VESTS", false,
       "alice 5000000.000000 VESTS at " + due + "; "},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.shares);
    EXPECT_EQ(chain.Run(Delegate(s.shares)), s.want_error);
    EXPECT_EQ(chain.Account("alice").delegated_vesting_shares.Text(), s.want_delegated);
    EXPECT_EQ(chain.Account("bob").received_vesting_shares.Text(), s.want_received);
    EXPECT_EQ(chain.st().GetDelegation("alice", "bob").has_value(), s.want_record);
    EXPECT_EQ(Returns(chain), s.want_returns);
  }
  // Nothing is due before its time.
  EXPECT_TRUE(chain.st()
                  .DelegationReturnsDueBy(FormatTimeText(ParseTimeText(due).value() - 1), 10)
                  ->empty());
  // Shares held for return are neither lent nor powered down.
  EXPECT_EQ(chain.Run(Delegate("0.000001 VESTS", "carol")),
            "delegatee account carol does not exist");
  EXPECT_EQ(
      chain.Run(R"(["withdraw_vesting",{"account":"alice","vesting_shares":"0.000001 VESTS"}])"),
      "insufficient vesting shares: alice has 0.000000 VESTS of its own, withdrawal is 0.000001 "
      "VESTS");
  EXPECT_EQ(chain.Run(Delegate("1.000000 VESTS", "alice")), "cannot delegate to oneself");
  // A negative delegation (refused by validation) changes nothing applied.
  EXPECT_EQ(chain.Run(Delegate("-1.000000 VESTS"), /*strict=*/false), "");
  EXPECT_EQ(chain.Account("bob").received_vesting_shares.Text(), "0.000000 VESTS");
  EXPECT_EQ(Returns(chain), "alice 5000000.000000 VESTS at " + due + "; ");
}

TEST(DelegateVestingShares, SharesBeingPoweredDownAreNotLent) {
  Chain chain;
  // 1,300,000 VESTS over 13 weeks: 100,000 this week, 1,200,000 after it.
  ASSERT_EQ(
      chain.Run(
          R"(["withdraw_vesting",{"account":"alice","vesting_shares":"1300000.000000 VESTS"}])"),
      "");
  EXPECT_EQ(chain.Run(Delegate("3800000.000001 VESTS")),
            "insufficient vesting shares: alice has 3800000.000000 VESTS available, delegation "
            "needs 3800000.000001 VESTS more");
  EXPECT_EQ(chain.Run(Delegate("3800000.000000 VESTS")), "");
  // Cancelled, the power-down no longer holds them; they can be lent once
  // the bar holds their mana (the lending took all the bar had).
  ASSERT_EQ(
      chain.Run(R"(["withdraw_vesting",{"account":"alice","vesting_shares":"0.000000 VESTS"}])"),
      "");
  EXPECT_EQ(chain.Run(Delegate("5000000.000000 VESTS")),
            "Account alice does not have enough mana to delegate. required: 1200000.000000 VESTS "
            "available: 1100000.000000 VESTS");
  chain.SetAccount("alice", [](state::AccountData& a) { a.voting_manabar.reset(); });
  EXPECT_EQ(chain.Run(Delegate("5000000.000000 VESTS")), "");
  // Negative power-downs are refused with the chain's text.
  EXPECT_EQ(
      chain.Run(R"(["withdraw_vesting",{"account":"alice","vesting_shares":"-1.000000 VESTS"}])"),
      "Cannot withdraw negative VESTS. account: alice, vests:-1.000000 VESTS");
}

TEST(SavingsAndRewards, RewardsMoveAtOnceSavingsAfterThreeDays) {
  Chain chain;
  chain.SetAccount("alice", [](state::AccountData& a) {
    a.savings_balance.Read("10.000 HIVE");
    a.savings_hbd_balance.Read("5.000 HBD");
    a.reward_hive_balance.Read("1.500 HIVE");
    a.reward_vesting_balance.Read("3.000000 VESTS");
  });
  struct Case {
    std::string op;
    std::string want_error;
  } cases[] = {
      {R"(["transfer_from_savings",{"from":"alice","request_id":1,"to":"bob","amount":"4.000 HIVE"}])",
       ""},
      {R"(["transfer_from_savings",{"from":"alice","request_id":2,"to":"alice","amount":"5.000 HBD"}])",
       ""},
      {R"(["transfer_from_savings",{"from":"alice","request_id":3,"to":"bob","amount":"6.001 HIVE"}])",
       "insufficient savings: alice has 6.000 HIVE, required 6.001 HIVE"},
      {R"(["claim_reward_balance",{"account":"alice","reward_hive":"1.000 HIVE","reward_hbd":"0.000 HBD","reward_vests":"3.000000 VESTS"}])",
       ""},
      {R"(["claim_reward_balance",{"account":"alice","reward_hive":"0.501 HIVE","reward_hbd":"0.000 HBD","reward_vests":"0.000000 VESTS"}])",
       "Cannot claim that much HIVE. Claim: 0.501 HIVE Actual: 0.500 HIVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(chain.Run(c.op), c.want_error);
  }
  state::AccountData a = chain.Account("alice");
  EXPECT_EQ(a.savings_balance.Text(), "6.000 HIVE");
  EXPECT_EQ(a.savings_hbd_balance.Text(), "0.000 HBD");
  // The withdrawals are pending: nothing reaches a liquid balance yet.
  EXPECT_EQ(a.hbd_balance.Text(), "100.000 HBD");
  EXPECT_EQ(a.balance.Text(), "501.000 HIVE");
  EXPECT_EQ(a.reward_hive_balance.Text(), "0.500 HIVE");
  EXPECT_EQ(a.reward_vesting_balance.Text(), "0.000000 VESTS");
  EXPECT_EQ(a.vesting_shares.Text(), "5000003.000000 VESTS");
  EXPECT_EQ(chain.Account("bob").balance.Text(), "250.000 HIVE");
  // Three days of blocks later they are paid.
  ASSERT_TRUE(AdvanceChain(chain.st(), 86400).has_value());
  EXPECT_EQ(chain.Account("alice").hbd_balance.Text(), "105.000 HBD");
  EXPECT_EQ(chain.Account("bob").balance.Text(), "254.000 HIVE");
}

// Applied without any check (as permissive mode applies them), amounts a
// kind cannot carry change nothing, and an overflow is refused.
TEST(Amounts, NegativeOrUnreadableChangeNothingAndOverflowIsRefused) {
  Chain chain;
  chain.SetAccount("bob", [](state::AccountData& a) { a.savings_balance = Amount::Hive(10000); });
  const std::string ops[] = {
      R"(["transfer_from_savings",{"from":"bob","request_id":1,"to":"alice","amount":"-100.000 HIVE"}])",
      R"(["transfer_to_vesting",{"from":"alice","to":"","amount":"-1.000 HIVE"}])",
      R"(["transfer_to_vesting",{"from":"alice","to":"","amount":"-9223372036854775.808 HIVE"}])",
      R"(["transfer_to_savings",{"from":"alice","to":"alice","amount":"-1.000 HIVE"}])",
      R"(["transfer",{"from":"alice","to":"bob","amount":"-1.000 HIVE"}])",
      R"(["transfer",{"from":"alice","to":"bob","amount":"1.0005 HIVE"}])",
      R"(["delegate_vesting_shares",{"delegator":"alice","delegatee":"bob","vesting_shares":"-1.000000 VESTS"}])",
      R"(["withdraw_vesting",{"account":"alice","vesting_shares":"-1.000000 VESTS"}])",
      R"(["comment_options",{"author":"alice","permlink":"p","max_accepted_payout":"1 HBD"}])",
  };
  const state::AccountData alice = chain.Account("alice"), bob = chain.Account("bob");
  const state::DynamicProperties props = chain.st().GetDynamicProperties().value();
  for (const std::string& op : ops) {
    SCOPED_TRACE(op);
    EXPECT_EQ(chain.Run(op, /*strict=*/false), "");
  }
  EXPECT_EQ(chain.Account("alice"), alice);
  EXPECT_EQ(chain.Account("bob"), bob);
  EXPECT_EQ(chain.st().GetDynamicProperties()->total_vesting_fund_hive,
            props.total_vesting_fund_hive);

  // The largest power-up there is: the head's fund would pass 64 bits.
  EXPECT_EQ(
      chain.Run(
          R"(["transfer_to_vesting",{"from":"alice","to":"","amount":"9223372036854775.807 HIVE"}])",
          /*strict=*/false),
      "amount overflow: 9223372036854775.807 HIVE as VESTS");
  EXPECT_EQ(
      chain.Run(R"(["transfer",{"from":"bob","to":"alice","amount":"9223372036854775.807 HIVE"}])",
                /*strict=*/false),
      "amount overflow: 500.000 HIVE + 9223372036854775.807 HIVE");
  EXPECT_EQ(chain.Account("alice"), alice);
  EXPECT_EQ(chain.Account("bob"), bob);
}

TEST(Vote, StoresReplacesAndKeepsZeroVotes) {
  Chain chain;
  chain.Post("bob", "p");
  EXPECT_EQ(chain.Run(R"(["vote",{"voter":"alice","author":"bob","permlink":"p","weight":10000}])"),
            "");
  EXPECT_EQ(chain.Run(R"(["vote",{"voter":"bob","author":"bob","permlink":"p","weight":-5000}])"),
            "");
  Result<std::vector<state::VoteData>> votes = chain.st().VotesOn("bob", "p");
  ASSERT_TRUE(votes.has_value());
  ASSERT_EQ(votes->size(), 2u);
  EXPECT_EQ((*votes)[0].voter, "alice");
  // 2% of alice's 5,000,000 VESTS of mana, less the dust threshold; bob's
  // half downvote spends 1% of his 2,500,000.
  EXPECT_EQ((*votes)[0].rshares, 100000000000 - 50000000);
  EXPECT_EQ((*votes)[0].weight, 100000000000 - 50000000);
  EXPECT_EQ((*votes)[1].rshares, -(25000000000 - 50000000));
  EXPECT_EQ((*votes)[1].weight, 0);
  EXPECT_EQ(chain.Account("alice").last_vote_time, (*votes)[0].time);

  EXPECT_EQ((*votes)[0].num_changes, std::nullopt);

  // A new vote replaces the old and counts as a change; a vote of 0 keeps its
  // entry.
  EXPECT_EQ(chain.Run(R"(["vote",{"voter":"alice","author":"bob","permlink":"p","weight":0}])"),
            "");
  votes = chain.st().VotesOn("bob", "p");
  ASSERT_EQ(votes->size(), 2u);
  EXPECT_EQ((*votes)[0].percent, 0);
  EXPECT_EQ((*votes)[0].rshares, 0);
  EXPECT_EQ((*votes)[0].num_changes, 1u);
  EXPECT_EQ((*votes)[1].num_changes, std::nullopt);
  EXPECT_EQ(chain.Run(R"(["vote",{"voter":"alice","author":"bob","permlink":"p","weight":100}])"),
            "");
  votes = chain.st().VotesOn("bob", "p");
  EXPECT_EQ((*votes)[0].num_changes, 2u);

  EXPECT_EQ(chain.Run(R"(["vote",{"voter":"alice","author":"bob","permlink":"nope","weight":1}])"),
            "post @bob/nope does not exist");
  EXPECT_EQ(chain.Run(R"(["vote",{"voter":"zed","author":"bob","permlink":"p","weight":1}])"),
            "voter account zed does not exist");
}

TEST(Vote, SpendsManaAtTheHeadTimeAndIsRefusedWithoutIt) {
  Chain chain;
  chain.Post("bob", "p");
  const int64_t head = *HeadTime(chain.st());
  const std::string up =
      R"(["vote",{"voter":"alice","author":"bob","permlink":"p","weight":10000}])";
  ASSERT_EQ(chain.Run(up), "");
  // 2% of her 5,000,000 VESTS, stamped at the head time.
  EXPECT_EQ(chain.Account("alice").voting_manabar, (state::Manabar{4900000000000, head}));
  EXPECT_EQ(chain.Account("alice").last_vote_time, FormatTimeText(head));

  // Drained bars: the chain's texts, and nothing changes.
  chain.SetAccount("alice", [&](state::AccountData& a) {
    a.voting_manabar = state::Manabar{99999999999, head};
    a.downvote_manabar = state::Manabar{0, head};
  });
  EXPECT_EQ(chain.Run(up),
            "Account does not have enough mana to vote. voting_mana: 99999999999 "
            "required_mana: 100000000000");
  chain.SetAccount("alice", [&](state::AccountData& a) {
    a.voting_manabar = state::Manabar{50000000000, head};
    a.downvote_manabar = state::Manabar{50000000000, head};
  });
  EXPECT_EQ(
      chain.Run(R"(["vote",{"voter":"alice","author":"bob","permlink":"p","weight":-10000}])"),
      "Account does not have enough mana to downvote. voting_mana: 50000000000 downvote_mana: "
      "50000000000 required_mana: 100000000000");
  // Without the check the vote spends what there is.
  EXPECT_EQ(chain.Run(R"(["vote",{"voter":"alice","author":"bob","permlink":"p","weight":-10000}])",
                      /*strict=*/false),
            "");
  EXPECT_EQ(chain.Account("alice").downvote_manabar, (state::Manabar{0, head}));
  EXPECT_EQ(chain.Account("alice").voting_manabar, (state::Manabar{0, head}));
  EXPECT_EQ(chain.st().GetVote("bob", "p", "alice")->rshares, -(100000000000 - 50000000));
}

TEST(Delegation, LentSharesTakeTheirManaWithThem) {
  Chain chain;
  const int64_t head = *HeadTime(chain.st());
  ASSERT_EQ(chain.Run(R"(["delegate_vesting_shares",{"delegator":"alice","delegatee":"bob",)"
                      R"("vesting_shares":"1000000.000000 VESTS"}])"),
            "");
  // alice's full bar loses the lent shares and stays full at its new size;
  // bob's grows by them.
  const AccountBars alice = BarsAt(chain.Account("alice"), head);
  EXPECT_EQ(alice.voting.current_mana, alice.voting_max);
  EXPECT_EQ(alice.voting_max, 4000000000000);
  EXPECT_EQ(alice.downvote.current_mana, 1000000000000);
  const AccountBars bob = BarsAt(chain.Account("bob"), head);
  EXPECT_EQ(bob.voting.current_mana, 3500000000000);
  EXPECT_EQ(bob.voting_max, 3500000000000);
  // Lent less, bob's bar loses the difference at once.
  ASSERT_EQ(chain.Run(R"(["delegate_vesting_shares",{"delegator":"alice","delegatee":"bob",)"
                      R"("vesting_shares":"400000.000000 VESTS"}])"),
            "");
  EXPECT_EQ(BarsAt(chain.Account("bob"), head).voting.current_mana, 2900000000000);

  // More than the bar holds cannot be lent.
  chain.SetAccount("alice", [&](state::AccountData& a) {
    a.voting_manabar = state::Manabar{1000000, head};
  });
  EXPECT_EQ(chain.Run(R"(["delegate_vesting_shares",{"delegator":"alice","delegatee":"bob",)"
                      R"("vesting_shares":"400001.000001 VESTS"}])"),
            "Account alice does not have enough mana to delegate. required: 1.000001 VESTS "
            "available: 1.000000 VESTS");
}

TEST(DelegateRC, LentCreditsMoveBetweenBarsAndSizes) {
  Chain chain;
  const int64_t head = *HeadTime(chain.st());
  auto lend = [](const std::string& from, const std::string& delegatees, int64_t max_rc,
                 const std::string& signer = "") {
    return R"(["custom_json",{"required_auths":[],"required_posting_auths":[")" +
           (signer.empty() ? from : signer) +
           R"("],"id":"rc","json":"[\"delegate_rc\",{\"from\":\")" + from +
           R"(\",\"delegatees\":[)" + delegatees + R"(],\"max_rc\":)" + std::to_string(max_rc) +
           R"(}]"}])";
  };
  ASSERT_EQ(chain.Run(lend("alice", R"(\"bob\")", 1000000000000)), "");
  AccountBars alice = BarsAt(chain.Account("alice"), head);
  EXPECT_EQ(alice.rc_max, 4000000000000);
  EXPECT_EQ(alice.rc.current_mana, 4000000000000);
  AccountBars bob = BarsAt(chain.Account("bob"), head);
  EXPECT_EQ(bob.rc_max, 3500000000000);
  EXPECT_EQ(bob.rc.current_mana, 3500000000000);
  EXPECT_EQ(chain.Account("alice").delegated_rc, 1000000000000);
  EXPECT_EQ(chain.Account("bob").received_delegated_rc, 1000000000000);

  // Lent less: bob's bar loses the difference, alice's bar grows in size
  // only; lent 0, the lending is gone.
  ASSERT_EQ(chain.Run(lend("alice", R"(\"bob\")", 400000000000)), "");
  EXPECT_EQ(BarsAt(chain.Account("bob"), head).rc.current_mana, 2900000000000);
  alice = BarsAt(chain.Account("alice"), head);
  EXPECT_EQ(alice.rc_max, 4600000000000);
  EXPECT_EQ(alice.rc.current_mana, 4000000000000);
  ASSERT_EQ(chain.Run(lend("alice", R"(\"bob\")", 0)), "");
  EXPECT_EQ(chain.Account("alice").rc_delegations, std::nullopt);
  EXPECT_EQ(chain.Account("alice").delegated_rc, std::nullopt);
  EXPECT_EQ(BarsAt(chain.Account("bob"), head).rc_max, 2500000000000);

  EXPECT_EQ(chain.Run(lend("alice", R"(\"bob\")", 1, "bob")),
            "delegate_rc: alice must sign with its posting authority");
  EXPECT_EQ(chain.Run(lend("alice", R"(\"alice\")", 1)), "delegate_rc: cannot delegate to oneself");
  EXPECT_EQ(chain.Run(lend("alice", R"(\"zed\")", 1)), "delegate_rc: account zed does not exist");
  EXPECT_EQ(chain.Run(lend("alice", "", 1)), "delegate_rc: 1 to 100 delegatees");
  EXPECT_EQ(chain.Run(lend("bob", R"(\"alice\",\"initminer\")", 2000000000000)),
            "delegate_rc: bob has 2500000000000 RC, lending needs 4000000000000 RC more");
}

TEST(CommentOptionsAndDelete, SetOptionsAndRemovePostsWithoutReplies) {
  Chain chain;
  chain.Post("bob", "root");
  chain.Post("alice", "reply", "bob", "root");
  EXPECT_EQ(chain.Run(R"(["comment_options",{"author":"bob","permlink":"root",)"
                      R"("max_accepted_payout":"10.000 HBD","percent_hbd":0,"allow_votes":false,)"
                      R"("allow_curation_rewards":true,"extensions":[[0,{"beneficiaries":)"
                      R"([{"account":"alice","weight":1000}]}]]}])"),
            "");
  Result<state::PostData> root = chain.st().GetContent("bob", "root");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->max_accepted_payout.Text(), "10.000 HBD");
  EXPECT_EQ(root->percent_hbd, 0);
  EXPECT_EQ(root->allow_votes, false);
  ASSERT_TRUE(root->beneficiaries.has_value());
  EXPECT_EQ((*root->beneficiaries)[0].account, "alice");
  EXPECT_EQ(chain.Run(R"(["vote",{"voter":"alice","author":"bob","permlink":"root","weight":1}])"),
            "votes are not allowed on @bob/root");

  EXPECT_EQ(chain.Run(R"(["delete_comment",{"author":"bob","permlink":"root"}])"),
            "cannot delete @bob/root: it has replies");
  EXPECT_EQ(chain.Run(R"(["delete_comment",{"author":"bob","permlink":"gone"}])"),
            "post @bob/gone does not exist");
  // Net positive votes keep a post; once a downvote outweighs them it goes
  // with its votes.
  ASSERT_EQ(
      chain.Run(R"(["vote",{"voter":"bob","author":"alice","permlink":"reply","weight":100}])"),
      "");
  EXPECT_EQ(chain.Run(R"(["delete_comment",{"author":"alice","permlink":"reply"}])"),
            "Cannot delete a comment with net positive votes.");
  ASSERT_EQ(
      chain.Run(R"(["vote",{"voter":"alice","author":"alice","permlink":"reply","weight":-100}])"),
      "");
  EXPECT_EQ(chain.Run(R"(["delete_comment",{"author":"alice","permlink":"reply"}])"), "");
  EXPECT_FALSE(chain.st().GetContent("alice", "reply").has_value());
  EXPECT_TRUE(chain.st().VotesOn("alice", "reply")->empty());
  EXPECT_EQ(chain.st().CountPosts().value(), 1u);
  EXPECT_TRUE(chain.st().RepliesOf("bob", "root", 10)->empty());
  EXPECT_EQ(chain.Run(R"(["delete_comment",{"author":"bob","permlink":"root"}])"), "");
  EXPECT_EQ(chain.st().CountPosts().value(), 0u);
}

TEST(Comment, AReplyNeedsItsParent) {
  Chain chain;
  chain.Post("bob", "root");
  auto reply = [](const std::string& permlink, const std::string& parent) {
    return R"(["comment",{"parent_author":"bob","parent_permlink":")" + parent +
           R"(","author":"alice","permlink":")" + permlink +
           R"(","title":"","body":"b","json_metadata":""}])";
  };
  EXPECT_EQ(chain.Run(reply("r1", "nope")), "parent post @bob/nope does not exist");
  EXPECT_FALSE(chain.st().GetContent("alice", "r1").has_value());
  EXPECT_EQ(chain.Run(reply("r1", "root")), "");
  // Applied without the check (permissive mode), an orphan is stored as before.
  EXPECT_EQ(chain.Run(reply("r2", "nope"), /*strict=*/false), "");
  EXPECT_TRUE(chain.st().GetContent("alice", "r2").has_value());
}

TEST(AccountUpdate, KeysAndReferencesMove) {
  Chain chain;
  const state::AccountData before = chain.Account("bob");
  const std::string fresh = "STM6LLegbAgLAy28EHrffBVuANFWcFgmqRMW13wBmTExqFE9SCkg4";
  EXPECT_EQ(chain.Run(R"(["account_update",{"account":"bob","posting":{"weight_threshold":1,)"
                      R"("account_auths":[],"key_auths":[[")" +
                      fresh +
                      R"(",1]]},)"
                      R"("memo_key":")" +
                      before.memo_key + R"(","json_metadata":"{\"a\":1}"}])"),
            "");
  const state::AccountData after = chain.Account("bob");
  EXPECT_EQ(PostingKey(after), fresh);
  EXPECT_EQ(ActiveKey(after), ActiveKey(before));
  EXPECT_EQ(after.posting_private_key, "");
  EXPECT_EQ(after.active_private_key, before.active_private_key);
  EXPECT_EQ(after.json_metadata, R"({"a":1})");
  EXPECT_EQ(chain.st().GetKeyReferences({PostingKey(before)}).value(), std::vector<std::string>{});
  EXPECT_EQ(chain.st().GetKeyReferences({fresh}).value(), std::vector<std::string>{"bob"});
  EXPECT_EQ(chain.st().GetKeyReferences({ActiveKey(before)}).value(),
            std::vector<std::string>{"bob"});

  // account_update2 without memo key or metadata keeps them.
  EXPECT_EQ(chain.Run(R"(["account_update2",{"account":"bob","posting_json_metadata":"{}"}])"), "");
  EXPECT_EQ(chain.Account("bob").memo_key, before.memo_key);
  EXPECT_EQ(chain.Account("bob").json_metadata, R"({"a":1})");
  EXPECT_EQ(chain.Account("bob").posting_json_metadata, "{}");
}

TEST(WitnessVote, KeepsASortedList) {
  Chain chain;
  for (const char* op :
       {R"(["account_witness_vote",{"account":"alice","witness":"zed","approve":true}])",
        R"(["account_witness_vote",{"account":"alice","witness":"ann","approve":true}])",
        R"(["account_witness_vote",{"account":"alice","witness":"ann","approve":true}])",
        R"(["account_witness_vote",{"account":"alice","witness":"max","approve":true}])",
        R"(["account_witness_vote",{"account":"alice","witness":"zed","approve":false}])"}) {
    EXPECT_EQ(chain.Run(op, /*strict=*/false), "");
  }
  EXPECT_EQ(chain.Account("alice").witness_votes, (std::vector<std::string>{"ann", "max"}));
}

// The payload is itself JSON but travels as a string inside the operation. Writing it as a JSON
// string adds the quotes and escapes the inner ones; pasting it in directly would break the outer
// text. The signer is placed among the posting authorities.
std::string followOp(const std::string& signer, const std::string& payload) {
  Result<std::string> quoted = json::Write(json::Value::String(payload));
  return R"(["custom_json",{"required_auths":[],"required_posting_auths":[")" + signer +
         R"("],"id":"follow","json":)" + *quoted + "}]";
}

// The steps share one store. An empty "what" list removes dave's earlier follow, a reblog with
// "delete" removes carol's, and an action of unknown name is accepted without effect. Bob cannot
// make alice follow someone, because the follower has to be among the signers.
TEST(FollowCustomJson, KeepsFollowAndReblogRecords) {
  Chain chain;
  struct Step {
    std::string signer;
    std::string payload;
    std::string want_error;
  } steps[] = {
      {"alice", R"(["follow",{"follower":"alice","following":"bob","what":["blog"]}])", ""},
      {"carol", R"(["follow",{"follower":"carol","following":"bob","what":["ignore"]}])", ""},
      {"dave", R"(["follow",{"follower":"dave","following":"bob","what":["blog"]}])", ""},
      {"dave", R"(["follow",{"follower":"dave","following":"bob","what":[]}])", ""},
      {"bob", R"(["follow",{"follower":"alice","following":"carol","what":["blog"]}])",
       "follower alice does not sign the operation"},
      {"alice", R"(["reblog",{"account":"alice","author":"bob","permlink":"p"}])", ""},
      {"carol", R"(["reblog",{"account":"carol","author":"bob","permlink":"p"}])", ""},
      {"carol", R"(["reblog",{"account":"carol","author":"bob","permlink":"p","delete":"delete"}])",
       ""},
      {"alice", R"(["something_else",{}])", ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.payload);
    EXPECT_EQ(chain.Run(followOp(s.signer, s.payload)), s.want_error);
  }
  Result<std::vector<state::FollowData>> all = chain.st().FollowersOf("bob", "", "", 100);
  ASSERT_TRUE(all.has_value());
  // Alice and carol remain: ignoring someone is kept as a follow record of another kind, and
  // dave's record is gone.
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].follower, "alice");
  EXPECT_EQ((*all)[1].follower, "carol");
  // The third argument filters by kind and leaves alice alone, as carol's record is "ignore". In
  // the next line the second argument is a starting name: from "b" onwards only carol is left.
  EXPECT_EQ(chain.st().FollowersOf("bob", "", "blog", 100)->size(), 1u);
  EXPECT_EQ(chain.st().FollowersOf("bob", "b", "", 100)->size(), 1u);
  EXPECT_EQ(chain.st().FollowingOf("carol", "", "ignore", 100)->front().following, "bob");
  // Carol's reblog was deleted again, so alice is the only one listed for the post.
  EXPECT_EQ(chain.st().RebloggedBy("bob", "p").value(), std::vector<std::string>{"alice"});
  EXPECT_EQ(chain.st().ReblogsOf("alice")->size(), 1u);
}

TEST(Effects, AllOrNothingInOneUpdate) {
  // A failing store read is never taken for a missing account.
  Chain chain;
  ASSERT_TRUE(chain.st().PutRaw("acc:carol", "{not json").has_value());
  EXPECT_NE(
      chain.Run(R"(["transfer_to_vesting",{"from":"alice","to":"carol","amount":"1.000 HIVE"}])",
                /*strict=*/false),
      "");
  EXPECT_EQ(chain.Account("alice").balance.Text(), "500.000 HIVE");
}

}  // namespace
}  // namespace quillfin::rpc
