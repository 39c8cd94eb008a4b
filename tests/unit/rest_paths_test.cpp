#include "gateway/rest_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content_harness.h"
#include "json/parse.h"
#include "json/write.h"

namespace quillfin::gateway {
namespace {

using testing::ContentHarness;

json::Value bodyOf(const http::Response& res) {
  Result<json::Value> v = json::ParseValue(res.body);
  EXPECT_TRUE(v.has_value()) << res.body;
  return v ? *v : json::Value();
}

// "status memo,memo,..." of an account operations answer (transfers' memos,
// "-" for other kinds), or "status message" of an error.
std::string page(const state::State& st, const std::string& target) {
  std::optional<http::Response> res = AnswerRestPath(st, target);
  if (!res) return "<not a REST path>";
  json::Value body = bodyOf(*res);
  if (res->status != 200)
    return std::to_string(res->status) + " " + body.Find("message")->as_string();
  std::string out = std::to_string(res->status) + " " +
                    json::Write(*body.Find("total_operations")).value_or("?") + "/" +
                    json::Write(*body.Find("total_pages")).value_or("?");
  for (const json::Value& op : body.Find("operations_result")->items()) {
    const json::Value* memo = op.Find("op")->Find("value")->Find("memo");
    out += " " + (memo ? memo->as_string() : std::string("-"));
  }
  return out;
}

TEST(RestPaths, OperationTypes) {
  ContentHarness h;
  std::optional<http::Response> all = AnswerRestPath(h.st(), "/hafah-api/operation-types");
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->status, 200u);
  json::Value list = bodyOf(*all);
  ASSERT_EQ(list.items().size(), 93u);
  EXPECT_TRUE(all->body.starts_with(
      R"([{"op_type_id":0,"operation_name":"vote_operation","is_virtual":false},)"));
  EXPECT_NE(
      all->body.find(
          R"({"op_type_id":64,"operation_name":"producer_reward_operation","is_virtual":true})"),
      std::string::npos);
  std::optional<http::Response> some =
      AnswerRestPath(h.st(), "/hafah-api/operation-types?partial-operation-name=author");
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(some->body,
            R"([{"op_type_id":51,"operation_name":"author_reward_operation","is_virtual":true}])");
}

TEST(RestPaths, AccountOperationsPagedFromTheOldest) {
  ContentHarness h;
  for (int i = 0; i < 5; ++i) {
    h.Tx("t" + std::to_string(i), 100 + i, 1,
         R"([["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":"m)" +
             std::to_string(i) + R"("}]])");
  }
  h.Tx("v", 106, 1, R"([["vote",{"voter":"alice","author":"bob","permlink":"p","weight":1}]])");
  struct Case {
    std::string target;
    std::string want;
  };
  const std::string ops = "/hafah-api/accounts/alice/operations";
  const Case cases[] = {
      {ops, "200 6/1 - m4 m3 m2 m1 m0"},
      // The newest page holds what the full ones leave.
      {ops + "?page-size=4", "200 6/2 - m4"},
      {ops + "?page-size=4&page=2", "200 6/2 - m4"},
      {ops + "?page-size=4&page=1", "200 6/2 m3 m2 m1 m0"},
      {ops + "?operation-types=2&page-size=2&page=2", "200 5/3 m3 m2"},
      {ops + "?operation-types=0%2C2&page-size=10", "200 6/1 - m4 m3 m2 m1 m0"},
      {ops + "?operation-types=0", "200 1/1 -"},
      {"/hivemind-api/accounts/bob/operations?page-size=1000", "200 6/1 - m4 m3 m2 m1 m0"},
      {ops + "?page=3&page-size=4", "400 page of 3 is greater than maximum page"},
      {ops + "?page-size=1001", "400 page-size must be a whole number from 1 to 1000"},
      {ops + "?page=-1", "400 page must be a whole number from 1 on"},
      {ops + "?operation-types=x", "400 operation-types holds an unknown operation type id"},
      {"/hafah-api/accounts/nobody/operations", "404 Account 'nobody' does not exist"},
      {"/hafah-api/accounts//operations", "404 no such path: /hafah-api/accounts//operations"},
      {"/hivemind-api/operation-types", "404 no such path: /hivemind-api/operation-types"},
      {"/other", "<not a REST path>"},
      {"/hafah-apix/operation-types", "<not a REST path>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(page(h.st(), c.target), c.want);
  }
  std::optional<http::Response> one = AnswerRestPath(h.st(), ops + "?page-size=1");
  ASSERT_TRUE(one.has_value());
  json::Value item = bodyOf(*one).Find("operations_result")->items()[0];
  std::string keys;
  for (const json::Member& m : item.members()) keys += (keys.empty() ? "" : ",") + m.first;
  EXPECT_EQ(keys,
            "op,block,trx_id,op_pos,op_type_id,timestamp,virtual_op,operation_id,trx_in_block");
  EXPECT_EQ(json::Write(*item.Find("op")).value_or(""),
            R"({"type":"vote_operation","value":{"author":"bob","permlink":"p","voter":"alice",)"
            R"("weight":1}})");
  EXPECT_TRUE(item.Find("operation_id")->is_string());
  // block << 32 | place in the block << 8 | type id: the first (and only)
  // operation of block 106, a vote (0).
  EXPECT_EQ(item.Find("operation_id")->as_string(), std::to_string(uint64_t{106} << 32));
  std::optional<http::Response> hivemind =
      AnswerRestPath(h.st(), "/hivemind-api/accounts/alice/operations");
  ASSERT_TRUE(hivemind.has_value());
  EXPECT_EQ(json::Write(*bodyOf(*hivemind).Find("block_range")).value_or(""),
            R"({"from":100,"to":106})");
}

// The answer to a GET of `target`: "status body".
std::string get(const state::State& st, const std::string& target) {
  std::optional<http::Response> res = AnswerRestPath(st, target);
  if (!res) return "<not a REST path>";
  return std::to_string(res->status) + " " + res->body;
}

// A withdrawal from savings requested in block 100000001 and paid in block
// 100000003, on a head at 100000005 that is irreversible up to 100000004.
void withdrawalPaid(ContentHarness& h) {
  Result<state::DynamicProperties> props = h.st().GetDynamicProperties();
  ASSERT_TRUE(props.has_value());
  props->time = "2024-01-02T03:04:20";
  props->head_block_number = 100000005;
  props->last_irreversible_block_num = 100000004;
  ASSERT_TRUE(h.st().SaveDynamicProperties(*props).has_value());
  h.Tx("w1", 100000001, 0,
       R"([["transfer_from_savings",{"from":"alice","request_id":1,"to":"bob",)"
       R"("amount":"4.000 HIVE","memo":"w"}]])");
  state::VirtualOpData fill;
  fill.block = 100000003;
  fill.op = *json::ParseValue(
      R"(["fill_transfer_from_savings",{"from":"alice","to":"bob","amount":"4.000 HIVE",)"
      R"("request_id":1,"memo":"w"}])");
  ASSERT_TRUE(h.st().AppendVirtualOp(fill).has_value());
}

TEST(RestPaths, AccountOperationsListVirtualOperationsByType) {
  ContentHarness h;
  withdrawalPaid(h);
  const std::string fill_id = std::to_string((uint64_t{100000003} << 32) | 59);
  struct Case {
    std::string target;
    std::string want;
  } cases[] = {
      // The account-history service lists every kind by default, the social
      // layer's only those of transactions unless types are asked for.
      {"/hafah-api/accounts/bob/operations", "200 2/1 w w"},
      {"/hafah-api/accounts/bob/operations?operation-types=59", "200 1/1 w"},
      {"/hivemind-api/accounts/bob/operations", "200 1/1 w"},
      {"/hivemind-api/accounts/bob/operations?operation-types=33,59", "200 2/1 w w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(page(h.st(), c.target), c.want);
  }
  EXPECT_EQ(get(h.st(), "/hafah-api/accounts/alice/operations?operation-types=59"),
            R"(200 {"total_operations":1,"total_pages":1,"operations_result":[{"op":{"type":)"
            R"("fill_transfer_from_savings_operation","value":{"amount":{"amount":"4000",)"
            R"("precision":3,"nai":"@@000000021"},"from":"alice","memo":"w","request_id":1,)"
            R"("to":"bob"}},"block":100000003,"trx_id":null,"op_pos":1,"op_type_id":59,)"
            R"("timestamp":"2024-01-02T03:04:14","virtual_op":true,"operation_id":")" +
                fill_id + R"(","trx_in_block":-1}]})");
  EXPECT_EQ(get(h.st(), "/hafah-api/accounts/alice/operation-types"), "200 [33,59]");
  EXPECT_TRUE(get(h.st(), "/hafah-api/operations/" + fill_id)
                  .starts_with(R"(200 {"op":{"type":"fill_transfer_from_savings_operation")"));
  EXPECT_EQ(get(h.st(), "/hafah-api/operations/" + std::to_string(uint64_t{100000003} << 32 | 256)),
            R"(404 {"code":"404","details":null,"hint":null,"message":"Operation )" +
                std::to_string(uint64_t{100000003} << 32 | 256) + R"( does not exist"})");
}

TEST(RestPaths, BlocksTransactionsAndRanges) {
  ContentHarness h;
  withdrawalPaid(h);
  EXPECT_EQ(get(h.st(), "/hafah-api/headblock"), "200 100000005");
  // A block by number or by time (the last block at or before it), its
  // header; none past the head.
  const std::string block = get(h.st(), "/hafah-api/blocks/100000001");
  EXPECT_TRUE(block.starts_with(R"(200 {"block_id":"05f5e101)")) << block;
  EXPECT_NE(block.find(R"("transaction_ids":["w1"])"), std::string::npos) << block;
  EXPECT_EQ(get(h.st(), "/hafah-api/blocks/2024-01-02%2003:04:09"), block);
  EXPECT_EQ(get(h.st(), "/hafah-api/blocks/2024-01-02T03:04:10/"), block);
  EXPECT_EQ(get(h.st(), "/hafah-api/blocks/100000001/header"),
            R"(200 {"extensions":[],"previous":"05f5e100)" +
                block.substr(block.find(R"("previous":"05f5e100)") + 20, 32) +
                R"(","timestamp":"2024-01-02T03:04:08","transaction_merkle_root":")" +
                std::string(40, '0') + R"(","witness":"initminer"})");
  EXPECT_EQ(get(h.st(), "/hafah-api/blocks/100000006"), "200 null");
  EXPECT_EQ(get(h.st(), "/hafah-api/blocks/x").substr(0, 4), "400 ");

  Result<json::Value> range = json::ParseValue(
      get(h.st(), "/hafah-api/blocks?from-block=100000001&to-block=100000003").substr(4));
  ASSERT_TRUE(range.has_value() && range->is_array());
  EXPECT_EQ(range->items().size(), 3u);
  EXPECT_EQ(get(h.st(), "/hafah-api/blocks?from-block=1&to-block=5000"),
            R"(400 {"code":"400","details":null,"hint":null,"message":"the block range is )"
            R"(over the maximum of 1000 blocks"})");

  EXPECT_EQ(get(h.st(), "/hafah-api/transactions/w1"),
            R"(200 {"transaction_json":{"ref_block_num":1,"ref_block_prefix":2,)"
            R"("extensions":[],"expiration":"2024-01-02T03:04:05","operations":[{"type":)"
            R"("transfer_from_savings_operation","value":{"amount":{"amount":"4000",)"
            R"("precision":3,"nai":"@@000000021"},"from":"alice","memo":"w","request_id":1,)"
            R"("to":"bob"}}],"signatures":[]},"transaction_id":"w1","block_num":100000001,)"
            R"("transaction_num":0,"timestamp":"2024-01-02T03:04:08"})");
  EXPECT_EQ(get(h.st(), "/hafah-api/transactions/nope"),
            R"(404 {"code":"404","details":null,"hint":null,"message":"Transaction 'nope' )"
            R"(does not exist"})");

  // The operations of a block range: all, virtual or real ones, up to the
  // last irreversible block unless asked; a full page names the next.
  struct Case {
    std::string query;
    std::string want;  // kinds, then next block and operation
  } cases[] = {
      {"from-block=100000001&to-block=100000005",
       "transfer_from_savings fill_transfer_from_savings | 100000005 -1"},
      {"from-block=100000001&to-block=100000005&operation-group-type=virtual",
       "fill_transfer_from_savings | 100000005 -1"},
      {"from-block=100000001&to-block=100000005&operation-group-type=real",
       "transfer_from_savings | 100000005 -1"},
      {"from-block=100000001&to-block=100000005&page-size=1",
       "transfer_from_savings | 100000003 " + std::to_string((uint64_t{100000003} << 32) | 59)},
      {"from-block=100000001&to-block=100000005&operation-begin=" +
           std::to_string((uint64_t{100000003} << 32) | 59),
       "fill_transfer_from_savings | 100000005 -1"},
      {"from-block=100000001&to-block=100000005&operation-types=33",
       "transfer_from_savings | 100000005 -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Result<json::Value> got =
        json::ParseValue(get(h.st(), "/hafah-api/operations?" + c.query).substr(4));
    ASSERT_TRUE(got.has_value());
    std::string kinds;
    for (const json::Value& op : got->Find("ops")->items()) {
      std::string kind = op.Find("op")->Find("type")->as_string();
      kinds += (kinds.empty() ? "" : " ") + kind.substr(0, kind.size() - 10);
    }
    EXPECT_EQ(kinds + " | " + json::Write(*got->Find("next_block_range_begin")).value_or("") + " " +
                  got->Find("next_operation_begin")->as_string(),
              c.want);
  }
  EXPECT_EQ(page(h.st(), "/hafah-api/blocks/100000003/operations"), "200 1/1 w");
  EXPECT_EQ(page(h.st(), "/hafah-api/blocks/100000001/operations?account-name=bob"), "200 1/1 w");
  EXPECT_EQ(page(h.st(), "/hafah-api/blocks/100000001/operations?account-name=carol"), "200 0/0");
  EXPECT_EQ(page(h.st(), "/hafah-api/blocks/100000001/operations?operation-types=59"), "200 0/0");
  EXPECT_EQ(get(h.st(), "/hafah-api/blocks/1/nothing").substr(0, 4), "404 ");
}

}  // namespace
}  // namespace quillfin::gateway
