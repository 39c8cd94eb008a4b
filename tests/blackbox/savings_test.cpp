// Savings withdrawals in the real server: pending for three days of head
// time, then paid by the block that reaches them; one cancelled meanwhile
// goes back into savings.
#include <gtest/gtest.h>

#include <string>

#include "chain_steps.h"

namespace quillfin::testing {
namespace {

TEST(SavingsBlackbox, WithdrawalPendingForThreeDaysThenPaidAndACancelledOneReturns) {
  Server s({"-block-time", "0"});
  ASSERT_TRUE(s.running());
  BroadcastOne(
      s,
      R"(["transfer_to_savings",{"from":"alice","to":"alice","amount":"10.000 HIVE","memo":""}])",
      1);
  BroadcastOne(
      s,
      R"(["transfer_from_savings",{"from":"alice","request_id":1,"to":"bob","amount":"4.000 HIVE","memo":""}])",
      2);
  BroadcastOne(
      s,
      R"(["transfer_from_savings",{"from":"alice","request_id":2,"to":"bob","amount":"1.000 HIVE","memo":""}])",
      3);
  BroadcastOne(s, R"(["cancel_transfer_from_savings",{"from":"alice","request_id":2}])", 4);
  EXPECT_EQ(AccountMember(s, "alice", "savings_balance"), "6.000 HIVE");
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "250.000 HIVE");

  // Three days are 86,400 blocks; one short of them it is still pending.
  GenerateBlocks(s, 86399);
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "250.000 HIVE");
  GenerateBlocks(s, 1);
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "254.000 HIVE");
  EXPECT_EQ(AccountMember(s, "alice", "savings_balance"), "6.000 HIVE");
  GenerateBlocks(s, 100000);
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "254.000 HIVE");
}

}  // namespace
}  // namespace quillfin::testing
