// Power-downs in the real server: with a route of 25 % to bob, each weekly
// installment pays bob his part and alice the rest, the account members
// follow, a year in one generation call pays all thirteen, and the routes
// are read back.
#include <gtest/gtest.h>

#include <string>

#include "chain_steps.h"

namespace quillfin::testing {
namespace {

TEST(PowerDownBlackbox, WeeklyInstallmentsFollowTheRoutes) {
  Server s({"-block-time", "0"});
  ASSERT_TRUE(s.running());
  BroadcastOne(
      s,
      R"(["set_withdraw_vesting_route",{"from_account":"alice","to_account":"bob","percent":2500,"auto_vest":false}])",
      1);
  EXPECT_EQ(s.Result("condenser_api.get_withdraw_routes", R"(["alice","all"])"),
            R"([{"from_account":"alice","to_account":"bob","percent":2500,"auto_vest":false}])");
  const std::string alice_hive = AccountMember(s, "alice", "balance");
  const std::string bob_hive = AccountMember(s, "bob", "balance");
  BroadcastOne(
      s, R"(["withdraw_vesting",{"account":"alice","vesting_shares":"2600.000000 VESTS"}])", 2);
  EXPECT_EQ(AccountMember(s, "alice", "vesting_withdraw_rate"), "200.000000 VESTS");
  const std::string next = AccountMember(s, "alice", "next_vesting_withdrawal");

  // Seven days are 201,600 blocks; the first installment is in the last.
  GenerateBlocks(s, 201599);
  EXPECT_EQ(AccountMember(s, "alice", "balance"), alice_hive);
  GenerateBlocks(s, 1);
  // 200 VESTS at 2000 VESTS for 1 HIVE: 0.025 HIVE to bob, 0.075 to alice.
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "250.025 HIVE") << bob_hive;
  EXPECT_EQ(AccountMember(s, "alice", "vesting_shares"), "4999800.000000 VESTS");
  EXPECT_NE(AccountMember(s, "alice", "next_vesting_withdrawal"), next);

  GenerateBlocks(s, 10512000);
  EXPECT_EQ(AccountMember(s, "alice", "vesting_shares"), "4997400.000000 VESTS");
  EXPECT_EQ(AccountMember(s, "alice", "vesting_withdraw_rate"), "0.000000 VESTS");
  EXPECT_EQ(AccountMember(s, "alice", "next_vesting_withdrawal"), "1969-12-31T23:59:59");
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "250.325 HIVE");
  json::Value accounts = s.Call("condenser_api.get_accounts", R"([["alice"]])");
  const json::Value& alice = accounts.Find("result")->items()[0];
  EXPECT_EQ(alice.Find("withdrawn")->as_int64(), 2600000000);
  EXPECT_EQ(alice.Find("to_withdraw")->as_int64(), 2600000000);
  EXPECT_EQ(alice.Find("withdraw_routes")->as_int64(), 1);
}

}  // namespace
}  // namespace quillfin::testing
