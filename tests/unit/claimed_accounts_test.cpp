// Claimed accounts: claim_account takes the exact fee (or none) and counts a
// claimed account on the creator; create_claimed_account spends one to make
// the account with its authorities, memo key and metadata, and leaves
// account_created; without one, or for a taken name, it is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_keys.h"
#include "accounts_harness.h"
#include "chain/operation_effects.h"
#include "json/parse.h"
#include "json/write.h"
#include "operation_runner.h"

namespace quillfin::rpc {
namespace {

using testing::AccountsHarness;

std::string run(state::State& st, const std::string& op_text) {
  return testing::RunOperation(st, op_text);
}

std::string balances(AccountsHarness& h, const std::string& name) {
  return testing::LiquidBalances(h.st(), name);
}

constexpr char kKey[] = "STM5eoM68qNM6mGxMCZQMaya1cBnxr2iVkmvd9fV34uKkCTPfeh8H";

TEST(ClaimedAccounts, ClaimThenCreate) {
  AccountsHarness h;
  const std::string create =
      R"(["create_claimed_account",{"creator":"alice","new_account_name":"newbie",)"
      R"("owner":{"weight_threshold":1,"account_auths":[],"key_auths":[[")" +
      std::string(kKey) +
      R"(",1]]},"active":{"weight_threshold":1,"account_auths":[],"key_auths":[[")" + kKey +
      R"(",1]]},"posting":{"weight_threshold":1,"account_auths":[],"key_auths":[[")" + kKey +
      R"(",1]]},"memo_key":")" + kKey + R"(","json_metadata":"{\"profile\":{}}","extensions":[]}])";
  EXPECT_EQ(run(h.st(), create), "alice has no claimed accounts to create");
  EXPECT_EQ(
      run(h.st(), R"(["claim_account",{"creator":"alice","fee":"1.000 HIVE","extensions":[]}])"),
      "Must pay the exact account creation fee (or zero if subsidy is to be used). paid: "
      "1.000 HIVE fee: 3.000 HIVE");
  ASSERT_EQ(
      run(h.st(), R"(["claim_account",{"creator":"alice","fee":"3.000 HIVE","extensions":[]}])"),
      "");
  ASSERT_EQ(
      run(h.st(), R"(["claim_account",{"creator":"alice","fee":"0.000 HIVE","extensions":[]}])"),
      "");
  EXPECT_EQ(balances(h, "alice"), "497.000 HIVE 100.000 HBD");
  EXPECT_EQ(h.Account("alice").pending_claimed_accounts, 2u);
  const uint32_t block = h.st().GetDynamicProperties()->head_block_number + 1;
  ASSERT_EQ(run(h.st(), create), "");
  EXPECT_EQ(h.Account("alice").pending_claimed_accounts, 1u);
  state::AccountData made = h.Account("newbie");
  EXPECT_EQ(made.json_metadata, R"({"profile":{}})");
  EXPECT_EQ(made.memo_key, kKey);
  EXPECT_EQ(testing::ActiveKey(made), kKey);
  EXPECT_EQ(testing::OwnerKey(made), kKey);
  EXPECT_GT(made.rc_adjustment.value_or(0), 0);  // it can pay for its first transactions
  Result<std::vector<state::VirtualOpData>> ops = h.st().VirtualOps(block, block);
  ASSERT_TRUE(ops.has_value());
  ASSERT_EQ(ops->size(), 1u);
  EXPECT_EQ(json::Write(ops->front().op).value_or(""),
            R"(["account_created",{"new_account_name":"newbie","creator":"alice",)"
            R"("initial_vesting_shares":"0.000000 VESTS","initial_delegation":"0.000000 VESTS"}])");
  EXPECT_EQ(run(h.st(), create), "Account newbie already exists.");
  const std::string shown = h.Call("condenser_api.get_accounts", R"([["alice"]])");
  EXPECT_NE(shown.find(R"("pending_claimed_accounts":1)"), std::string::npos) << shown;
}

}  // namespace
}  // namespace quillfin::rpc
