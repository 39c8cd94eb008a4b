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
  EXPECT_EQ(item.Find("operation_id")->as_string(),
            std::to_string((uint64_t{106} << 32) | (5 << 8)));
  std::optional<http::Response> hivemind =
      AnswerRestPath(h.st(), "/hivemind-api/accounts/alice/operations");
  ASSERT_TRUE(hivemind.has_value());
  EXPECT_EQ(json::Write(*bodyOf(*hivemind).Find("block_range")).value_or(""),
            R"({"from":100,"to":106})");
}

}  // namespace
}  // namespace quillfin::gateway
