// Follow lists, follow counts and reputations, driven through
// RPCHandler::route on a freshly seeded in-memory store.
#include <gtest/gtest.h>

#include <string>

#include "accounts_harness.h"

namespace quillfin::rpc {
namespace {

using testing::AccountsHarness;

// Builds the expected JSON for one follow record. Answers are compared as text, so the order
// follower, following, what matters here. The names are pasted in unescaped and so must need no
// JSON escaping.
std::string follow(const std::string& follower, const std::string& following,
                   const std::string& what = "blog") {
  return R"({"follower":")" + follower + R"(","following":")" + following + R"(","what":[")" +
         what + R"("]})";
}

// Writes the record straight to the store, so the queries are tested without any broadcast.
// ASSERT_TRUE returns only from this helper: after a failed save the calling test is marked failed
// but still runs on.
void saveFollow(AccountsHarness& h, const std::string& follower, const std::string& following,
                const std::string& what = "blog") {
  ASSERT_TRUE(h.st().SaveFollow(state::FollowData{follower, following, {what}}).has_value());
}

// An account's entry in condenser's reputation list: its raw reputation, 0
// without votes on its posts.
std::string reputation(const std::string& name, int64_t raw = 0) {
  return R"({"account":")" + name + R"(","reputation":)" + std::to_string(raw) + "}";
}

// Runs one table through both method names while no follow exists, then stores follows and counts
// them. A name that was never stored, such as nobody, is answered with zeros rather than an error.
TEST(GetFollowCount, CountsTheStoredFollows) {
  AccountsHarness h;
  // The harness gives a failed call back as text, so errors and answers can share the want column.
  const std::string bad = "<error -32602 Invalid parameters>";
  struct Case {
    const char* params;
    std::string want;
  } cases[] = {
      {R"(["alice"])", R"({"account":"alice","follower_count":0,"following_count":0})"},
      {R"({"account":"alice"})", R"({"account":"alice","follower_count":0,"following_count":0})"},
      {R"(["nobody","x"])", R"({"account":"nobody","follower_count":0,"following_count":0})"},
      // The positional form is taken even with an empty name.
      {R"([""])", R"({"account":"","follower_count":0,"following_count":0})"},
      {R"({"account":""})", bad},
      {R"({"account":5})", bad},
      {R"(["alice", 5])", bad},
      {"{}", bad},
      {"[]", bad},
      {"null", bad},
      {"", bad},
  };
  // This has to run before the first saveFollow below, since the good rows expect zero counts.
  for (const char* method : {"condenser_api.get_follow_count", "follow_api.get_follow_count"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method) + " " + c.params);
      EXPECT_EQ(h.Call(method, c.params), c.want);
    }
  }
  // Only follows count; mutes do not.
  saveFollow(h, "bob", "alice");
  saveFollow(h, "carol", "alice");
  saveFollow(h, "dave", "alice", "ignore");
  saveFollow(h, "alice", "bob");
  // Three records point at alice, but the one from dave is an ignore, so follower_count is 2. Her
  // own record on bob makes following_count 1.
  EXPECT_EQ(h.Call("condenser_api.get_follow_count", R"(["alice"])"),
            R"({"account":"alice","follower_count":2,"following_count":1})");
}

TEST(GetAccountReputations, BoundAndLimitOverStoredAccounts) {
  AccountsHarness h;
  state::AccountData carol;
  carol.name = "carol";
  h.Save(carol);
  const std::string alice = reputation("alice"), bob = reputation("bob"), c = reputation("carol");
  const std::string end = c + "," + reputation("initminer");  // carol and the seeded witness
  struct Case {
    const char* params;
    std::string want;
  } cases[] = {
      {R"(["b", 10])", "[" + bob + "," + end + "]"},
      {R"(["", 1])", "[" + alice + "]"},
      {R"(["bob"])", "[" + bob + "," + end + "]"},
      {R"(["a", null, 2])", "[" + alice + "," + bob + "]"},
      {R"({"account":"bob","limit":1})", "[" + bob + "]"},
      {R"({"lower_bound_name":"bob"})", "[" + alice + "," + bob + "," + end + "]"},
      {R"(["zz"])", "[]"},
      {"", "[" + alice + "," + bob + "," + end + "]"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.params);
    EXPECT_EQ(h.Call("condenser_api.get_account_reputations", cs.params), cs.want);
  }
  // follow_api and reputation_api name the account "name", inside
  // {"reputations": [...]}.
  for (const char* method :
       {"follow_api.get_account_reputations", "reputation_api.get_account_reputations"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(h.Call(method, R"({"account_lower_bound":"bob","limit":1})"),
              R"({"reputations":[{"name":"bob","reputation":0}]})");
  }
  // The votes on an account's posts, each shifted right by 6.
  state::PostData post;
  post.author = "bob";
  post.permlink = "p";
  post.created = "2024-01-01T00:00:00";
  ASSERT_TRUE(h.st().SaveContent(post).has_value());
  state::VoteData vote;
  vote.author = "bob";
  vote.permlink = "p";
  vote.voter = "alice";
  vote.rshares = 64000000;
  ASSERT_TRUE(h.st().SaveVote(vote).has_value());
  EXPECT_EQ(h.Call("condenser_api.get_account_reputations", R"(["bob", 1])"),
            "[" + reputation("bob", 1000000) + "]");

  // An unreadable record is left out; the others are still answered.
  h.Corrupt("mallory");
  EXPECT_EQ(h.Call("condenser_api.get_account_reputations", ""),
            "[" + alice + "," + reputation("bob", 1000000) + "," + end + "]");
  ASSERT_TRUE(h.st().Close());
  EXPECT_EQ(h.Call("condenser_api.get_account_reputations", ""),
            "<error -32603 database is closed>");
}

// Checks both directions of the follow lists: who follows an account, and whom it follows. The
// first two calls need a store without follows, so they stand before the saves.
TEST(FollowLists, AnswerTheStoredFollows) {
  AccountsHarness h;
  // An empty store: nobody follows anybody.
  EXPECT_EQ(h.Call("condenser_api.get_followers", R"(["bob", null, "blog", 10])"), "[]");
  EXPECT_EQ(h.Call("condenser_api.get_following", R"(["carol"])"), "[]");

  // After these five saves bob is followed by alice and carol, ignored by dave, and follows alice
  // and erin himself.
  saveFollow(h, "alice", "bob");
  saveFollow(h, "carol", "bob");
  saveFollow(h, "dave", "bob", "ignore");
  saveFollow(h, "bob", "alice");
  saveFollow(h, "bob", "erin");
  const std::string bad = "<error -32602 Invalid parameters>";
  // The start name is a lower bound on the listed side: followers of bob from "b" on leave out
  // alice and keep carol. A null or empty start begins at the first name. The type picks blog or
  // ignore records, and blog is used when it is absent. An empty account name is an error here,
  // though get_follow_count accepts it in the positional form.
  struct Case {
    const char* method;
    const char* params;
    std::string want;
  } cases[] = {
      {"condenser_api.get_followers", R"(["bob", null, "blog", 10])",
       "[" + follow("alice", "bob") + "," + follow("carol", "bob") + "]"},
      {"follow_api.get_followers", R"({"account":"bob","start":"b","type":"blog","limit":10})",
       "[" + follow("carol", "bob") + "]"},
      {"condenser_api.get_followers", R"(["bob", "", "ignore", 10])",
       "[" + follow("dave", "bob", "ignore") + "]"},
      {"condenser_api.get_followers", R"(["bob", null, "blog", 1])",
       "[" + follow("alice", "bob") + "]"},
      {"condenser_api.get_following", R"(["bob"])",
       "[" + follow("bob", "alice") + "," + follow("bob", "erin") + "]"},
      {"follow_api.get_following", R"({"account":"bob","start":"c"})",
       "[" + follow("bob", "erin") + "]"},
      {"condenser_api.get_following", R"(["nobody"])", "[]"},
      {"condenser_api.get_followers", "[]", bad},
      {"condenser_api.get_followers", R"([""])", bad},
      {"condenser_api.get_following", "", bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    EXPECT_EQ(h.Call(c.method, c.params), c.want);
  }
}

// The flags describe how the first account stands to the second. A blog record sets follows and an
// ignore record sets ignores; the other three flags stay false in all rows.
TEST(Relationship, ReadsTheFollowRecord) {
  AccountsHarness h;
  saveFollow(h, "alice", "bob");
  saveFollow(h, "bob", "carol", "ignore");
  const std::string none =
      R"({"blacklists":false,"follows":false,"follows_blacklists":false,"follows_muted":false,"ignores":false})";
  // The row for bob and alice turns the first one round: alice follows bob, but nothing is stored
  // the other way, so all flags are false. A single name is an error.
  struct Case {
    const char* params;
    std::string want;
  } cases[] = {
      {R"(["alice","bob"])",
       R"({"blacklists":false,"follows":true,"follows_blacklists":false,"follows_muted":false,"ignores":false})"},
      {R"(["bob","carol"])",
       R"({"blacklists":false,"follows":false,"follows_blacklists":false,"follows_muted":false,"ignores":true})"},
      {R"(["bob","alice"])", none},
      {R"({"account1":"alice","account2":"bob"})",
       R"({"blacklists":false,"follows":true,"follows_blacklists":false,"follows_muted":false,"ignores":false})"},
      {R"(["alice"])", "<error -32602 Invalid parameters>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(h.Call("bridge.get_relationship_between_accounts", c.params), c.want);
  }
}

// The answer starts with the author of the post, followed by the accounts that reblogged it.
TEST(RebloggedBy, AuthorThenRebloggers) {
  AccountsHarness h;
  state::PostData post;
  post.author = "bob";
  post.permlink = "p";
  ASSERT_TRUE(h.st().SaveContent(post).has_value());
  // Carol is stored before alice, yet alice is listed first: rebloggers come in name order, not in
  // the order of saving.
  ASSERT_TRUE(h.st().SaveReblog(state::ReblogData{"carol", "bob", "p", "t"}).has_value());
  ASSERT_TRUE(h.st().SaveReblog(state::ReblogData{"alice", "bob", "p", "t"}).has_value());
  EXPECT_EQ(h.Call("condenser_api.get_reblogged_by", R"(["bob","p"])"),
            R"(["bob","alice","carol"])");
  // Without a stored post even the author is left out, so the list is empty.
  EXPECT_EQ(h.Call("follow_api.get_reblogged_by", R"({"author":"bob","permlink":"none"})"), "[]");
}

}  // namespace
}  // namespace quillfin::rpc
