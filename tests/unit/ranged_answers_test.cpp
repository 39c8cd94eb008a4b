// Every handler that reads through the ranged store readers, checked on
// randomized stores against the same answer computed from the whole-kind
// listings: many posts with equal `created` times, replies, several
// authors and categories, transactions over a few blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "content_harness.h"
#include "json/parse.h"

namespace quillfin::rpc {
namespace {

using quillfin::testing::ContentHarness;
using state::PostData;
using state::TransactionData;

// "author/permlink" of every post in a JSON list, or in the list or the
// object (its member values, in member order) held by `member`.
std::string refs(const std::string& answer, const std::string& member = "") {
  // Failures come back as marker texts holding the answer, not as a crash. No expected list looks
  // like them, so the comparison at the call site fails and prints what the handler really said.
  Result<json::Document> doc = json::Parse(answer);
  if (!doc) return "<unparsable " + answer + ">";
  const json::Value* list = &doc->root();
  if (!member.empty()) list = list->Find(member);
  if (list == nullptr) return "<no " + member + " in " + answer + ">";
  std::string out;
  auto add = [&](const json::Value& post) {
    const json::Value* author = post.Find("author");
    const json::Value* permlink = post.Find("permlink");
    out += (out.empty() ? "" : ",") + (author ? author->as_string() : "?") + "/" +
           (permlink ? permlink->as_string() : "?");
  };
  // An object answer is walked in its member order, so comparing the joined text also checks the
  // order in which the members were written. An empty list or object gives "", the same text
  // referenceRefs gives when nothing matches.
  if (list->is_object()) {
    for (const json::Member& m : list->members()) add(m.second);
  } else {
    for (const json::Value& post : list->items()) add(post);
  }
  return out;
}

// The expected text for refs(): walks `all` in the order ListContent returned it and joins the
// first `limit` posts that pass `keep`. The limit counts kept posts, not scanned ones: with limit
// 1 and a first match in third place, the walk passes two posts, takes the third and stops.
// Handlers must therefore agree with ListContent on order too.
template <class Pred>
std::string referenceRefs(const std::vector<PostData>& all, size_t limit, Pred keep) {
  std::string out;
  size_t n = 0;
  for (const PostData& p : all) {
    if (n >= limit) break;
    if (!keep(p)) continue;
    out += (out.empty() ? "" : ",") + p.author + "/" + p.permlink;
    ++n;
  }
  return out;
}

// Fills the store from `seed`. The standard leaves both the algorithm of uniform_int_distribution
// and the evaluation order of the roll() arguments open, so the same seed may give another store
// elsewhere. Expected answers must be computed from the filled store, not written down as
// constants.
void fill(ContentHarness& h, uint32_t seed) {
  std::mt19937 rng(seed);
  auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const std::vector<std::string> names = {"alice", "bob", "carol", "dave"};
  // 150 writes share five `created` times, so one time is used at least 30 times and the order
  // among equal times really matters. Four authors with 60 permlinks make 240 pairs, so a pair may
  // also come up more than once.
  for (int i = 0; i < 150; ++i) {
    const std::string author = names[roll(4)];
    const std::string permlink = "p" + std::to_string(roll(60));
    const std::string created = "2024-01-01T00:00:0" + std::to_string(roll(5));
    // About one write in three is a reply. Its parent is one of p0 to p3 under one of the four
    // names, the same range the replies and discussion checks ask for; the parent may not be
    // stored, or may be the post itself.
    if (roll(3) == 0) {
      h.Post(author, permlink, created, names[roll(4)], "p" + std::to_string(roll(4)),
             roll(2) ? "life" : "news");
    } else {
      // A root post takes its parent permlink from life or tech but its category from life or
      // news, so the two can differ. "tech" never becomes a category, which lets the tag checks
      // tell the two fields apart.
      h.Post(author, permlink, created, "", roll(2) ? "life" : "tech", roll(3) ? "life" : "news");
    }
  }
  // 60 writes over 50 possible ids repeat an id at least ten times, and the blocks used run from
  // 100 to 105.
  for (int i = 0; i < 60; ++i) {
    h.Tx("t" + std::to_string(roll(50)), 100 + roll(6), 1 + roll(2),
         R"([["transfer",{"from":")" + names[roll(4)] + R"(","to":")" + names[roll(4)] +
             R"(","amount":"1.000 HIVE","memo":""}]])");
  }
}

TEST(RangedAnswers, PostListsMatchTheFullScan) {
  for (uint32_t seed : {11u, 13u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ContentHarness h;
    fill(h, seed);
    const std::vector<PostData> all = *h.st().ListContent();
    for (const std::string a : {"alice", "bob", "carol", "dave"}) {
      for (int i = 0; i < 4; ++i) {
        const std::string p = "p" + std::to_string(i);
        const std::string params = R"([")" + a + R"(",")" + p + R"("])";
        // The replies call takes no limit, so SIZE_MAX keeps the reference from cutting its list.
        const std::string want = referenceRefs(all, SIZE_MAX, [&](const PostData& x) {
          return x.parent_author == a && x.parent_permlink == p;
        });
        EXPECT_EQ(refs(h.Call("condenser_api.get_content_replies", params)), want) << params;
        // The discussion holds the root (stored or made up) and its replies,
        // keyed "author/permlink" (written in key order).
        std::vector<std::string> keys = {a + "/" + p};
        for (const PostData& x : all) {
          if (x.parent_author == a && x.parent_permlink == p)
            keys.push_back(x.author + "/" + x.permlink);
        }
        // The keys sort as texts, so "bob/p10" comes before "bob/p2". The sort must also come
        // before unique, which drops only neighbouring duplicates.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());  // a post may answer itself
        std::string sorted;
        for (const std::string& k : keys) sorted += (sorted.empty() ? "" : ",") + k;
        EXPECT_EQ(refs(h.Call("bridge.get_discussion", params)), sorted) << params;
      }
      for (int limit : {1, 20}) {
        const std::string n = std::to_string(limit);
        auto byAuthor = [&](const PostData& x) { return x.author == a; };
        // Four calls with three meanings of an author's posts: get_blog and the "posts" sort
        // include the author's replies, the "replies" sort gives the replies the account wrote
        // rather than those it received, and get_discussions_by_blog gives root posts only.
        EXPECT_EQ(refs(h.Call("condenser_api.get_blog", R"([")" + a + R"(",0,)" + n + "]")),
                  referenceRefs(all, limit, byAuthor));
        EXPECT_EQ(refs(h.Call("bridge.get_account_posts",
                              R"({"account":")" + a + R"(","sort":"posts","limit":)" + n + "}")),
                  referenceRefs(all, limit, byAuthor));
        EXPECT_EQ(refs(h.Call("bridge.get_account_posts",
                              R"({"account":")" + a + R"(","sort":"replies","limit":)" + n + "}")),
                  referenceRefs(all, limit, [&](const PostData& x) {
                    return x.author == a && !x.parent_author.empty();
                  }));
        EXPECT_EQ(refs(h.Call("condenser_api.get_discussions_by_blog",
                              R"([{"tag":")" + a + R"(","limit":)" + n + "}]")),
                  referenceRefs(all, limit, [&](const PostData& x) {
                    return x.author == a && x.parent_author.empty();
                  }));
      }
    }
    for (int limit : {1, 100}) {
      const std::string n = std::to_string(limit);
      auto any = [](const PostData&) { return true; };
      EXPECT_EQ(
          refs(h.Call("condenser_api.get_discussions_by_created", R"([{"limit":)" + n + "}]")),
          referenceRefs(all, limit, any));
      EXPECT_EQ(refs(h.Call("database_api.list_comments", R"({"limit":)" + n + "}"), "comments"),
                referenceRefs(all, limit, any));
      EXPECT_EQ(refs(h.Call("bridge.get_ranked_posts", R"({"sort":"created","limit":)" + n + "}")),
                referenceRefs(all, limit, any));
      // get_discussions_by_created goes by category alone, while get_ranked_posts also accepts a
      // matching parent permlink. "tech" and "p2" are not categories here, so the first call must
      // answer them with an empty list, and the second may still find root posts under tech and
      // replies to a p2.
      for (const std::string tag : {"life", "news", "tech", "p2"}) {
        EXPECT_EQ(refs(h.Call("condenser_api.get_discussions_by_created",
                              R"([{"tag":")" + tag + R"(","limit":)" + n + "}]")),
                  referenceRefs(all, limit, [&](const PostData& x) { return x.category == tag; }));
        EXPECT_EQ(refs(h.Call("bridge.get_ranked_posts",
                              R"({"sort":"created","tag":")" + tag + R"(","limit":)" + n + "}")),
                  referenceRefs(all, limit, [&](const PostData& x) {
                    return x.category == tag || x.parent_permlink == tag;
                  }));
      }
    }
    EXPECT_EQ(refs(h.Call("search_api.find_text", R"({"q":"body"})"), "results"),
              referenceRefs(all, SIZE_MAX, [](const PostData&) { return true; }));
  }
}

// The transaction ids of a block answer, joined with commas. An answer without the member gives
// "", just like a block with no transactions. The conditional yields a temporary vector, which the
// loop keeps alive until it ends.
std::string blockIds(const std::string& answer) {
  Result<json::Document> doc = json::Parse(answer);
  if (!doc) return "<unparsable>";
  const json::Value* ids = doc->root().Find("transaction_ids");
  std::string out;
  for (const json::Value& id : ids ? ids->items() : std::vector<json::Value>{}) {
    out += (out.empty() ? "" : ",") + id.as_string();
  }
  return out;
}

TEST(RangedAnswers, BlocksMatchTheFullScan) {
  for (uint32_t seed : {21u, 22u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ContentHarness h;
    fill(h, seed);
    const std::vector<TransactionData> all = *h.st().ListTransactions();
    std::string range_want;
    // fill() uses blocks 100 to 105, so 99, 106 and 107 check empty blocks on both sides of the
    // stored range.
    for (uint32_t n = 99; n <= 107; ++n) {
      std::string want;
      size_t ops = 0;
      for (const TransactionData& t : all) {
        if (t.block_num != n) continue;
        want += (want.empty() ? "" : ",") + t.transaction_id;
        ops += t.operations->size();
      }
      EXPECT_EQ(blockIds(h.Call("condenser_api.get_block", "[" + std::to_string(n) + "]")), want);
      Result<json::Value> listed =
          json::ParseValue(h.Call("condenser_api.get_ops_in_block", "[" + std::to_string(n) + "]"));
      ASSERT_TRUE(listed.has_value());
      EXPECT_EQ(listed->items().size(), ops);
      // The bar depends on the block number and not on whether the text is still empty: block 99
      // has no transactions, and its place must still show. With t1 and t2 in block 100 the text
      // starts "|t1,t2".
      range_want += (n == 99 ? "" : "|") + want;
    }
    // Nine blocks from 99 end at 107, the same span as the loop above. Their join has eight bars,
    // so a missing or extra block changes the text even when it is empty.
    Result<json::Value> range = json::ParseValue(
        h.Call("block_api.get_block_range", R"({"starting_block_num":99,"count":9})"));
    ASSERT_TRUE(range.has_value());
    std::string range_got;
    const std::vector<json::Value>& blocks = range->Find("blocks")->items();
    for (size_t b = 0; b < blocks.size(); ++b) {
      std::string ids;
      for (const json::Value& id : blocks[b].Find("transaction_ids")->items()) {
        ids += (ids.empty() ? "" : ",") + id.as_string();
      }
      range_got += (b == 0 ? "" : "|") + ids;
    }
    EXPECT_EQ(range_got, range_want);
  }
}

}  // namespace
}  // namespace quillfin::rpc
