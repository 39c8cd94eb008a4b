// Virtual operations in the real server's history answers: two savings
// withdrawals requested in one transaction are paid by a generated block
// three days later, and every history method and REST path lists the two
// fills where a Hive node does, in its shapes, with the block's
// producer_reward after them.
#include <gtest/gtest.h>

#include <string>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

constexpr char kZeros[] = "0000000000000000000000000000000000000000";

std::string withdraw(int id, const char* amount) {
  return R"(["transfer_from_savings",{"from":"alice","request_id":)" + std::to_string(id) +
         R"(,"to":"bob","amount":")" + amount + R"(","memo":"m)" + std::to_string(id) + R"("}])";
}

void broadcast(const Server& s, const std::string& ops, int n) {
  const std::string tx =
      R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:00:0)" +
      std::to_string(n) + R"(","operations":[)" + ops + R"(],"extensions":[]}])";
  const std::string receipt = s.Result("condenser_api.broadcast_transaction", tx);
  ASSERT_EQ(receipt.find("<error"), std::string::npos) << ops << ": " << receipt;
}

json::Value result(const Server& s, const std::string& method, const std::string& params) {
  json::Value answer = s.Call(method, params);
  const json::Value* r = answer.Find("result");
  EXPECT_NE(r, nullptr) << method << " " << params << ": " << json::Write(answer).value_or("");
  return r ? *r : json::Value();
}

uint64_t number(const json::Value* v) {
  if (v == nullptr) return 0;
  if (v->is_string()) return std::stoull(v->as_string());
  return static_cast<uint64_t>(v->as_double());
}

class HistoryBlackbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.running());
    broadcast(
        s,
        R"(["transfer_to_savings",{"from":"alice","to":"alice","amount":"10.000 HIVE","memo":""}])",
        1);
    broadcast(s, withdraw(1, "4.000 HIVE") + "," + withdraw(2, "1.000 HIVE"), 2);
    // Three days are 86,400 blocks; a few more make the paying block
    // irreversible.
    const std::string head = s.Result("debug_node_api.debug_generate_blocks", "[86420]");
    ASSERT_EQ(head.find("<error"), std::string::npos) << head;
    // The block that paid them, from bob's history.
    json::Value history = result(s, "condenser_api.get_account_history", R"(["bob",-1,1])");
    ASSERT_EQ(history.items().size(), 1u);
    paid = static_cast<uint32_t>(number(history.items()[0].items()[1].Find("block")));
  }

  Server s{{"-block-time", "0"}};
  uint32_t paid = 0;
};

TEST_F(HistoryBlackbox, AccountHistoriesNumberTheFillsAfterTheirRequests) {
  for (const char* account : {"alice", "bob"}) {
    SCOPED_TRACE(account);
    json::Value legacy = result(s, "condenser_api.get_account_history",
                                std::string(R"([")") + account + R"(",-1,10])");
    json::Value appbase = result(s, "account_history_api.get_account_history",
                                 std::string(R"({"account":")") + account + R"(","limit":10})");
    const json::Value& pairs = *appbase.Find("history");
    ASSERT_EQ(legacy.items().size(), pairs.items().size());
    ASSERT_GE(pairs.items().size(), 4u);
    const size_t n = pairs.items().size();
    // The two requests (one transaction), then their two fills.
    for (size_t k = 0; k < 2; ++k) {
      const json::Value& fill = pairs.items()[n - 2 + k];
      const json::Value& e = fill.items()[1];
      EXPECT_EQ(number(&fill.items()[0]), number(&pairs.items()[n - 3].items()[0]) + 1 + k);
      EXPECT_EQ(e.Find("op")->Find("type")->as_string(), "fill_transfer_from_savings_operation");
      EXPECT_EQ(e.Find("op")->Find("value")->Find("request_id")->as_double(), 1.0 + k);
      EXPECT_EQ(e.Find("op")->Find("value")->Find("amount")->Find("nai")->as_string(),
                "@@000000021");
      EXPECT_EQ(number(e.Find("block")), paid);
      EXPECT_TRUE(e.Find("virtual_op")->as_bool());
      EXPECT_EQ(e.Find("trx_id")->as_string(), kZeros);
      EXPECT_EQ(number(e.Find("trx_in_block")), 4294967295u);
      EXPECT_EQ(number(e.Find("op_in_trx")), 1 + k);
      ASSERT_TRUE(e.Find("operation_id")->is_string());
      EXPECT_EQ(number(e.Find("operation_id")), (uint64_t{paid} << 32) | k);
      const json::Value& le = legacy.items()[n - 2 + k].items()[1];
      EXPECT_EQ(le.Find("op")->items()[0].as_string(), "fill_transfer_from_savings");
      EXPECT_EQ(le.Find("op")->items()[1].Find("amount")->as_string(),
                k == 0 ? "4.000 HIVE" : "1.000 HIVE");
      EXPECT_EQ(le.Find("operation_id"), nullptr);
      EXPECT_EQ(le.Find("timestamp")->as_string(), e.Find("timestamp")->as_string());
    }
    const json::Value& request = pairs.items()[n - 3].items()[1];
    EXPECT_EQ(request.Find("op")->Find("type")->as_string(), "transfer_from_savings_operation");
    EXPECT_FALSE(request.Find("virtual_op")->as_bool());
    EXPECT_TRUE(request.Find("operation_id")->is_string());
  }
  // The fill's time is its block's.
  json::Value header =
      result(s, "block_api.get_block_header", R"({"block_num":)" + std::to_string(paid) + "}");
  json::Value fill = result(s, "condenser_api.get_account_history", R"(["bob",-1,1])");
  EXPECT_EQ(fill.items()[0].items()[1].Find("timestamp")->as_string(),
            header.Find("header")->Find("timestamp")->as_string());

  // Filtered by id: dhive sends the masks as texts; fill_transfer_from_savings
  // is 59, the request 33.
  json::Value fills = result(s, "condenser_api.get_account_history",
                             R"(["alice",-1,10,"576460752303423488",null])");
  ASSERT_EQ(fills.items().size(), 2u);
  json::Value requests =
      result(s, "account_history_api.get_account_history",
             R"({"account":"alice","start":-1,"limit":10,"operation_filter_low":8589934592})");
  ASSERT_EQ(requests.Find("history")->items().size(), 2u);
  EXPECT_FALSE(requests.Find("history")->items()[0].items()[1].Find("virtual_op")->as_bool());
}

TEST_F(HistoryBlackbox, OpsInBlockAndEnumVirtualOpsListThePayingBlock) {
  const std::string block = std::to_string(paid);
  for (const char* only_virtual : {"true", "false"}) {
    SCOPED_TRACE(only_virtual);
    json::Value ops =
        result(s, "account_history_api.get_ops_in_block",
               R"({"block_num":)" + block + R"(,"only_virtual":)" + only_virtual + "}");
    ASSERT_EQ(ops.Find("ops")->items().size(), 3u);
    EXPECT_EQ(number(ops.Find("ops")->items()[1].Find("op_in_trx")), 2u);
    json::Value legacy =
        result(s, "condenser_api.get_ops_in_block", "[" + block + "," + only_virtual + "]");
    ASSERT_EQ(legacy.items().size(), 3u);
    EXPECT_EQ(legacy.items()[0].Find("op")->items()[0].as_string(), "fill_transfer_from_savings");
    EXPECT_EQ(legacy.items()[2].Find("op")->items()[0].as_string(), "producer_reward");
  }
  // The requesting block (the seeded head's, made before any move paid
  // producers) lists its transaction's operations, and no virtual one.
  json::Value request_block =
      result(s, "condenser_api.get_ops_in_block", "[" + std::to_string(paid - 86400) + ",true]");
  EXPECT_EQ(request_block.items().size(), 0u) << json::Write(request_block).value_or("");

  // Paged one at a time: the next page begins at the second fill (bit 9 of
  // the filter is fill_transfer_from_savings, 59).
  const std::string range =
      R"({"block_range_begin":1,"block_range_end":)" + std::to_string(paid + 1);
  const std::string fills = range + R"(,"filter":512)";
  json::Value first = result(s, "account_history_api.enum_virtual_ops", fills + R"(,"limit":1})");
  ASSERT_EQ(first.Find("ops")->items().size(), 1u);
  EXPECT_EQ(number(first.Find("next_block_range_begin")), paid);
  ASSERT_TRUE(first.Find("next_operation_begin")->is_string());
  EXPECT_EQ(number(first.Find("next_operation_begin")), (uint64_t{paid} << 32) | 1);
  json::Value second = result(s, "account_history_api.enum_virtual_ops",
                              fills + R"(,"limit":1,"operation_begin":")" +
                                  first.Find("next_operation_begin")->as_string() + R"("})");
  ASSERT_EQ(second.Find("ops")->items().size(), 1u);
  EXPECT_EQ(
      second.Find("ops")->items()[0].Find("op")->Find("value")->Find("request_id")->as_double(),
      2.0);
  EXPECT_EQ(number(second.Find("next_block_range_begin")), paid + 1);
  EXPECT_EQ(second.Find("next_operation_begin")->as_string(), "0");
  // Other filters leave the fills out.
  EXPECT_EQ(result(s, "account_history_api.enum_virtual_ops", range + R"(,"filter":512})")
                .Find("ops")
                ->items()
                .size(),
            2u);
  EXPECT_EQ(result(s, "account_history_api.enum_virtual_ops", range + R"(,"filter":4096})")
                .Find("ops")
                ->items()
                .size(),
            0u);
  json::Value grouped =
      result(s, "account_history_api.enum_virtual_ops", fills + R"(,"group_by_block":true})");
  ASSERT_EQ(grouped.Find("ops_by_block")->items().size(), 1u);
  const json::Value& group = grouped.Find("ops_by_block")->items()[0];
  EXPECT_EQ(number(group.Find("block")), paid);
  EXPECT_TRUE(group.Find("irreversible")->as_bool());
  EXPECT_EQ(group.Find("ops")->items().size(), 2u);
}

TEST_F(HistoryBlackbox, RestPathsListTheFills) {
  HttpReply ops = HttpRequest(s.port(), "GET",
                              "/hafah-api/accounts/bob/operations?operation-types=59&page-size=5");
  ASSERT_EQ(ops.status, 200u) << ops.body;
  EXPECT_EQ(ops.content_type, "application/json");
  auto parsed = json::ParseValue(ops.body);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(number(parsed->Find("total_operations")), 2u);
  const json::Value& newest = parsed->Find("operations_result")->items()[0];
  EXPECT_TRUE(newest.Find("trx_id")->is_null());
  EXPECT_EQ(newest.Find("trx_in_block")->as_double(), -1.0);
  EXPECT_EQ(number(newest.Find("op_type_id")), 59u);
  EXPECT_EQ(number(newest.Find("operation_id")), (uint64_t{paid} << 32) | (1 << 8) | 59);

  HttpReply one = HttpRequest(s.port(), "GET",
                              "/hafah-api/operations/" + newest.Find("operation_id")->as_string());
  ASSERT_EQ(one.status, 200u) << one.body;
  EXPECT_EQ(json::ParseValue(one.body)->Find("op")->Find("value")->Find("request_id")->as_double(),
            2.0);
  HttpReply block = HttpRequest(s.port(), "GET", "/hafah-api/blocks/" + std::to_string(paid));
  ASSERT_EQ(block.status, 200u);
  EXPECT_NE(block.body.find(R"("block_id":")"), std::string::npos) << block.body;
  HttpReply range = HttpRequest(s.port(), "GET",
                                "/hafah-api/operations?operation-group-type=virtual&from-block=" +
                                    std::to_string(paid) + "&to-block=" + std::to_string(paid));
  ASSERT_EQ(range.status, 200u) << range.body;
  EXPECT_EQ(json::ParseValue(range.body)->Find("ops")->items().size(), 3u);
}

}  // namespace
}  // namespace quillfin::testing
