#include "rpc/post_views.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parse.h"
#include "json/write.h"
#include "unit/content_harness.h"

namespace quillfin::rpc {
namespace {

using testing::ContentHarness;

state::VoteData vote(const std::string& author, const std::string& permlink,
                     const std::string& voter, int64_t rshares) {
  state::VoteData v;
  v.author = author;
  v.permlink = permlink;
  v.voter = voter;
  v.rshares = rshares;
  v.percent = rshares > 0 ? 10000 : -10000;
  v.time = "2024-01-01T00:00:00";
  return v;
}

TEST(DisplayedReputation, TheCommunityLayersScale) {
  struct Case {
    int64_t raw;
    double want;
  };
  const Case cases[] = {
      {0, 25},
      {1, 25},
      {1000000000, 25},
      {10000000000, 34},
      {1000000000000, 52},
      {-1000000000000, -2},
      // From the first four digits: 12 digits, log10(1234) = 3.0913...
      {123456789012, 43.82},
      {-464800000000, 0.99},
      {INT64_MIN, -64.68},
      {INT64_MAX, 114.68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_DOUBLE_EQ(DisplayedReputation(c.raw), c.want);
  }
}

TEST(BigInteger, ANumberWhileExactElseText) {
  EXPECT_EQ(json::Write(BigInteger(9007199254740991)).value_or(""), "9007199254740991");
  EXPECT_EQ(json::Write(BigInteger(-9007199254740991)).value_or(""), "-9007199254740991");
  EXPECT_EQ(json::Write(BigInteger(9007199254740992)).value_or(""), R"("9007199254740992")");
  EXPECT_EQ(json::Write(BigInteger(INT64_MIN)).value_or(""), R"("-9223372036854775808")");
}

TEST(PostViews, RawReputationFromTheVotesOnAnAccountsPosts) {
  ContentHarness h;
  h.Post("alice", "a1", "2024-01-01T00:00:01");
  h.Post("alice", "a2", "2024-01-01T00:00:02", "bob", "b1");  // replies count too
  h.Post("bob", "b1", "2024-01-01T00:00:00");
  h.Post("dave", "d1", "2024-01-01T00:00:03");
  for (const state::VoteData& v : {
           vote("alice", "a1", "bob", 6400),     // +100
           vote("alice", "a2", "bob", 6463),     // +100 (shifted right by 6)
           vote("alice", "a1", "carol", -6400),  // carol has no reputation: ignored
           vote("dave", "d1", "erin", 64000),    // dave: 1000
           vote("alice", "a1", "dave", -640),    // dave is above alice: -10
           vote("bob", "b1", "alice", -64),      // alice is above bob: -1
       }) {
    ASSERT_TRUE(h.st().SaveVote(v).has_value());
  }
  PostViews views(h.st());
  struct Case {
    const char* account;
    int64_t want;
  };
  for (const Case& c : {Case{"alice", 190}, Case{"bob", -1}, Case{"dave", 1000}, Case{"carol", 0},
                        Case{"nobody", 0}}) {
    SCOPED_TRACE(c.account);
    Result<int64_t> rep = views.RawReputation(c.account);
    ASSERT_TRUE(rep.has_value());
    EXPECT_EQ(*rep, c.want);
  }
}

TEST(PostViews, DepthRootChildrenAndReplies) {
  ContentHarness h;
  h.Post("alice", "root", "2024-01-01T00:00:00", "", "", "cat");
  h.Post("bob", "r1", "2024-01-01T00:00:01", "alice", "root", "cat");
  h.Post("carol", "r2", "2024-01-01T00:00:02", "alice", "root", "cat");
  h.Post("dave", "r11", "2024-01-01T00:00:03", "bob", "r1", "cat");
  h.Post("erin", "r111", "2024-01-01T00:00:04", "dave", "r11", "cat");
  ASSERT_TRUE(h.st().SaveReblog(state::ReblogData{"zed", "alice", "root", "t"}).has_value());
  PostViews views(h.st());
  Result<state::PostData> root = h.st().GetContent("alice", "root");
  Result<state::PostData> deep = h.st().GetContent("erin", "r111");
  ASSERT_TRUE(root && deep);
  Result<PostFacts> r = views.Facts(*root);
  Result<PostFacts> d = views.Facts(*deep);
  ASSERT_TRUE(r && d);
  EXPECT_EQ(r->depth, 0u);
  EXPECT_EQ(r->children, 4u);
  EXPECT_EQ(r->active, "2024-01-01T00:00:04");
  EXPECT_EQ(r->replies, (std::vector<std::string>{"bob/r1", "carol/r2"}));
  EXPECT_EQ(r->reblogs, 1u);
  EXPECT_EQ(d->depth, 3u);
  EXPECT_EQ(d->children, 0u);
  EXPECT_EQ(d->root_author, "alice");
  EXPECT_EQ(d->root_permlink, "root");
  EXPECT_EQ(d->root_title, "Title of root");

  json::Value condenser = CondenserPost(*d, VotePercent::kText);
  EXPECT_EQ(json::Write(*condenser.Find("url")).value_or(""), R"("/cat/@alice/root#@erin/r111")");
  EXPECT_EQ(json::Write(*condenser.Find("cashout_time")).value_or(""), R"("2024-01-08T00:00:04")");
  json::Value bridge = BridgePost(*d);
  EXPECT_EQ(json::Write(*bridge.Find("title")).value_or(""), R"("RE: Title of root")");
  EXPECT_EQ(json::Write(*bridge.Find("payout_at")).value_or(""), R"("2024-01-08T00:00:04")");
  EXPECT_EQ(json::Write(*bridge.Find("parent_author")).value_or(""), R"("dave")");
  EXPECT_EQ(BridgePost(*r).Find("parent_author"), nullptr);
}

TEST(PostViews, VoteFiguresAndLowReputation) {
  ContentHarness h;
  h.Post("alice", "p", "2024-01-01T00:00:00");
  h.Post("troll", "t", "2024-01-01T00:00:00");
  h.Post("whale", "w", "2024-01-01T00:00:00");
  for (const state::VoteData& v : {
           vote("whale", "w", "x", int64_t{1} << 50),        // whale: 2^44
           vote("alice", "p", "bob", 9007199254740993),      // beyond 2^53
           vote("alice", "p", "carol", -200000000000000),    // carol has none: no reputation
           vote("troll", "t", "whale", -(int64_t{1} << 49))  // troll: -2^43
       }) {
    ASSERT_TRUE(h.st().SaveVote(v).has_value());
  }
  PostViews views(h.st());
  Result<PostFacts> p = views.Facts(*h.st().GetContent("alice", "p"));
  Result<PostFacts> t = views.Facts(*h.st().GetContent("troll", "t"));
  ASSERT_TRUE(p && t);
  json::Value post = BridgePost(*p);
  EXPECT_EQ(json::Write(*post.Find("net_rshares")).value_or(""), "8807199254740993");
  EXPECT_EQ(json::Write(*post.Find("stats")).value_or(""),
            R"({"hide":false,"gray":false,"total_votes":2,"flag_weight":5})");
  json::Value condenser = CondenserPost(*p, VotePercent::kText);
  EXPECT_EQ(json::Write(*condenser.Find("abs_rshares")).value_or(""), R"("9207199254740993")");
  EXPECT_EQ(json::Write(*condenser.Find("vote_rshares")).value_or(""), R"("9007199254740993")");

  json::Value troll = BridgePost(*t);
  EXPECT_EQ(json::Write(*troll.Find("author_reputation")).value_or(""), "-10.5");
  EXPECT_EQ(json::Write(*troll.Find("blacklists")).value_or(""), R"(["reputation-0"])");
  EXPECT_EQ(json::Write(*troll.Find("stats")->Find("gray")).value_or(""), "true");
}

}  // namespace
}  // namespace quillfin::rpc
