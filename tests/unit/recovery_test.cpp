// Account recovery, owner histories, changes of recovery partner, declines
// of voting rights and proxies: the refusals of each operation, the
// requests they leave and the lists that show them, and what each request
// does when its time comes.
#include "state/recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/timetext.h"
#include "blocks_harness.h"
#include "chain/governance_power.h"
#include "chain/recovery_mutators.h"
#include "chain/timed_effects.h"
#include "json/write.h"
#include "operation_runner.h"

namespace quillfin::chain {
namespace {

using quillfin::testing::BlocksHarness;
using quillfin::testing::RunOperation;

constexpr char kStartTime[] = "2027-01-01T00:00:00";
const int64_t kStart = *ParseTimeText(kStartTime);
constexpr char kKey1[] = "STM6LLegbAgLAy28EHrffBVuANFWcFgmqRMW13wBmTExqFE9SCkg4";
constexpr char kKey2[] = "STM7rRVfgJ4c7Ejmpo6mQXgd6GcmRxDhjAwyq8Cjw1MVNumhFFpGt";

std::string auth(const std::string& key, int threshold = 1) {
  return R"({"weight_threshold":)" + std::to_string(threshold) +
         R"(,"account_auths":[],"key_auths":[[")" + key + R"(",1]]})";
}

std::string request(const std::string& by, const std::string& account, const std::string& owner) {
  return R"(["request_account_recovery",{"recovery_account":")" + by +
         R"(","account_to_recover":")" + account + R"(","new_owner_authority":)" + owner +
         R"(,"extensions":[]}])";
}

std::string recover(const std::string& account, const std::string& owner,
                    const std::string& recent) {
  return R"(["recover_account",{"account_to_recover":")" + account + R"(","new_owner_authority":)" +
         owner + R"(,"recent_owner_authority":)" + recent + R"(,"extensions":[]}])";
}

std::string ownerUpdate(const std::string& account, const std::string& owner) {
  return R"(["account_update",{"account":")" + account + R"(","owner":)" + owner +
         R"(,"memo_key":"","json_metadata":""}])";
}

std::string decline(const std::string& account, bool yes) {
  return R"(["decline_voting_rights",{"account":")" + account + R"(","decline":)" +
         (yes ? "true" : "false") + "}]";
}

std::string proxy(const std::string& account, const std::string& to) {
  return R"(["account_witness_proxy",{"account":")" + account + R"(","proxy":")" + to + R"("}])";
}

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state::DynamicProperties props = h_.Head();
    props.time = kStartTime;
    h_.SetHead(props);
    // carol, created by alice (her recovery partner), with owner key 1.
    ASSERT_EQ(Run(R"(["account_create",{"fee":"3.000 HIVE","creator":"alice",)"
                  R"("new_account_name":"carol","owner":)" +
                  auth(kKey1) + R"(,"active":)" + auth(kKey1) + R"(,"posting":)" + auth(kKey1) +
                  R"(,"memo_key":")" + kKey1 + R"(","json_metadata":""}])"),
              "");
  }

  std::string Run(const std::string& op) { return RunOperation(h_.st(), op); }
  state::AccountData Account(const std::string& name) {
    return h_.st().GetAccount(name).value_or(state::AccountData{});
  }
  void Advance(uint32_t count) { ASSERT_TRUE(AdvanceChain(h_.st(), count).has_value()); }

  BlocksHarness h_;
};

TEST_F(RecoveryTest, RecoveryNeedsThePartnerTheRequestAndARecentOwner) {
  EXPECT_EQ(Account("carol").recovery_account, "alice");
  ASSERT_EQ(Run(ownerUpdate("carol", auth(kKey2))), "");
  struct Case {
    std::string op;
    std::string refusal;
  } cases[] = {
      {recover("carol", auth(kKey1), auth(kKey2)),
       "There are no active recovery requests for this account."},
      {request("bob", "carol", auth(kKey1)),
       "Cannot recover an account that does not have you as their recovery partner."},
      {request("bob", "alice", auth(kKey1)),  // alice has no partner
       "Top witness must recover an account with no recovery partner."},
      {request("alice", "nobody", auth(kKey1)), "Account nobody doesn't exist"},
      {request("alice", "carol", auth(kKey1, 2)), "Recovery authority for 'carol' is impossible."},
      {request("alice", "carol", auth(kKey1, 0)), "Cannot recover using an open authority."},
      {request("alice", "carol",
               R"({"weight_threshold":1,"account_auths":[["nobody",1]],"key_auths":[]})"),
       "New owner authority references non-existing account nobody"},
      {request("initminer", "alice", auth(kKey1)), ""},  // the top witness for alice
      {request("alice", "carol", auth(kKey1)), ""},
      {recover("carol", auth(kKey2), auth(kKey1)),
       "New owner authority does not match recovery request."},
      // key 2 is her owner now, not one she had.
      {recover("carol", auth(kKey1), auth(kKey2)),
       "Recent authority not found in authority history."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(Run(c.op), c.refusal);
  }
  Result<std::optional<state::RecoveryRequestData>> asked =
      state::GetRecoveryRequest(h_.st(), "carol");
  ASSERT_TRUE(asked.has_value() && asked->has_value());
  EXPECT_EQ((*asked)->expires, FormatTimeText(kStart + 86400));
  // Renewed for an owner of both keys, and taken with key 1, her first owner.
  const std::string both = R"({"weight_threshold":1,"account_auths":[],"key_auths":[[")" +
                           std::string(kKey1) + R"(",1],[")" + kKey2 + R"(",1]]})";
  ASSERT_EQ(Run(request("alice", "carol", both)), "");
  ASSERT_EQ(Run(recover("carol", both, auth(kKey1))), "");
  EXPECT_EQ(state::RoleAuthority(Account("carol"), state::AuthorityRole::kOwner).key_auths.size(),
            2u);
  EXPECT_FALSE(state::GetRecoveryRequest(h_.st(), "carol")->has_value());
  EXPECT_EQ(Account("carol").last_account_recovery, kStartTime);
  ASSERT_EQ(Run(request("alice", "carol", auth(kKey1))), "");
  EXPECT_EQ(Run(recover("carol", auth(kKey1), both)),
            "Owner authority can only be updated once an hour.");
  // The request lapses after a day; the owner history after 30.
  Advance(28800);
  EXPECT_FALSE(state::GetRecoveryRequest(h_.st(), "carol")->has_value());
  EXPECT_EQ(state::OwnerHistoryOf(h_.st(), "carol")->size(), 2u);
  Advance(29 * 28800);
  EXPECT_TRUE(state::OwnerHistoryOf(h_.st(), "carol")->empty());
}

TEST_F(RecoveryTest, PartnerChangeAndDeclineTakeEffectAfterThirtyDays) {
  ASSERT_EQ(Run(R"(["change_recovery_account",{"account_to_recover":"carol",)"
                R"("new_recovery_account":"bob","extensions":[]}])"),
            "");
  EXPECT_EQ(Run(R"(["change_recovery_account",{"account_to_recover":"carol",)"
                R"("new_recovery_account":"nobody","extensions":[]}])"),
            "Account nobody doesn't exist");
  EXPECT_EQ(Run(decline("bob", false)), "Cannot cancel the request because it does not exist.");
  ASSERT_EQ(Run(decline("bob", true)), "");
  EXPECT_EQ(Run(decline("bob", true)), "Cannot create new request because one already exists.");
  // Until it takes effect bob still votes, and carol proxies to him.
  ASSERT_EQ(
      Run(R"(["account_witness_vote",{"account":"bob","witness":"initminer","approve":true}])"),
      "");
  ASSERT_EQ(Run(proxy("carol", "bob")), "");
  EXPECT_EQ(Account("bob").recovery_account, "");
  Advance(30 * 28800 - 1);
  EXPECT_EQ(Account("carol").recovery_account, "alice");
  EXPECT_TRUE(Account("bob").can_vote.value_or(true));
  Advance(1);
  EXPECT_EQ(Account("carol").recovery_account, "bob");
  const state::AccountData bob = Account("bob");
  EXPECT_FALSE(bob.can_vote.value_or(true));
  EXPECT_FALSE(bob.witness_votes.has_value());
  EXPECT_EQ(*GovernanceVoteWeight(h_.st(), "bob"), 0);
  EXPECT_EQ(Run(decline("bob", true)), "Account 'bob' already declined voting rights.");
  EXPECT_EQ(
      Run(R"(["account_witness_vote",{"account":"bob","witness":"initminer","approve":true}])"),
      "Account 'bob' has declined voting rights.");
  EXPECT_EQ(Run(proxy("bob", "alice")), "Account 'bob' cannot proxy votes.");
  std::vector<std::string> ops;
  Result<std::vector<state::VirtualOpData>> stored = h_.st().VirtualOps(0, UINT32_MAX);
  ASSERT_TRUE(stored.has_value());
  for (const state::VirtualOpData& op : *stored) {
    const std::string name = op.op.items()[0].as_string();
    if (name == "changed_recovery_account" || name == "declined_voting_rights" ||
        name == "proxy_cleared") {
      ops.push_back(json::Write(op.op).value_or("?"));
    }
  }
  EXPECT_EQ(
      ops,
      (std::vector<std::string>{
          R"(["changed_recovery_account",{"account":"carol","old_recovery_account":"alice","new_recovery_account":"bob"}])",
          R"(["declined_voting_rights",{"account":"bob"}])"}));
}

TEST_F(RecoveryTest, ProxiesCarryWeightFourLevelsDeep) {
  // carol -> bob -> alice: alice weighs all three; a loop or a fifth account is refused.
  ASSERT_EQ(Run(proxy("bob", "alice")), "");
  ASSERT_EQ(Run(proxy("carol", "bob")), "");
  EXPECT_EQ(*GovernanceVoteWeight(h_.st(), "alice"), 5000000000000 + 2500000000000);
  EXPECT_EQ(*GovernanceVoteWeight(h_.st(), "bob"), 0);
  EXPECT_EQ(Run(proxy("alice", "carol")), "This proxy would create a proxy loop.");
  EXPECT_EQ(Run(proxy("alice", "initminer")), "");
  EXPECT_EQ(*GovernanceVoteWeight(h_.st(), "initminer"),
            1000000000000 + 5000000000000 + 2500000000000);
  ASSERT_TRUE(h_.st()
                  .Update([](state::Txn& t) -> Status {
                    state::AccountData dave = state::FreshAccount(
                        "dave", Amount::Hive(0), Amount::Hbd(0), Amount::Vests(0), kStartTime);
                    return t.SaveAccount(dave);
                  })
                  .has_value());
  EXPECT_EQ(Run(proxy("dave", "carol")), "Proxy chain is too long.");
  EXPECT_EQ(Run(proxy("carol", "bob")), "Proxy must change.");
  EXPECT_EQ(Run(proxy("dave", "nobody")), "Account nobody doesn't exist");
  ASSERT_EQ(Run(proxy("alice", "")), "");
  EXPECT_EQ(*GovernanceVoteWeight(h_.st(), "alice"), 5000000000000 + 2500000000000);
}

}  // namespace
}  // namespace quillfin::chain
