// The shapes of the served answers against the patterns kept in
// tests/data/shapes/answer_shapes.json (written from real Hive node
// answers): over a state that fills every answer (a post with a tag, a
// reply, a vote, follows, a reblog, a community with a post and a
// subscriber, a read mark, market orders that fill, all broadcast, and a
// savings withdrawal paid by generated blocks), each case's answer must carry
// the pattern's members, in its order, with its JSON types.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string broadcastOf(const std::string& op) {
  return R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:00:00",)"
         R"("operations":[)" +
         op + R"(],"extensions":[],"signatures":[]}])";
}

std::string customJson(const std::string& id, const std::string& who, const std::string& json) {
  return R"(["custom_json",{"required_auths":[],"required_posting_auths":[")" + who +
         R"("],"id":")" + id + R"(","json":")" + json + R"("}])";
}

std::string followOp(const std::string& who, const std::string& json) {
  return customJson("follow", who, json);
}

std::string communityOp(const std::string& who, const std::string& json) {
  return customJson("community", who, json);
}

std::string orderOp(const std::string& owner, int orderid, const std::string& sell,
                    const std::string& receive) {
  return R"(["limit_order_create",{"owner":")" + owner + R"(","orderid":)" +
         std::to_string(orderid) + R"(,"amount_to_sell":")" + sell + R"(","min_to_receive":")" +
         receive + R"(","fill_or_kill":false,"expiration":"2030-01-01T00:00:00"}])";
}

// Where `answer` differs from `shape` ("" when it matches), `path` naming
// the place.
std::string mismatch(const json::Value& shape, const json::Value& answer, const std::string& path) {
  if (shape.is_string()) {
    const std::string& type = shape.as_string();
    const bool ok = (type == "str" && answer.is_string()) || (type == "bool" && answer.is_bool()) ||
                    (type == "null" && answer.is_null()) || (type == "num" && answer.is_number()) ||
                    (type == "int" && answer.is_number() && answer.is_whole_literal());
    return ok ? "" : path + ": not " + type + " but " + std::string(answer.raw());
  }
  if (shape.is_array()) {
    if (!answer.is_array()) return path + ": not a list";
    if (shape.items().empty()) return "";
    if (answer.items().empty()) return path + ": an empty list where the pattern has items";
    if (shape.items().size() > 1) {
      // A tuple ([number, entry] pairs): each place has its own shape.
      if (answer.items().size() != shape.items().size()) return path + ": not a pair";
      for (size_t i = 0; i < answer.items().size(); ++i) {
        std::string why =
            mismatch(shape.items()[i], answer.items()[i], path + "[" + std::to_string(i) + "]");
        if (!why.empty()) return why;
      }
      return "";
    }
    for (size_t i = 0; i < answer.items().size(); ++i) {
      std::string why =
          mismatch(shape.items()[0], answer.items()[i], path + "[" + std::to_string(i) + "]");
      if (!why.empty()) return why;
    }
    return "";
  }
  if (!answer.is_object()) return path + ": not an object";
  size_t at = 0;  // the pattern's members come in its order
  const auto& members = answer.members();
  for (const json::Member& m : shape.members()) {
    size_t found = at;
    while (found < members.size() && members[found].first != m.first) ++found;
    if (found == members.size()) {
      const bool anywhere = answer.Find(m.first) != nullptr;
      return path + "." + m.first + (anywhere ? ": out of order" : ": missing");
    }
    std::string why = mismatch(m.second, members[found].second, path + "." + m.first);
    if (!why.empty()) return why;
    at = found + 1;
  }
  return "";
}

TEST(AnswerShapes, EveryPatternedAnswerHasTheRealNodesShape) {
  Server s;
  ASSERT_TRUE(s.running());
  const std::string ops[] = {
      R"(["comment",{"parent_author":"","parent_permlink":"shapes","author":"alice",)"
      R"("permlink":"shape-post","title":"Shapes","body":"Shapes of answers, @bob.",)"
      R"("json_metadata":"{\"tags\":[\"shapes\"]}"}])",
      R"(["comment",{"parent_author":"alice","parent_permlink":"shape-post","author":"bob",)"
      R"("permlink":"shape-reply","title":"","body":"A reply.","json_metadata":"{}"}])",
      R"(["vote",{"voter":"bob","author":"alice","permlink":"shape-post","weight":10000}])",
      followOp("bob", R"([\"follow\",{\"follower\":\"bob\",\"following\":\"alice\",)"
                      R"(\"what\":[\"blog\"]}])"),
      followOp("carol", R"([\"follow\",{\"follower\":\"carol\",\"following\":\"bob\",)"
                        R"(\"what\":[\"blog\"]}])"),
      followOp("bob", R"([\"reblog\",{\"account\":\"bob\",\"author\":\"alice\",)"
                      R"(\"permlink\":\"shape-post\"}])"),
      // A community with a title, an admin, a subscriber and a post.
      R"(["account_create",{"fee":"3.000 HIVE","creator":"alice","new_account_name":"hive-123456",)"
      R"("owner":{"weight_threshold":1,"account_auths":[],"key_auths":[]},)"
      R"("active":{"weight_threshold":1,"account_auths":[],"key_auths":[]},)"
      R"("posting":{"weight_threshold":1,"account_auths":[],"key_auths":[]},)"
      R"("memo_key":"","json_metadata":""}])",
      communityOp("hive-123456", R"([\"updateProps\",{\"community\":\"hive-123456\",)"
                                 R"(\"props\":{\"title\":\"Shapes Town\"}}])"),
      communityOp("hive-123456", R"([\"setRole\",{\"community\":\"hive-123456\",)"
                                 R"(\"account\":\"alice\",\"role\":\"admin\"}])"),
      communityOp("bob", R"([\"subscribe\",{\"community\":\"hive-123456\"}])"),
      R"(["comment",{"parent_author":"","parent_permlink":"hive-123456","author":"hive-123456",)"
      R"("permlink":"town-post","title":"In town","body":"Hello.","json_metadata":"{}"}])",
      customJson("notify", "bob", R"([\"setLastRead\",{\"date\":\"2020-01-01T00:00:00\"}])"),
      // An ask that a bid partly fills, and a bid that rests below it.
      orderOp("alice", 1, "10.000 HIVE", "5.000 HBD"),
      orderOp("bob", 2, "1.000 HBD", "1.000 HIVE"),
      orderOp("bob", 3, "1.000 HBD", "10.000 HIVE"),
  };
  for (const std::string& op : ops) {
    const json::Value receipt = s.Call("condenser_api.broadcast_transaction", broadcastOf(op));
    ASSERT_NE(receipt.Find("result"), nullptr) << json::Write(receipt).value_or("") << "\n" << op;
  }
  // A savings withdrawal paid three days later, for the virtual operations
  // in the history answers.
  const std::string savings =
      R"(["transfer_to_savings",{"from":"alice","to":"alice","amount":"5.000 HIVE","memo":""}],)"
      R"(["transfer_from_savings",{"from":"alice","request_id":7,"to":"bob",)"
      R"("amount":"2.000 HIVE","memo":"shapes"}])";
  const json::Value saved = s.Call("condenser_api.broadcast_transaction", broadcastOf(savings));
  ASSERT_NE(saved.Find("result"), nullptr) << json::Write(saved).value_or("");
  ASSERT_NE(s.Call("debug_node_api.debug_generate_blocks", "[86420]").Find("result"), nullptr);

  Result<json::Document> patterns = json::Parse(
      readFile(std::string(QUILLFIN_SOURCE_DIR) + "/tests/data/shapes/answer_shapes.json"));
  ASSERT_TRUE(patterns.has_value());
  const json::Value* cases = patterns->root().Find("cases");
  ASSERT_NE(cases, nullptr);
  ASSERT_GE(cases->items().size(), 20u);
  for (const json::Value& c : cases->items()) {
    const std::string method = c.Find("method")->as_string();
    const std::string params = json::Write(*c.Find("params")).value_or("");
    SCOPED_TRACE(method + " " + params);
    const json::Value answer = s.Call(method, params);
    const json::Value* result = answer.Find("result");
    ASSERT_NE(result, nullptr) << json::Write(answer).value_or("");
    EXPECT_EQ(mismatch(*c.Find("shape"), *result, "result"), "");
  }
}

}  // namespace
}  // namespace quillfin::testing
