// Bounds on what one request can ask for and on what one answer can hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc_harness.h"

namespace quillfin::rpc {
namespace {

// A JSON list of `n` account names.
std::string names(size_t n) {
  // names(3) gives ["n0","n1","n2"] and names(0) gives []. The names differ, so no entry is a
  // duplicate.
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) out += ",";
    out += "\"n" + std::to_string(i) + "\"";
  }
  return out + "]";
}

// One entry over the limit is refused with the same message wherever the list sits: as a
// positional parameter, under a named one, or nested inside other objects and lists. The unknown
// method gets this message too and not "method not found", so the size check comes before the
// method lookup.
TEST(RequestLimits, ListParametersHoldAtMostAThousandEntries) {
  testing::RpcHarness h;
  struct Case {
    const char* method;
    std::string before;  // params up to the list
    std::string after;
  } cases[] = {
      {"condenser_api.get_accounts", "[", "]"},
      {"condenser_api.lookup_account_names", "[", "]"},
      {"database_api.find_accounts", R"({"accounts":)", "}"},
      {"condenser_api.get_key_references", "[", "]"},
      {"rc_api.find_rc_accounts", R"({"accounts":)", "}"},
      {"bridge.get_profiles", R"({"accounts":)", "}"},
      {"condenser_api.broadcast_transaction",
       R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2024-01-01T00:00:00","operations":)",
       "}]"},
      {"no_such_api.method", R"({"deep":[{"list":)", "}]}"},
  };
  const std::string refusal =
      "<error -32602 Invalid parameters: a list of 1001 entries is over the limit of 1000>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(h.Call(c.method, c.before + names(1001) + c.after), refusal);
  }
  // A request of a thousand names is answered in full.
  std::string answer = h.Call("condenser_api.lookup_account_names", "[" + names(1000) + "]");
  // None of these accounts exists, so each name is answered with the four characters of null: 2
  // brackets + 1000*4 + 999 commas = 5001.
  EXPECT_EQ(answer.size(), std::string("[]").size() + 1000 * 4 + 999) << answer.substr(0, 80);
}

// Every listing serves up to the limit a Hive node has and refuses a larger
// one, naming the limit, so that a client paging until it gets fewer than it
// asked for never stops early.
TEST(RequestLimits, ListingsRefuseLimitsOverTheirs) {
  testing::RpcHarness h;
  struct Case {
    const char* method;
    std::string params;  // with <n> for the limit
    int most;
  } cases[] = {
      {"condenser_api.get_account_history", R"(["alice",-1,<n>])", 1000},
      {"account_history_api.get_account_history", R"({"account":"alice","limit":<n>})", 1000},
      {"condenser_api.get_followers", R"(["alice","","blog",<n>])", 1000},
      {"condenser_api.get_following", R"(["alice","","blog",<n>])", 1000},
      {"follow_api.get_following", R"({"account":"alice","limit":<n>})", 1000},
      {"condenser_api.get_account_reputations", R"(["",<n>])", 1000},
      {"condenser_api.lookup_accounts", R"(["",<n>])", 1000},
      {"database_api.list_accounts", R"({"limit":<n>})", 1000},
      {"condenser_api.lookup_witness_accounts", R"(["",<n>])", 1000},
      {"rc_api.list_rc_accounts", R"({"limit":<n>})", 1000},
      {"condenser_api.get_vesting_delegations", R"(["alice","",<n>])", 1000},
      {"database_api.list_vesting_delegations", R"({"start":["",""],"limit":<n>})", 1000},
      {"database_api.list_votes", R"({"start":["","",""],"limit":<n>,"order":"by_comment_voter"})",
       1000},
      {"database_api.list_comments", R"({"limit":<n>})", 1000},
      {"block_api.get_block_range", R"({"starting_block_num":1,"count":<n>})", 1000},
      {"condenser_api.get_blog", R"(["alice",0,<n>])", 500},
      {"condenser_api.get_blog_entries", R"(["alice",0,<n>])", 500},
      {"condenser_api.get_discussions_by_created", R"([{"tag":"","limit":<n>}])", 100},
      {"condenser_api.get_discussions_by_trending", R"([{"tag":"hive","limit":<n>}])", 100},
      {"condenser_api.get_discussions_by_blog", R"([{"tag":"alice","limit":<n>}])", 100},
      {"condenser_api.get_discussions_by_feed", R"([{"tag":"alice","limit":<n>}])", 100},
      {"bridge.get_ranked_posts", R"({"sort":"created","tag":"","limit":<n>})", 100},
      {"bridge.get_account_posts", R"({"account":"alice","sort":"posts","limit":<n>})", 100},
      {"bridge.list_communities", R"({"limit":<n>})", 100},
  };
  auto with = [](std::string params, int n) {
    return params.replace(params.find("<n>"), 3, std::to_string(n));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string refusal = "<error -32602 Invalid parameters: limit " +
                                std::to_string(c.most + 1) + " is over the maximum of " +
                                std::to_string(c.most) + ">";
    EXPECT_EQ(h.Call(c.method, with(c.params, c.most + 1)), refusal);
    EXPECT_FALSE(h.Call(c.method, with(c.params, c.most)).starts_with("<error")) << c.params;
  }
}

TEST(RequestLimits, NoAnswerPassesItsBound) {
  testing::RpcHarness h;
  RPCHandler handler(h.st(), false);
  handler.initRoutes();
  // The bound is 1048576 bytes and each body is 409600. Two bodies take 819200 and fit with their
  // other fields, while three take 1228800 and can't.
  handler.SetMaxAnswerBytes(1 << 20);
  const std::string body(400 << 10, 'x');
  for (const char* permlink : {"a", "b", "c"}) {
    state::PostData post{"alice",
                         permlink,
                         "",
                         "",
                         "blog",
                         "T",
                         body,
                         "{}",
                         "2024-01-01T00:00:00",
                         std::vector<std::string>{}};
    ASSERT_TRUE(h.st().SaveContent(post));
  }
  const std::string request =
      R"({"jsonrpc":"2.0","method":"condenser_api.get_discussions_by_created",)"
      R"("params":[{"tag":"","limit":2}],"id":1})";
  EXPECT_TRUE(handler.ServeJSONRPC(request).starts_with(R"({"jsonrpc":"2.0","result":)"));
  // Limit 10 reaches all three posts, so only the size of the answer separates this request from
  // the one above.
  std::string answer = handler.ServeJSONRPC(
      R"({"jsonrpc":"2.0","method":"condenser_api.get_discussions_by_created",)"
      R"("params":[{"tag":"","limit":10}],"id":1})");
  EXPECT_TRUE(answer.starts_with(R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"answer of )"
                                 R"(condenser_api.get_discussions_by_created is too large: )"))
      << answer.substr(0, 200);
  // The refusal has to stay small itself, carrying none of the oversized answer.
  EXPECT_LT(answer.size(), 1000u);
}

}  // namespace
}  // namespace quillfin::rpc
