// Money that waits, in the real server: conversions held for three and a
// half days of head time and filled by the block that reaches them, listed
// meanwhile; escrows approved and released, or returned when their
// ratification deadline passes; recurrent transfers paid at once and then
// a day apart; bad params get a clear error and the server goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain_steps.h"

namespace quillfin::testing {
namespace {

TEST(MoneyOpsBlackbox, ConversionsAreListedUntilTheBlockThatFillsThem) {
  Server s({"-block-time", "0"});
  ASSERT_TRUE(s.running());
  BroadcastOne(s, R"(["convert",{"owner":"bob","requestid":1,"amount":"2.000 HBD"}])", 1);
  BroadcastOne(
      s, R"(["collateralized_convert",{"owner":"bob","requestid":1,"amount":"20.000 HIVE"}])", 2);
  EXPECT_EQ(AccountMember(s, "bob", "hbd_balance"), "50.380 HBD");  // 48 + 10 HIVE at 0.25, less 5%
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "230.000 HIVE");
  const std::string listed = s.Result("database_api.list_hbd_conversion_requests",
                                      R"({"start":["",0],"limit":10,"order":"by_account"})");
  EXPECT_NE(listed.find(R"("owner":"bob","requestid":1)"), std::string::npos) << listed;
  EXPECT_NE(s.Result("condenser_api.get_collateralized_conversion_requests", R"(["bob"])")
                .find(R"("converted_amount":"2.380 HBD")"),
            std::string::npos);

  GenerateBlocks(s, 100799);
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "230.000 HIVE");
  GenerateBlocks(s, 1);
  // 2 HBD at 0.25 is 8 HIVE; 2.380 HBD cost 9.996 HIVE of the 20 held.
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "248.004 HIVE");
  EXPECT_EQ(s.Result("condenser_api.get_conversion_requests", R"(["bob"])"), "[]");
  EXPECT_EQ(s.Result("condenser_api.get_collateralized_conversion_requests", R"(["bob"])"), "[]");

  const std::string bad = s.Result("database_api.list_hbd_conversion_requests",
                                   R"({"start":["",0],"limit":10,"order":"by_nothing"})");
  EXPECT_NE(bad.find("Invalid parameters"), std::string::npos) << bad;
  EXPECT_NE(s.Result("condenser_api.get_conversion_requests", "[]").find("Invalid parameters"),
            std::string::npos);
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "248.004 HIVE");
}

TEST(MoneyOpsBlackbox, EscrowsAreReleasedOrReturnedAtTheirDeadline) {
  Server s({"-block-time", "0"});
  ASSERT_TRUE(s.running());
  // Both expire in 2099; escrow 1 may be ratified until 2099, escrow 2 until 2098.
  auto escrow = [&](int id, const char* deadline, int n) {
    BroadcastOne(
        s,
        R"(["escrow_transfer",{"from":"alice","to":"bob","agent":"initminer","escrow_id":)" +
            std::to_string(id) +
            R"(,"hbd_amount":"1.000 HBD","hive_amount":"0.000 HIVE","fee":"0.100 HBD",)"
            R"("ratification_deadline":")" +
            deadline + R"(","escrow_expiration":"2099-06-01T00:00:00","json_meta":""}])",
        n);
  };
  escrow(1, "2099-01-01T00:00:00", 1);
  escrow(2, "2098-01-01T00:00:00", 2);
  EXPECT_EQ(AccountMember(s, "alice", "hbd_balance"), "97.800 HBD");
  for (const char* who : {"bob", "initminer"}) {
    BroadcastOne(s,
                 std::string(R"(["escrow_approve",{"from":"alice","to":"bob","agent":"initminer",)"
                             R"("who":")") +
                     who + R"(","escrow_id":1,"approve":true}])",
                 who[0] == 'b' ? 3 : 4);
  }
  BroadcastOne(
      s,
      R"(["escrow_release",{"from":"alice","to":"bob","agent":"initminer","who":"alice",)"
      R"("receiver":"bob","escrow_id":1,"hbd_amount":"1.000 HBD","hive_amount":"0.000 HIVE"}])",
      5);
  EXPECT_EQ(AccountMember(s, "bob", "hbd_balance"), "51.000 HBD");
  EXPECT_EQ(AccountMember(s, "initminer", "hbd_balance"), "0.100 HBD");
  EXPECT_EQ(s.Result("condenser_api.get_escrow", R"(["alice",1])"), "null");
  EXPECT_NE(s.Result("database_api.find_escrows", R"({"from":"alice"})").find(R"("escrow_id":2)"),
            std::string::npos);
  // Escrow 2 is never ratified: the block that reaches its deadline
  // returns it, however far one generation call jumps past it.
  const std::string until =
      s.Result("debug_node_api.debug_generate_blocks_until", R"(["2098-06-01T00:00:00"])");
  ASSERT_EQ(until.find("<error"), std::string::npos) << until;
  EXPECT_EQ(s.Result("condenser_api.get_escrow", R"(["alice",2])"), "null");
  EXPECT_EQ(AccountMember(s, "alice", "hbd_balance"), "98.900 HBD");
  EXPECT_NE(s.Result("condenser_api.get_escrow", R"(["alice"])").find("Invalid parameters"),
            std::string::npos);
}

// A virtual operation an operation leaves (the agent's approval completing
// an escrow) follows that operation in the histories, naming its
// transaction and placed after its operations.
TEST(MoneyOpsBlackbox, AVirtualOperationAnOperationLeavesFollowsItInHistories) {
  Server s({"-block-time", "0"});
  ASSERT_TRUE(s.running());
  BroadcastOne(
      s,
      R"(["escrow_transfer",{"from":"alice","to":"bob","agent":"initminer","escrow_id":7,)"
      R"("hbd_amount":"1.000 HBD","hive_amount":"0.000 HIVE","fee":"0.100 HBD",)"
      R"("ratification_deadline":"2099-01-01T00:00:00","escrow_expiration":"2099-06-01T00:00:00",)"
      R"("json_meta":""}])",
      1);
  for (const char* who : {"bob", "initminer"}) {
    BroadcastOne(s,
                 std::string(R"(["escrow_approve",{"from":"alice","to":"bob","agent":"initminer",)"
                             R"("who":")") +
                     who + R"(","escrow_id":7,"approve":true}])",
                 who[0] == 'b' ? 2 : 3);
  }
  json::Value answer =
      s.Call("account_history_api.get_account_history", R"({"account":"initminer","limit":10})");
  const json::Value* history =
      answer.Find("result") ? answer.Find("result")->Find("history") : nullptr;
  ASSERT_TRUE(history && history->is_array()) << s.Stderr();
  std::vector<std::string> names;
  const json::Value* approve = nullptr;
  const json::Value* approved = nullptr;
  for (const json::Value& pair : history->items()) {
    const json::Value& entry = pair.items()[1];
    const json::Value* op = entry.Find("op");
    const std::string name =
        op->Find("type") ? op->Find("type")->as_string() : op->items()[0].as_string();
    names.push_back(name);
    if (name.starts_with("escrow_approved")) approved = &entry;
    if (name.starts_with("escrow_approve_") && approved == nullptr) approve = &entry;
  }
  ASSERT_TRUE(approve && approved) << ::testing::PrintToString(names);
  EXPECT_EQ(names.back().substr(0, 15), "escrow_approved") << ::testing::PrintToString(names);
  EXPECT_EQ(approved->Find("trx_id")->as_string(), approve->Find("trx_id")->as_string());
  EXPECT_EQ(approved->Find("block")->as_uint64(), approve->Find("block")->as_uint64());
  EXPECT_EQ(approved->Find("trx_in_block")->as_uint64(),
            approve->Find("trx_in_block")->as_uint64());
  EXPECT_EQ(approved->Find("op_in_trx")->as_uint64(), 1u);
  EXPECT_TRUE(approved->Find("virtual_op")->as_bool());
}

TEST(MoneyOpsBlackbox, RecurrentTransfersPayAtOnceThenEachRecurrence) {
  Server s({"-block-time", "0"});
  ASSERT_TRUE(s.running());
  BroadcastOne(s,
               R"(["recurrent_transfer",{"from":"bob","to":"alice","amount":"7.000 HIVE",)"
               R"("memo":"","recurrence":24,"executions":4,"extensions":[]}])",
               1);
  GenerateBlocks(s, 1);
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "243.000 HIVE");
  EXPECT_NE(s.Result("condenser_api.find_recurrent_transfers", R"(["bob"])")
                .find(R"("remaining_executions":3)"),
            std::string::npos);
  // Three more days: three more executions, then none is left; a year on
  // nothing more moves.
  GenerateBlocks(s, 3 * 28800);
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "222.000 HIVE");
  EXPECT_EQ(AccountMember(s, "alice", "balance"), "528.000 HIVE");
  EXPECT_EQ(s.Result("condenser_api.find_recurrent_transfers", R"(["bob"])"), "[]");
  GenerateBlocks(s, 365 * 28800);
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "222.000 HIVE");
  EXPECT_NE(s.Result("database_api.find_recurrent_transfers", R"({"to":"bob"})")
                .find("Invalid parameters"),
            std::string::npos);
}

}  // namespace
}  // namespace quillfin::testing
