// Follow lists, follow counts and reputations, driven through
// RPCHandler::route on a freshly seeded in-memory store.
#include <gtest/gtest.h>

#include <string>

#include "accounts_harness.h"

namespace quillfin::rpc {
namespace {

using testing::AccountsHarness;

std::string follow(const std::string& follower, const std::string& following) {
  return R"({"follower":")" + follower + R"(","following":")" + following + R"(","what":["blog"]})";
}

std::string reputation(const std::string& name) {
  return R"({"account":")" + name + R"(","reputation":"1000000000000"})";
}

TEST(GetFollowCount, AccountFromEitherForm) {
  AccountsHarness h;
  const std::string bad = "<error -32602 Invalid parameters>";
  struct Case {
    const char* params;
    std::string want;
  } cases[] = {
      {R"(["alice"])", R"({"account":"alice","follower_count":10,"following_count":5})"},
      {R"({"account":"alice"})", R"({"account":"alice","follower_count":10,"following_count":5})"},
      {R"(["nobody","x"])", R"({"account":"nobody","follower_count":10,"following_count":5})"},
      // The positional form is taken even with an empty name.
      {R"([""])", R"({"account":"","follower_count":10,"following_count":5})"},
      {R"({"account":""})", bad},
      {R"({"account":5})", bad},
      {R"(["alice", 5])", bad},
      {"{}", bad},
      {"[]", bad},
      {"null", bad},
      {"", bad},
  };
  for (const char* method : {"condenser_api.get_follow_count", "follow_api.get_follow_count"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method) + " " + c.params);
      EXPECT_EQ(h.Call(method, c.params), c.want);
    }
  }
}

TEST(GetAccountReputations, BoundAndLimitOverStoredAccounts) {
  AccountsHarness h;
  state::AccountData carol;
  carol.name = "carol";
  h.Save(carol);
  const std::string alice = reputation("alice"), bob = reputation("bob"), c = reputation("carol");
  struct Case {
    const char* params;
    std::string want;
  } cases[] = {
      {R"(["b", 10])", "[" + bob + "," + c + "]"},
      {R"(["", 1])", "[" + alice + "]"},
      {R"(["bob"])", "[" + bob + "," + c + "]"},
      {R"(["a", null, 2])", "[" + alice + "," + bob + "]"},
      {R"({"account":"bob","limit":1})", "[" + bob + "]"},
      {R"({"lower_bound_name":"bob"})", "[" + alice + "," + bob + "," + c + "]"},
      {R"(["zz"])", "[]"},
      {"", "[" + alice + "," + bob + "," + c + "]"},
  };
  for (const char* method :
       {"condenser_api.get_account_reputations", "follow_api.get_account_reputations",
        "reputation_api.get_account_reputations"}) {
    for (const Case& cs : cases) {
      SCOPED_TRACE(std::string(method) + " " + cs.params);
      EXPECT_EQ(h.Call(method, cs.params), cs.want);
    }
  }

  // An unreadable record is left out; the others are still answered.
  h.Corrupt("mallory");
  EXPECT_EQ(h.Call("condenser_api.get_account_reputations", ""),
            "[" + alice + "," + bob + "," + c + "]");
  ASSERT_TRUE(h.st().Close());
  EXPECT_EQ(h.Call("condenser_api.get_account_reputations", ""),
            "<error -32603 database is closed>");
}

TEST(FollowLists, FixedRelationWithTheAskedAccount) {
  AccountsHarness h;
  struct Case {
    const char* params;
    const char* account;
  } cases[] = {
      {R"(["bob", null, "blog", 10])", "bob"},
      {R"(["carol"])", "carol"},
      {R"({"account":"dave","limit":3})", "dave"},
      {R"([""])", "alice"},
      {"[]", "alice"},
      {"{}", "alice"},
      {"", "alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string a = c.account;
    for (const char* method : {"condenser_api.get_followers", "follow_api.get_followers"}) {
      EXPECT_EQ(h.Call(method, c.params), "[" + follow("alice", a) + "," + follow("bob", a) + "]");
    }
    for (const char* method : {"condenser_api.get_following", "follow_api.get_following"}) {
      EXPECT_EQ(h.Call(method, c.params), "[" + follow(a, "alice") + "," + follow(a, "bob") + "]");
    }
  }
}

}  // namespace
}  // namespace quillfin::rpc
