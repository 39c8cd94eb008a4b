// Savings withdrawals in the real server: pending for three days of head
// time, then paid by the block that reaches them; one cancelled meanwhile
// goes back into savings.
#include <gtest/gtest.h>

#include <string>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

void broadcast(const Server& s, const std::string& op, int n) {
  const std::string tx =
      R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:00:0)" +
      std::to_string(n) + R"(","operations":[)" + op + R"(],"extensions":[]}])";
  const std::string receipt = s.Result("condenser_api.broadcast_transaction", tx);
  ASSERT_EQ(receipt.find("<error"), std::string::npos) << op << ": " << receipt;
}

// The account's member `member`, a text.
std::string member(const Server& s, const std::string& account, const char* member) {
  json::Value answer = s.Call("condenser_api.get_accounts", R"([[")" + account + R"("]])");
  const json::Value* result = answer.Find("result");
  if (result == nullptr || !result->is_array() || result->items().empty()) return "<none>";
  const json::Value* value = result->items()[0].Find(member);
  return value == nullptr ? "<absent>" : value->as_string();
}

// Moves the head `count` blocks in calls of at most 10,000.
void generate(const Server& s, uint32_t count) {
  while (count > 0) {
    const uint32_t n = count < 10000 ? count : 10000;
    const std::string head =
        s.Result("debug_node_api.debug_generate_blocks", "[" + std::to_string(n) + "]");
    ASSERT_EQ(head.find("<error"), std::string::npos) << head;
    count -= n;
  }
}

TEST(SavingsBlackbox, WithdrawalPendingForThreeDaysThenPaidAndACancelledOneReturns) {
  Server s({"-block-time", "0"});
  ASSERT_TRUE(s.running());
  broadcast(
      s,
      R"(["transfer_to_savings",{"from":"alice","to":"alice","amount":"10.000 HIVE","memo":""}])",
      1);
  broadcast(
      s,
      R"(["transfer_from_savings",{"from":"alice","request_id":1,"to":"bob","amount":"4.000 HIVE","memo":""}])",
      2);
  broadcast(
      s,
      R"(["transfer_from_savings",{"from":"alice","request_id":2,"to":"bob","amount":"1.000 HIVE","memo":""}])",
      3);
  broadcast(s, R"(["cancel_transfer_from_savings",{"from":"alice","request_id":2}])", 4);
  EXPECT_EQ(member(s, "alice", "savings_balance"), "6.000 HIVE");
  EXPECT_EQ(member(s, "bob", "balance"), "250.000 HIVE");

  // Three days are 86,400 blocks; one short of them it is still pending.
  generate(s, 86399);
  EXPECT_EQ(member(s, "bob", "balance"), "250.000 HIVE");
  generate(s, 1);
  EXPECT_EQ(member(s, "bob", "balance"), "254.000 HIVE");
  EXPECT_EQ(member(s, "alice", "savings_balance"), "6.000 HIVE");
  generate(s, 100000);
  EXPECT_EQ(member(s, "bob", "balance"), "254.000 HIVE");
}

}  // namespace
}  // namespace quillfin::testing
