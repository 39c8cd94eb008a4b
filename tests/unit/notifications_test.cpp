#include "rpc/notifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parse.h"
#include "json/write.h"
#include "unit/content_harness.h"

namespace quillfin::rpc {
namespace {

using testing::ContentHarness;

// "type src-url score" of each notification of an answer, in order.
std::vector<std::string> listed(const std::string& answer) {
  Result<json::Value> v = json::ParseValue(answer);
  if (!v) return {"<unparsable " + answer + ">"};
  if (v->is_null()) return {"null"};
  std::vector<std::string> out;
  for (const json::Value& n : v->items()) {
    out.push_back(n.Find("type")->as_string() + " " + n.Find("url")->as_string() + " " +
                  json::Write(*n.Find("score")).value_or("?"));
  }
  return out;
}

class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Result<state::DynamicProperties> head = h_.st().GetDynamicProperties();
    ASSERT_TRUE(head.has_value());
    head->time = "2024-03-01T00:00:00";
    ASSERT_TRUE(h_.st().SaveDynamicProperties(*head).has_value());
    h_.Post("alice", "p", "2024-02-01T00:00:00");
    h_.Post("bob", "r", "2024-02-01T00:00:01", "alice", "p");
    h_.Post("carol", "rr", "2024-02-01T00:00:02", "bob", "r");
    h_.Post("alice", "self", "2024-02-01T00:00:03", "alice", "p");  // her own: nothing
    h_.Post("mallory", "m", "2024-02-01T00:00:04", "alice", "p");   // ignored by alice
    h_.Post("dave", "old", "2023-11-01T00:00:00", "alice", "p");    // over 90 days ago
    state::PostData mention = h_.Post("erin", "hi", "2024-02-01T00:00:05");
    mention.body = "hello @alice and @bob, mail me at x@alice.com";
    h_.Save(mention);
    state::VoteData vote;
    vote.author = "alice";
    vote.permlink = "p";
    vote.voter = "carol";
    vote.rshares = 10000000000;
    vote.time = "2024-02-01T00:00:06";
    ASSERT_TRUE(h_.st().SaveVote(vote).has_value());
    vote.voter = "dave";  // too weak to tell
    vote.rshares = 9999999999;
    ASSERT_TRUE(h_.st().SaveVote(vote).has_value());
    ASSERT_TRUE(h_.st()
                    .SaveReblog(state::ReblogData{"frank", "alice", "p", "2024-02-01T00:00:07"})
                    .has_value());
    ASSERT_TRUE(h_.st().SaveFollow(state::FollowData{"alice", "mallory", {"ignore"}}).has_value());
    ASSERT_TRUE(h_.st().SaveFollow(state::FollowData{"bob", "alice", {"blog"}}).has_value());
  }
  ContentHarness h_;
};

TEST_F(NotificationsTest, FromWhatTheStoreHolds) {
  // Newest first; the follow keeps no time and shows at the head's.
  const std::vector<std::string> alice = {
      "follow @bob 25",      "reblog @alice/p 25", "vote @alice/p 25",
      "mention @erin/hi 25", "reply @bob/r 25",
  };
  EXPECT_EQ(listed(h_.Call("bridge.account_notifications", R"({"account":"alice"})")), alice);
  EXPECT_EQ(listed(h_.Call("bridge.account_notifications", R"({"account":"bob"})")),
            (std::vector<std::string>{"mention @erin/hi 25", "reply_comment @carol/rr 25"}));
  EXPECT_EQ(h_.Call("bridge.unread_notifications", R"({"account":"alice"})"),
            R"({"lastread":null,"unread":5})");

  // Ids are texts, newer larger; a page continues below the last id.
  Result<json::Value> first =
      json::ParseValue(h_.Call("bridge.account_notifications", R"({"account":"alice","limit":2})"));
  ASSERT_TRUE(first && first->is_array() && first->items().size() == 2);
  const std::string last = first->items()[1].Find("id")->as_string();
  EXPECT_GT(first->items()[0].Find("id")->as_string(), last);
  EXPECT_EQ(listed(h_.Call("bridge.account_notifications",
                           R"({"account":"alice","last_id":")" + last + R"("})")),
            std::vector<std::string>(alice.begin() + 2, alice.end()));
  EXPECT_EQ(first->items()[1].Find("msg")->as_string(), "@frank reblogged your post");
  EXPECT_EQ(first->items()[1].Find("date")->as_string(), "2024-02-01T00:00:07");

  // The notifications its author has about one post.
  EXPECT_EQ(
      listed(h_.Call("bridge.post_notifications", R"({"author":"alice","permlink":"p"})")),
      (std::vector<std::string>{"reblog @alice/p 25", "vote @alice/p 25", "reply @bob/r 25"}));
  // Above every score, or for nobody: null.
  EXPECT_EQ(h_.Call("bridge.account_notifications", R"({"account":"alice","min_score":26})"),
            "null");
  EXPECT_EQ(h_.Call("bridge.account_notifications", R"({"account":"nobody"})"), "null");
  EXPECT_EQ(h_.Call("bridge.account_notifications", R"({"account":"alice","limit":101})"),
            "<error -32602 Invalid parameters: limit 101 is over the maximum of 100>");
  EXPECT_EQ(h_.Call("bridge.account_notifications", "{}"), "<error -32602 Invalid parameters>");
}

TEST_F(NotificationsTest, MessagesAndReputationScores) {
  Result<std::vector<Notification>> bob = NotificationsOf(h_.st(), "bob");
  ASSERT_TRUE(bob.has_value());
  ASSERT_EQ(bob->size(), 2u);
  EXPECT_EQ((*bob)[0].msg, "@erin mentioned you and 1 others");
  EXPECT_EQ((*bob)[1].msg, "@carol replied to your comment");
  // A replier of high reputation scores more; one of negative reputation
  // tells nothing.
  h_.Post("whale", "w", "2024-02-02T00:00:00");
  h_.Post("troll", "t", "2024-02-02T00:00:00");
  h_.Post("whale", "rw", "2024-02-02T00:00:01", "bob", "r");
  h_.Post("troll", "rt", "2024-02-02T00:00:01", "bob", "r");
  state::VoteData vote;
  vote.author = "whale";
  vote.permlink = "w";
  vote.voter = "x";
  vote.rshares = int64_t{64} * 1000000000000;  // raw 10^12: 47.5 rounds to 48
  ASSERT_TRUE(h_.st().SaveVote(vote).has_value());
  vote.author = "troll";
  vote.permlink = "t";
  vote.voter = "whale";
  vote.rshares = -int64_t{64} * 1000000000000;
  ASSERT_TRUE(h_.st().SaveVote(vote).has_value());
  EXPECT_EQ(listed(h_.Call("bridge.account_notifications", R"({"account":"bob","limit":1})")),
            (std::vector<std::string>{"reply_comment @whale/rw 48"}));
}

}  // namespace
}  // namespace quillfin::rpc
