#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "content_harness.h"
#include "json/parse.h"
#include "json/write.h"
#include "rpc/content_params.h"
#include "state/keys.h"

namespace quillfin::rpc {
namespace {

using quillfin::testing::ContentHarness;

// Parses JSON text the test expects to be valid. Bad text records a failure and yields an empty
// document, so the caller carries on instead of reading a missing result. Callers keep the
// returned document in a local, because the values they look at belong to it.
json::Document parse(std::string_view text) {
  Result<json::Document> doc = json::Parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? std::move(*doc) : json::Document();
}

// "author/permlink" of every post in a JSON list (or in the list held by
// `member` of an object; a blog entry's post is its "comment"),
// comma-separated; "null" for a JSON null.
std::string postRefs(const std::string& answer, const std::string& member = "") {
  json::Document doc = parse(answer);
  const json::Value* list = &doc.root();
  if (!member.empty()) list = doc.root().Find(member);
  if (list == nullptr) return "<no " + member + ">";
  if (list->is_null()) return "null";
  std::string out;
  for (const json::Value& item : list->items()) {
    if (!out.empty()) out += ",";
    const json::Value& post = item.Find("comment") ? *item.Find("comment") : item;
    const json::Value* author = post.Find("author");
    const json::Value* permlink = post.Find("permlink");
    out += (author ? author->as_string() : "?") + "/" + (permlink ? permlink->as_string() : "?");
  }
  return out;
}

// The member names of a JSON object text, comma-separated.
std::string keysOf(const std::string& answer) {
  json::Document doc = parse(answer);
  std::string out;
  if (!doc.root().is_object()) return "<not an object: " + answer + ">";
  for (const json::Member& m : doc.root().members()) out += (out.empty() ? "" : ",") + m.first;
  return out;
}

// The members of a condenser post, in a Hive node's order.
constexpr char kCondenserPostMembers[] =
    "id,author,permlink,category,parent_author,parent_permlink,title,body,json_metadata,"
    "last_update,created,active,last_payout,depth,children,net_rshares,abs_rshares,"
    "vote_rshares,children_abs_rshares,cashout_time,max_cashout_time,total_vote_weight,"
    "reward_weight,total_payout_value,curator_payout_value,author_rewards,net_votes,root_author,"
    "root_permlink,max_accepted_payout,percent_hbd,allow_replies,allow_votes,"
    "allow_curation_rewards,beneficiaries,url,root_title,pending_payout_value,"
    "total_pending_payout_value,active_votes,replies,author_reputation,promoted,body_length,"
    "reblogged_by";

std::string unquotedText(const std::string& json_text) {
  json::Document doc = parse(json_text);
  return doc.root().is_string() ? doc.root().as_string() : "<not a text>";
}

// A member of a JSON object text, as compact JSON.
std::string memberOf(const std::string& answer, const char* key) {
  json::Document doc = parse(answer);
  const json::Value* v = doc.root().is_object() ? doc.root().Find(key) : nullptr;
  return v ? json::Write(*v).value_or("<unwritable>") : "<none>";
}

// Counts the items of the answer itself, or of the list held by `member`. A missing member counts
// as 0, just as an empty list does.
size_t listSize(const std::string& answer, const std::string& member = "") {
  json::Document doc = parse(answer);
  const json::Value* list = member.empty() ? &doc.root() : doc.root().Find(member);
  return list ? list->items().size() : 0;
}

// Seconds after 2024-01-01T00:00:00 as a time text (under a day).
std::string at(int seconds) {
  // The text takes 19 characters and a closing zero, well inside the buffer. For example 1001
  // seconds gives 0 hours, 1001 / 60 = 16 minutes and 1001 % 60 = 41 seconds, so
  // 2024-01-01T00:16:41.
  char buf[32];
  std::snprintf(buf, sizeof buf, "2024-01-01T%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buf;
}

// A post can be named by a list of two strings, by an object, or by an object as the first item of
// a list. The reading is all or nothing: if either name is missing or is not a string, both come
// back empty, which shows as "/".
TEST(ContentParams, ContentRefForms) {
  struct Case {
    const char* params;
    const char* want;  // author/permlink
  };
  // Member names match whatever their case, and author wins over account when both are given.
  // Items after the ones needed are ignored, as with "extra" or the second object naming bob.
  const Case cases[] = {
      {R"(["alice","p"])", "alice/p"},
      {R"(["alice","p","extra"])", "alice/p"},
      {R"({"author":"alice","permlink":"p"})", "alice/p"},
      {R"({"account":"alice","permlink":"p"})", "alice/p"},
      {R"({"Author":"alice","PERMLINK":"p"})", "alice/p"},
      {R"({"author":"alice","account":"bob","permlink":"p"})", "alice/p"},
      {R"([{"author":"alice","permlink":"p"}])", "alice/p"},
      {R"([{"account":"alice","permlink":"p"},{"author":"bob"}])", "alice/p"},
      {R"(["alice"])", "/"},
      {R"(["alice",5])", "/"},
      {R"({"author":"alice","permlink":5})", "/"},
      {R"([{"author":"alice"},"x"])", "/"},
      {R"("alice")", "/"},
      {"null", "/"},
      {"", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // An empty params text stands for a call without params. It is not valid JSON, so "0" is
    // parsed in its place to avoid a false failure, and the next line passes a default value
    // instead of that document's root.
    json::Document doc = parse(*c.params ? c.params : "0");
    CommentRef ref = parseContentRef(*c.params ? doc.root() : json::Value());
    EXPECT_EQ(ref.author + "/" + ref.permlink, c.want);
  }
}

// Reads a list of references, taking the `comments` member first and the single-post forms after
// it. References that cannot be used are dropped while the good ones keep their order.
TEST(ContentParams, CommentRefForms) {
  struct Case {
    const char* params;
    const char* want;  // author/permlink, comma-separated
  };
  // Inside `comments` a pair must be exactly two strings, so ["x"], ["a","b","c"] and ["a",1] are
  // dropped. An object needs a non-empty author, but its permlink may be missing: {"author":"bob"}
  // gives "bob/", whereas a permlink of 7 drops the reference. A bare list is read as one post, so
  // ["alice","p"] works and the nested [["alice","p"]] gives nothing.
  const Case cases[] = {
      {R"({"comments":[["alice","p"],{"author":"bob","permlink":"q"},["x"]]})", "alice/p,bob/q"},
      {R"({"comments":[{"author":"","permlink":"q"},["a","b","c"],5,null,["a",1]]})", "a/b"},
      {R"({"comments":[{"author":"bob"}]})", "bob/"},
      {R"({"comments":[{"author":"bob","permlink":7}]})", ""},
      // An empty or useless comment list falls through to the other forms.
      {R"({"comments":[],"author":"alice","permlink":"p"})", "alice/p"},
      {R"({"comments":[["x"]],"account":"alice","permlink":"p"})", "alice/p"},
      {R"({"account":"alice","permlink":"p"})", "alice/p"},
      {R"({"permlink":"p"})", ""},
      {R"(["alice","p"])", "alice/p"},
      {R"([["alice","p"]])", ""},
      {R"([{"permlink":"p"},{"author":"bob"}])", "/p"},
      {R"([])", ""},
      {R"({})", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    json::Document doc = parse(*c.params ? c.params : "0");
    std::vector<CommentRef> refs = parseCommentRefs(*c.params ? doc.root() : json::Value());
    std::string got;
    // The comma goes before each reference but the first, so an empty result stays "" and matches
    // the cases that expect no references.
    for (const CommentRef& r : refs) got += (got.empty() ? "" : ",") + r.author + "/" + r.permlink;
    EXPECT_EQ(got, c.want);
  }
}

TEST(ContentParams, AccountLimitForms) {
  struct Case {
    const char* params;
    const char* account;
    int64_t limit;
  };
  const Case cases[] = {
      {R"(["alice",0,5])", "alice", 5},
      {R"(["alice",5])", "alice", 5},
      {R"(["alice",0.5])", "alice", 500},
      {R"(["alice",7.9])", "alice", 7},
      {R"(["alice"])", "alice", 20},
      {R"(["alice",-1,10])", "alice", 10},
      {R"(["alice",100])", "alice", 100},
      // Larger limits are kept for the method to refuse.
      {R"(["alice",-1,1000])", "alice", 1000},
      {R"(["alice",-1,1e30])", "alice", INT64_MAX},
      {R"(["alice",3,"x"])", "alice", 20},
      {R"(["alice",-5])", "alice", 20},
      {R"(["alice",5,6,7])", "alice", 6},
      {R"([5,10])", "", 10},
      {R"([])", "", 20},
      {R"({"account":"alice","limit":0})", "alice", 20},
      {R"({"account":"alice","limit":9999})", "alice", 9999},
      {R"({"account":"alice","limit":-3})", "alice", 20},
      {R"({"account":"alice"})", "alice", 20},
      {R"({"ACCOUNT":"alice","limit":7})", "alice", 7},
      {R"({"account":"alice","limit":"x"})", "", 20},
      {R"({"account":"alice","limit":2.5})", "", 20},
      {"null", "", 20},
      {"", "", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    json::Document doc = parse(*c.params ? c.params : "0");
    AccountLimit al = parseAccountLimit(*c.params ? doc.root() : json::Value());
    EXPECT_EQ(al.account, c.account);
    EXPECT_EQ(al.limit, c.limit);
  }
}

TEST(GetContent, FormsNameTheStoredPost) {
  ContentHarness h;
  h.Post("alice", "p", "2024-01-01T00:00:00");
  const std::string want = h.Call("condenser_api.get_content", R"(["alice","p"])");
  EXPECT_EQ(keysOf(want), kCondenserPostMembers);
  struct Member {
    const char* key;
    const char* value;
  };
  for (const Member& m : std::initializer_list<Member>{
           {"author", R"("alice")"},
           {"category", R"("blog")"},
           {"title", R"("Title of p")"},
           {"json_metadata", R"("{}")"},
           {"created", R"("2024-01-01T00:00:00")"},
           {"last_update", R"("2024-01-01T00:00:00")"},
           {"cashout_time", R"("2024-01-08T00:00:00")"},
           {"depth", "0"},
           {"children", "0"},
           {"root_author", R"("alice")"},
           {"root_permlink", R"("p")"},
           {"root_title", R"("Title of p")"},
           {"url", R"("/blog/@alice/p")"},
           {"body_length", "9"},
           {"author_reputation", "0"},
           {"pending_payout_value", R"("0.000 HBD")"},
           {"max_accepted_payout", R"("1000000.000 HBD")"},
           {"active_votes", "[]"},
           {"net_votes", "0"},
       }) {
    SCOPED_TRACE(m.key);
    EXPECT_EQ(memberOf(want, m.key), m.value);
  }
  for (const char* params :
       {R"(["alice","p"])", R"({"author":"alice","permlink":"p"})",
        R"({"account":"alice","permlink":"p"})", R"([{"author":"alice","permlink":"p"}])"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("condenser_api.get_content", params), want);
    EXPECT_EQ(h.Call("tags_api.get_discussion", params), want);
  }
  for (const char* params : {R"(["alice"])", R"(["alice",""])", R"({"permlink":"p"})", "[]", ""}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("condenser_api.get_content", params), "<error -32602 Invalid parameters>");
  }
}

TEST(GetContent, MissingPostStrictAndPermissive) {
  ContentHarness strict(true);
  // Strict: the empty post a Hive node answers, every member there.
  const std::string empty = strict.Call("condenser_api.get_content", R"(["alice","nothing"])");
  EXPECT_EQ(keysOf(empty), kCondenserPostMembers);
  EXPECT_EQ(memberOf(empty, "author"), R"("")");
  EXPECT_EQ(memberOf(empty, "created"), R"("")");

  ContentHarness permissive;
  std::string answer = permissive.Call("condenser_api.get_content", R"(["alice","nothing"])");
  EXPECT_EQ(keysOf(answer), kCondenserPostMembers);
  EXPECT_TRUE(std::regex_match(unquotedText(memberOf(answer, "created")),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
  EXPECT_EQ(memberOf(answer, "author"), R"("alice")");
  EXPECT_EQ(memberOf(answer, "permlink"), R"("nothing")");
  EXPECT_EQ(memberOf(answer, "title"), R"("Mock Post Title")");
  EXPECT_EQ(memberOf(answer, "body"),
            R"("Lorem ipsum dolor sit amet, consectetur adipiscing elit. This is a mock post )"
            R"(generated by Quillfin. )"
            "\xF0\x9F\x9B\xB8\"");
  // Nothing was stored by answering.
  EXPECT_FALSE(permissive.st().GetContent("alice", "nothing").has_value());
}

TEST(GetContentReplies, DirectRepliesOldestFirst) {
  ContentHarness h;
  h.Post("alice", "p", at(0));
  h.Post("bob", "r1", at(2), "alice", "p");
  h.Post("alice", "r2", at(3), "alice", "p");
  h.Post("carol", "deep", at(4), "bob", "r1");  // a reply to a reply
  h.Post("dave", "other", at(5), "alice", "p2");
  EXPECT_EQ(postRefs(h.Call("condenser_api.get_content_replies", R"(["alice","p"])")),
            "bob/r1,alice/r2");
  EXPECT_EQ(postRefs(h.Call("tags_api.get_content_replies", R"({"author":"bob","permlink":"r1"})")),
            "carol/deep");
  // No replies is an empty list, which callers can iterate.
  EXPECT_EQ(h.Call("condenser_api.get_content_replies", R"(["carol","deep"])"), "[]");
  EXPECT_EQ(h.Call("condenser_api.get_content_replies", R"(["alice"])"),
            "<error -32602 Invalid parameters>");
}

// Votes can come from two places, records of their own and names kept inside the post, and both
// the condenser and the database methods merge them. The steps build on one another: first names
// alone, then a record for dave, then the same record with a higher change count.
TEST(Votes, ActiveVotesAndDatabaseVotes) {
  ContentHarness h;
  state::PostData p = h.Post("alice", "v", "2024-05-06T07:08:09");
  p.active_votes = std::vector<std::string>{"carol", "dave"};
  // Post returned a copy, so the added voter names reach the store through this second save under
  // the same author and permlink.
  h.Save(p);
  h.Post("alice", "none", at(0));
  // Voter names kept inside the post (stores written before votes had records
  // of their own) show as votes of no strength at the post's time.
  const std::string votes =
      R"([{"percent":10000,"reputation":0,"rshares":0,"time":"2024-05-06T07:08:09",)"
      R"("voter":"carol","weight":0},)"
      R"({"percent":10000,"reputation":0,"rshares":0,"time":"2024-05-06T07:08:09",)"
      R"("voter":"dave","weight":0}])";
  EXPECT_EQ(h.Call("condenser_api.get_active_votes", R"(["alice","v"])"), votes);
  // database_api answers its own vote objects, members in a real node's order.
  const std::string carol_vote = R"({"id":1124583994,"voter":"carol","author":"alice",)"
                                 R"("permlink":"v","weight":0,"rshares":0,"vote_percent":10000,)"
                                 R"("last_update":"2024-05-06T07:08:09","num_changes":0})";
  EXPECT_EQ(h.Call("database_api.find_votes", R"({"author":"alice","permlink":"v"})"),
            R"({"votes":[)" + carol_vote +
                R"(,{"id":2450320374,"voter":"dave","author":"alice","permlink":"v","weight":0,)"
                R"("rshares":0,"vote_percent":10000,"last_update":"2024-05-06T07:08:09",)"
                R"("num_changes":0}]})");
  // A vote record comes before the names, and a name that voted anew shows
  // once, with its record.
  state::VoteData cast;
  // dave is also among the names inside the post. His record now gives his percent, rshares and
  // time, and he moves ahead of carol, who still has a name alone.
  cast.voter = "dave";
  cast.author = "alice";
  cast.permlink = "v";
  cast.weight = 5;
  cast.rshares = 5;
  cast.percent = 100;
  cast.time = "2024-06-01T00:00:00";
  ASSERT_TRUE(h.st().SaveVote(cast).has_value());
  EXPECT_EQ(h.Call("condenser_api.get_active_votes", R"(["alice","v"])"),
            R"([{"percent":100,"reputation":0,"rshares":5,"time":"2024-06-01T00:00:00",)"
            R"("voter":"dave","weight":5},)"
            R"({"percent":10000,"reputation":0,"rshares":0,"time":"2024-05-06T07:08:09",)"
            R"("voter":"carol","weight":0}])");
  // Saving the vote again replaces dave's record instead of adding one: the answer still lists him
  // once, now with num_changes 3. His id is the same as when he was a bare name.
  cast.num_changes = 3;
  ASSERT_TRUE(h.st().SaveVote(cast).has_value());
  EXPECT_EQ(h.Call("database_api.find_votes", R"({"author":"alice","permlink":"v"})"),
            R"({"votes":[{"id":2450320374,"voter":"dave","author":"alice","permlink":"v",)"
            R"("weight":5,"rshares":5,"vote_percent":100,"last_update":"2024-06-01T00:00:00",)"
            R"("num_changes":3},)" +
                carol_vote + "]}");
  EXPECT_EQ(h.Call("condenser_api.get_active_votes", R"(["alice","none"])"), "[]");
  EXPECT_EQ(h.Call("condenser_api.get_active_votes", R"(["alice","missing"])"), "[]");
  EXPECT_EQ(h.Call("condenser_api.get_active_votes", R"(["alice"])"),
            "<error -32602 Invalid parameters>");
  // Unlike get_active_votes, which refuses an incomplete reference, the database methods answer an
  // empty vote list for it, the same as for a post that does not exist.
  for (const char* params : {"{}", R"(["alice"])", "", R"(["alice","missing"])"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("database_api.find_votes", params), R"({"votes":[]})");
    EXPECT_EQ(h.Call("database_api.list_votes", params), R"({"votes":[]})");
  }
}

// A vote record on author/permlink.
state::VoteData voteOn(const std::string& author, const std::string& permlink,
                       const std::string& voter, int32_t percent) {
  state::VoteData v;
  v.voter = voter;
  v.author = author;
  v.permlink = permlink;
  v.percent = percent;
  // The numbers follow from percent so that expected texts are easy to work out: 100 gives rshares
  // 300 and weight 100, while -50 gives rshares -150 and weight 0.
  v.rshares = percent * 3;
  v.weight = percent > 0 ? percent : 0;
  v.time = "2024-06-01T00:00:00";
  return v;
}

// "voter:rshares:percent,...|net_votes" of post author/permlink in a list
// answer (or in the list held by `member`; a blog entry's post is its
// "comment"), or "<not listed>". A percent written as a text reads as its
// number.
std::string votesShown(const std::string& answer, const std::string& ref,
                       const std::string& member = "") {
  json::Document doc = parse(answer);
  const json::Value* list = member.empty() ? &doc.root() : doc.root().Find(member);
  if (list == nullptr || !list->is_array()) return "<no list: " + answer + ">";
  auto number = [](const json::Value* v) {
    if (!v) return std::string("<missing>");
    if (v->is_string()) return v->as_string();
    return json::Write(*v).value_or("<unwritable>");
  };
  for (const json::Value& item : list->items()) {
    const json::Value& post = item.Find("comment") ? *item.Find("comment") : item;
    const json::Value* author = post.Find("author");
    const json::Value* permlink = post.Find("permlink");
    if (!author || !permlink || author->as_string() + "/" + permlink->as_string() != ref) continue;
    std::string out;
    const json::Value* votes = post.Find("active_votes");
    if (!votes || !votes->is_array()) return "<no votes>";
    for (const json::Value& v : votes->items()) {
      out += (out.empty() ? "" : ",") + v.Find("voter")->as_string() + ":" +
             number(v.Find("rshares")) + ":" + number(v.Find("percent"));
    }
    return out + "|" + number(post.Find("net_votes"));
  }
  return "<not listed>";
}

TEST(Votes, EveryPostListShowsTheVotesGetContentShows) {
  ContentHarness h;
  state::PostData p = h.Post("alice", "v", at(10));
  p.active_votes = std::vector<std::string>{"carol"};  // a vote kept inside the post
  h.Save(p);
  h.Post("bob", "r", at(20), "alice", "v");
  h.Post("alice", "quiet", at(30));
  for (const state::VoteData& v :
       {voteOn("alice", "v", "dave", 100), voteOn("alice", "v", "erin", -50),
        voteOn("alice", "v", "frank", 0), voteOn("bob", "r", "alice", 10000)}) {
    ASSERT_TRUE(h.st().SaveVote(v).has_value());
  }
  // What get_content shows: vote objects, and upvotes less downvotes.
  std::map<std::string, std::string> want;
  for (const auto& [author, permlink] :
       {std::pair{"alice", "v"}, std::pair{"bob", "r"}, std::pair{"alice", "quiet"}}) {
    const std::string ref = std::string(author) + "/" + permlink;
    const std::string params = std::string(R"([")") + author + R"(",")" + permlink + R"("])";
    want[ref] = votesShown("[" + h.Call("condenser_api.get_content", params) + "]", ref);
  }
  EXPECT_EQ(want["alice/v"], "dave:300:100,erin:-150:-50,frank:0:0,carol:0:10000|1");
  EXPECT_EQ(want["alice/quiet"], "|0");
  // get_content writes each vote whole, members in a Hive node's order.
  EXPECT_THAT(
      h.Call("condenser_api.get_content", R"(["alice","v"])"),
      ::testing::HasSubstr(
          R"("active_votes":[{"voter":"dave","weight":100,"rshares":300,"percent":100,"reputation":0,)"
          R"("time":"2024-06-01T00:00:00"},)"
          R"({"voter":"erin","weight":0,"rshares":-150,"percent":-50,"reputation":0,)"
          R"("time":"2024-06-01T00:00:00"},)"
          R"({"voter":"frank","weight":0,"rshares":0,"percent":0,"reputation":0,)"
          R"("time":"2024-06-01T00:00:00"},)"
          R"({"voter":"carol","weight":0,"rshares":0,"percent":10000,"reputation":0,)"
          R"("time":"2024-01-01T00:00:10"}],)"));

  struct Case {
    const char* method;
    const char* params;
    const char* member;
    std::vector<const char*> refs;
  };
  const Case cases[] = {
      {"condenser_api.get_discussions_by_created",
       R"([{"limit":10}])",
       "",
       {"alice/v", "alice/quiet"}},
      {"condenser_api.get_discussions_by_trending",
       R"([{"tag":"blog"}])",
       "",
       {"alice/v", "alice/quiet"}},
      {"condenser_api.get_discussions_by_blog",
       R"([{"tag":"alice"}])",
       "",
       {"alice/v", "alice/quiet"}},
      {"condenser_api.get_content_replies", R"(["alice","v"])", "", {"bob/r"}},
      {"condenser_api.get_blog", R"(["alice"])", "", {"alice/v", "alice/quiet"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const std::string answer = h.Call(c.method, c.params);
    for (const char* ref : c.refs) {
      SCOPED_TRACE(ref);
      EXPECT_EQ(votesShown(answer, ref, c.member), want[ref]);
    }
  }
}

// Lists votes sorted by author, permlink and voter, beginning at the `start` triple. The votes are
// saved out of that order, so the order of the answer cannot come from the order of saving.
TEST(Votes, ListVotesByCommentThenVoter) {
  ContentHarness h;
  for (const auto& [author, permlink, voter] :
       {std::tuple{"alice", "a", "carol"}, std::tuple{"alice", "a", "bob"},
        std::tuple{"zed", "z", "amy"}, std::tuple{"alice", "b", "bob"}}) {
    ASSERT_TRUE(h.st().SaveVote(voteOn(author, permlink, voter, 100)).has_value());
  }
  struct Case {
    const char* params;
    const char* want;  // author/permlink/voter, ...
  };
  // `start` is a lower bound that includes an exact match. From alice/a/c the listing passes over
  // bob, begins at carol and runs on into alice/b until the limit of 2 is reached. A shorter start
  // works too: alice/c lies after alice/b, so zed/z/amy comes next, and an empty one begins at the
  // first vote. zed/z/b lies after the last vote and gives nothing.
  const Case cases[] = {
      {R"({"start":["alice","a",""],"limit":10,"order":"by_comment_voter"})",
       "alice/a/bob,alice/a/carol,alice/b/bob,zed/z/amy"},
      {R"({"start":["alice","a","c"],"limit":2,"order":"by_comment_voter"})",
       "alice/a/carol,alice/b/bob"},
      {R"({"start":["alice","b","bob"],"limit":1,"order":"by_comment_voter"})", "alice/b/bob"},
      {R"({"start":["alice","c"],"limit":5,"order":"by_comment_voter"})", "zed/z/amy"},
      {R"({"start":[],"order":"by_comment_voter"})",
       "alice/a/bob,alice/a/carol,alice/b/bob,zed/z/amy"},
      {R"({"start":["zed","z","b"],"limit":10,"order":"by_comment_voter"})", ""},
      // Votes by voter have no index: nothing is listed.
      {R"({"start":["bob","",""],"limit":10,"order":"by_voter_comment"})", ""},
      // A post named as find_votes names it lists that post's votes.
      {R"({"author":"alice","permlink":"a"})", "alice/a/bob,alice/a/carol"},
      {R"({"start":"x","order":"by_comment_voter"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    json::Document doc = parse(h.Call("database_api.list_votes", c.params));
    const json::Value* votes = doc.root().Find("votes");
    // Stops here if the member is missing, because the loop below reads through the pointer.
    ASSERT_NE(votes, nullptr);
    std::string got;
    for (const json::Value& v : votes->items()) {
      got += (got.empty() ? "" : ",") + v.Find("author")->as_string() + "/" +
             v.Find("permlink")->as_string() + "/" + v.Find("voter")->as_string();
    }
    EXPECT_EQ(got, c.want);
  }
}

// Posts come back in the order they were asked for. References that are malformed or name no
// stored post are left out without an error, so the answer can be shorter than the request.
TEST(FindComments, FoundPostsInReferenceOrder) {
  ContentHarness h;
  h.Post("alice", "p", at(0));
  h.Post("bob", "q", at(1));
  EXPECT_EQ(postRefs(h.Call("database_api.find_comments",
                            R"({"comments":[["bob","q"],["nobody","z"],["x"],)"
                            R"({"author":"alice","permlink":"p"}]})"),
                     "comments"),
            "bob/q,alice/p");
  // A readable reference to a missing post gives an empty list. Params from which no reference can
  // be read, further down, give an error instead.
  EXPECT_EQ(h.Call("database_api.find_comments", R"({"comments":[["nobody","z"]]})"),
            R"({"comments":[]})");
  EXPECT_EQ(postRefs(h.Call("database_api.find_comments", R"(["alice","p"])"), "comments"),
            "alice/p");
  for (const char* params : {R"([["alice","p"]])", "{}", "[]", ""}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("database_api.find_comments", params), "<error -32602 Invalid parameters>");
  }
}

// Each readable reference gets an info, whether or not the post is stored: nobody/z is answered
// with the same values as alice/p, apart from the names.
TEST(PendingPayouts, OneInfoPerReference) {
  ContentHarness h;
  h.Post("alice", "p", at(0));
  EXPECT_EQ(h.Call("database_api.get_comment_pending_payouts",
                   R"({"comments":[["alice","p"],["nobody","z"]]})"),
            R"({"cashout_infos":[{"allow_curation_rewards":true,"author":"alice",)"
            R"("cashout_time":"1969-12-31T23:59:59","max_accepted_payout":"0.000 HBD",)"
            R"("percent_hbd":10000,"permlink":"p","total_vote_weight":0},)"
            R"({"allow_curation_rewards":true,"author":"nobody",)"
            R"("cashout_time":"1969-12-31T23:59:59","max_accepted_payout":"0.000 HBD",)"
            R"("percent_hbd":10000,"permlink":"z","total_vote_weight":0}]})");
  EXPECT_EQ(h.Call("database_api.get_comment_pending_payouts", R"([["alice","p"]])"),
            "<error -32602 Invalid parameters>");
}

// A blog larger than the limit of 500, shared by the tests below. GoogleTest builds a new fixture
// for each test, so the store is filled afresh and one test cannot disturb another.
class BlogTest : public ::testing::Test {
 protected:
  // 510 posts by alice (a0 oldest .. a509 newest), with bob's in between.
  void SetUp() override {
    // alice's posts fall on even seconds and bob's on odd ones, so no two share a time and the
    // newest-first order is certain. bob posts at i = 0, 100, up to 500, which makes 6 posts.
    for (int i = 0; i < 510; ++i) {
      h_.Post("alice", "a" + std::to_string(i), at(2 * i));
      if (i % 100 == 0) h_.Post("bob", "b" + std::to_string(i), at(2 * i + 1));
    }
  }
  ContentHarness h_;
};

TEST_F(BlogTest, LimitsAndOrder) {
  struct Case {
    const char* params;
    size_t want;
  };
  const Case cases[] = {
      {R"(["alice",0,5])", 5},
      {R"(["alice",5])", 5},
      {R"(["alice",0.5])", 500},
      {R"(["alice"])", 20},
      {R"(["alice",-1,500])", 500},
      {R"({"account":"alice","limit":0})", 20},
      {R"({"account":"alice","limit":500})", 500},
      {R"({"account":"alice","limit":3})", 3},
      {R"(["bob",-1,100])", 6},
      {R"(["nobody",10])", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    for (const char* method : {"condenser_api.get_blog", "follow_api.get_blog"}) {
      std::string answer = h_.Call(method, c.params);
      EXPECT_EQ(listSize(answer), c.want) << answer.substr(0, 200);
    }
  }
  EXPECT_EQ(postRefs(h_.Call("condenser_api.get_blog", R"(["alice",3])")),
            "alice/a509,alice/a508,alice/a507");
  EXPECT_EQ(h_.Call("condenser_api.get_blog", R"(["nobody",10])"), "[]");
  for (const char* params :
       {"[]", R"({"limit":5})", "[5]", "", R"({"account":"alice","limit":"x"})"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h_.Call("condenser_api.get_blog", params), "<error -32602 Invalid parameters>");
    EXPECT_EQ(h_.Call("follow_api.get_blog_entries", params), "<error -32602 Invalid parameters>");
  }
}

TEST_F(BlogTest, Entries) {
  // Newest first, numbered from the oldest; an own post's reblog time is the
  // epoch.
  const std::string want = R"([{"blog":"bob","entry_id":5,"author":"bob","permlink":"b500",)"
                           R"("reblogged_on":"1970-01-01T00:00:00"},)"
                           R"({"blog":"bob","entry_id":4,"author":"bob","permlink":"b400",)"
                           R"("reblogged_on":"1970-01-01T00:00:00"}])";
  EXPECT_EQ(h_.Call("condenser_api.get_blog_entries", R"(["bob",0,2])"), want);
  EXPECT_EQ(h_.Call("follow_api.get_blog_entries", R"({"account":"bob","limit":2})"), want);
  EXPECT_EQ(listSize(h_.Call("condenser_api.get_blog_entries", R"(["alice",0.5])")), 500u);
  const std::string blog = h_.Call("condenser_api.get_blog", R"(["bob",0,1])");
  json::Document doc = parse(blog);
  ASSERT_EQ(doc.root().items().size(), 1u);
  std::string keys;
  for (const json::Member& m : doc.root().items()[0].members()) {
    keys += (keys.empty() ? "" : ",") + m.first;
  }
  EXPECT_EQ(keys, "blog,entry_id,comment,reblogged_on");
}

TEST(Discussions, TagsAndLimits) {
  ContentHarness h;
  for (int i = 0; i < 120; ++i) h.Post("alice", "b" + std::to_string(i), at(2 * i), "", "", "blog");
  for (int i = 0; i < 5; ++i) h.Post("bob", "n" + std::to_string(i), at(2 * i + 1), "", "", "news");

  struct Case {
    const char* params;
    size_t want;
    const char* first;     // author/permlink of the first post
    const char* category;  // every post's, or "" for any
  };
  const Case cases[] = {
      {R"([{"tag":"blog","limit":100}])", 100, "alice/b119", "blog"},
      {"[]", 20, "alice/b119", ""},
      {"", 20, "alice/b119", ""},
      {"null", 20, "alice/b119", ""},
      {R"({"tag":"news"})", 5, "bob/n4", "news"},
      {R"({"tag":"news","limit":2})", 2, "bob/n4", "news"},
      {R"([{"tag":"news","limit":0}])", 5, "bob/n4", "news"},
      {R"([{"tag":"news"},{"tag":"blog"}])", 5, "bob/n4", "news"},
      {R"({"tag":"","limit":3})", 3, "alice/b119", ""},
      {R"({"tag":"blog","limit":100})", 100, "alice/b119", "blog"},
      // An object that does not read cleanly gives nothing: every post, limit 20.
      {R"({"tag":"news","limit":"x"})", 20, "alice/b119", ""},
      {R"({"tag":"news","limit":2.5})", 20, "alice/b119", ""},
      {R"({"tag":"nothing"})", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    std::string answer = h.Call("condenser_api.get_discussions_by_trending", c.params);
    json::Document doc = parse(answer);
    ASSERT_TRUE(doc.root().is_array()) << answer;
    EXPECT_EQ(doc.root().items().size(), c.want);
    std::string refs = postRefs(answer);
    EXPECT_EQ(refs.substr(0, refs.find(',')), c.first);
    if (*c.category) {
      for (const json::Value& post : doc.root().items()) {
        EXPECT_EQ(post.Find("category")->as_string(), c.category);
      }
    }
  }
  EXPECT_EQ(h.Call("condenser_api.get_discussions_by_trending", R"({"tag":"nothing"})"), "[]");

  // By blog and feed the tag is an account; the other names select alike.
  const char* names[] = {"condenser_api.get_discussions_by_author_before_date",
                         "condenser_api.get_discussions_by_comments",
                         "condenser_api.get_discussions_by_created",
                         "condenser_api.get_discussions_by_hot",
                         "condenser_api.get_discussions_by_trending",
                         "condenser_api.get_comment_discussions_by_payout",
                         "condenser_api.get_post_discussions_by_payout",
                         "tags_api.get_discussions_by_author_before_date",
                         "tags_api.get_discussions_by_comments",
                         "tags_api.get_discussions_by_created",
                         "tags_api.get_discussions_by_hot",
                         "tags_api.get_discussions_by_trending",
                         "tags_api.get_comment_discussions_by_payout",
                         "tags_api.get_post_discussions_by_payout"};
  const std::string want = h.Call(names[0], R"([{"tag":"news","limit":3}])");
  EXPECT_EQ(postRefs(want), "bob/n4,bob/n3,bob/n2");
  for (const char* name : names)
    EXPECT_EQ(h.Call(name, R"([{"tag":"news","limit":3}])"), want) << name;
}

// Blog and feed give the tag another meaning than the other discussion methods do: it names an
// account, and the category of the posts plays no part.
TEST(Discussions, BlogAndFeedReadTheTagAsAnAccount) {
  ContentHarness h;
  for (int i = 0; i < 3; ++i) h.Post("alice", "a" + std::to_string(i), at(2 * i), "", "", "photo");
  for (int i = 0; i < 3; ++i) h.Post("bob", "b" + std::to_string(i), at(2 * i + 1), "", "", "news");
  h.Post("carol", "c0", at(10), "", "", "news");
  // The newest post of the store, yet absent from bob's blog and from the feeds of carol and
  // alice, because it has a parent.
  h.Post("bob", "reply", at(11), "alice", "a0", "photo");
  // carol follows alice and bob, alice follows bob and mutes carol.
  for (const auto& [follower, following, what] :
       {std::tuple{"carol", "alice", "blog"}, std::tuple{"carol", "bob", "blog"},
        std::tuple{"alice", "bob", "blog"}, std::tuple{"alice", "carol", "ignore"}}) {
    // Each record holds a list of what the follower wants from the account. "blog" brings its
    // posts into the feed, and "ignore" does not, so carol's c0 stays out of alice's feed although
    // it is newer than bob's posts there.
    ASSERT_TRUE(h.st().SaveFollow(state::FollowData{follower, following, {what}}).has_value());
  }
  struct Case {
    const char* method;
    const char* params;
    const char* want;  // author/permlink of the answered posts
  };
  // carol's feed merges two accounts by time: b2 at second 5, a2 at 4 and b1 at 3, where the limit
  // of 3 ends it. bob follows nobody and gets an empty feed. The tag "news" gives an empty blog,
  // as no account of that name has posts, though it is the category of four.
  const Case cases[] = {
      // A blog is the account's own top-level posts, whatever their category.
      {"condenser_api.get_discussions_by_blog", R"([{"tag":"bob","limit":10}])",
       "bob/b2,bob/b1,bob/b0"},
      {"tags_api.get_discussions_by_blog", R"({"tag":"alice","limit":2})", "alice/a2,alice/a1"},
      {"condenser_api.get_discussions_by_blog", R"([{"tag":"news"}])", ""},
      // A feed is the top-level posts of the followed accounts, not the
      // account's own.
      {"condenser_api.get_discussions_by_feed", R"([{"tag":"carol","limit":3}])",
       "bob/b2,alice/a2,bob/b1"},
      {"condenser_api.get_discussions_by_feed", R"([{"tag":"alice","limit":10}])",
       "bob/b2,bob/b1,bob/b0"},
      {"condenser_api.get_discussions_by_feed", R"([{"tag":"bob","limit":10}])", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    EXPECT_EQ(postRefs(h.Call(c.method, c.params)), c.want);
  }
}

TEST(ListComments, FixedPostOnEmptyStoreElseNewest) {
  ContentHarness empty;
  const std::string fixed = empty.Call("database_api.list_comments", R"({"start":[],"limit":10})");
  EXPECT_EQ(postRefs(fixed, "comments"), "hiveio/announcing-the-launch-of-hive-blockchain");
  EXPECT_EQ(empty.Call("database_api.list_comments", ""), fixed);
  // Strict mode makes nothing up: an empty store lists no comment.
  ContentHarness empty_strict(/*strict=*/true);
  EXPECT_EQ(empty_strict.Call("database_api.list_comments", ""), R"({"comments":[]})");
  // database_api's comment: the condenser members up to beneficiaries, without
  // active, with NAI assets.
  json::Document doc = parse(fixed);
  const json::Value& comment = doc.root().Find("comments")->items()[0];
  std::string keys;
  for (const json::Member& m : comment.members()) keys += (keys.empty() ? "" : ",") + m.first;
  EXPECT_EQ(keys,
            "id,author,permlink,category,parent_author,parent_permlink,title,body,json_metadata,"
            "last_update,created,last_payout,depth,children,net_rshares,abs_rshares,vote_rshares,"
            "children_abs_rshares,cashout_time,max_cashout_time,total_vote_weight,reward_weight,"
            "total_payout_value,curator_payout_value,author_rewards,net_votes,root_author,"
            "root_permlink,max_accepted_payout,percent_hbd,allow_replies,allow_votes,"
            "allow_curation_rewards,beneficiaries");
  EXPECT_EQ(json::Write(*comment.Find("max_accepted_payout")).value_or(""),
            R"({"amount":"1000000000","nai":"@@000000013","precision":3})");

  ContentHarness h;
  for (int i = 0; i < 120; ++i) h.Post("alice", "c" + std::to_string(i), at(i));
  struct Case {
    const char* params;
    size_t want;
  };
  const Case cases[] = {
      {R"({"limit":1})", 1},
      {R"({"start":["x",1],"limit":7,"order":"by_permlink"})", 7},
      {"{}", 100},
      {"", 100},
      {R"({"limit":1000})", 120},
      {R"({"limit":-1})", 100},
      // A bad member spoils the read, but the limit read with it still counts.
      {R"({"start":"x","limit":2})", 2},
      {R"([{"limit":3}])", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(listSize(h.Call("database_api.list_comments", c.params), "comments"), c.want);
  }
  EXPECT_EQ(postRefs(h.Call("database_api.list_comments", R"({"limit":1})"), "comments"),
            "alice/c119");
}

TEST(SearchText, LowerCasedSubstringSearch) {
  ContentHarness h;
  state::PostData p = h.Post("alice", "hello-post", at(1));
  p.title = "Hello World";
  p.body = "hello there";
  h.Save(p);
  p = h.Post("bob", "gruss", at(2));
  p.title = "ПРИВЕТ МИР";
  p.body = "Grüße aus KÖLN und ΑΘΉΝΑ";
  h.Save(p);
  p = h.Post("carol", "plain", at(3));
  p.title = "x marks";
  p.body = "nothing";
  h.Save(p);

  struct Case {
    const char* params;
    const char* want;
  };
  const Case cases[] = {
      {R"({"q":"HELLO"})", "alice/hello-post"},
      {R"({"q":"world hello"})", "alice/hello-post"},  // title, blank, body
      {R"({"q":"привет"})", "bob/gruss"},
      {R"({"q":"köln"})", "bob/gruss"},
      {R"({"q":"KÖLN"})", "bob/gruss"},
      {R"({"q":"GRÜẞE"})", "bob/gruss"},
      {R"({"q":"αθήνα"})", "bob/gruss"},
      {R"({"q":"CAROL"})", "carol/plain"},
      {R"({"q":"","query":"x marks"})", "carol/plain"},
      {R"(["X MARKS"])", "carol/plain"},
      {R"({"query":"there carol"})", ""},
      {R"({"q":"nomatch"})", ""},
      {R"({"limit":1})", "carol/plain,bob/gruss,alice/hello-post"},
      {R"({"q":"hello","limit":"x"})", "carol/plain,bob/gruss,alice/hello-post"},
      {"[5]", "carol/plain,bob/gruss,alice/hello-post"},
      {"", "carol/plain,bob/gruss,alice/hello-post"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(postRefs(h.Call("search_api.find_text", c.params)), c.want);
  }
  // A list of community-layer posts, as a Hive node answers it.
  EXPECT_EQ(h.Call("search_api.find_text", R"({"q":"nomatch"})"), "[]");
  EXPECT_THAT(h.Call("search_api.find_text", R"({"q":"HELLO"})"),
              ::testing::HasSubstr(R"("payout_at":"2024-01-08T00:00:01")"));
}

// The answer repeats var1 as recent_claims if it is a string and gives a fixed number otherwise,
// as for the numeric 5. The curve has no effect, even with the wrong type, and payouts stays
// empty.
TEST(SimulateCurvePayouts, RecentClaims) {
  ContentHarness h;
  struct Case {
    const char* params;
    const char* want;
  };
  const Case cases[] = {
      {R"({"curve":"quadratic","var1":"5"})", R"({"payouts":[],"recent_claims":"5"})"},
      {R"({"curve":7,"var1":"9"})", R"({"payouts":[],"recent_claims":"9"})"},
      {"{}", R"({"payouts":[],"recent_claims":"2000000000000"})"},
      {R"({"var1":5})", R"({"payouts":[],"recent_claims":"2000000000000"})"},
      {R"(["5"])", R"({"payouts":[],"recent_claims":"2000000000000"})"},
      {"", R"({"payouts":[],"recent_claims":"2000000000000"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(h.Call("rewards_api.simulate_curve_payouts", c.params), c.want);
  }
}

TEST(ContentStoreFailure, ListingsLeaveAnUnreadablePostOut) {
  ContentHarness h;
  h.Post("alice", "p", at(0));
  struct Case {
    const char* method;
    const char* params;
  };
  const Case cases[] = {
      {"condenser_api.get_content_replies", R"(["alice","p"])"},
      {"condenser_api.get_blog", R"(["alice"])"},
      {"condenser_api.get_blog_entries", R"(["alice"])"},
      {"condenser_api.get_discussions_by_created", "[]"},
      {"database_api.list_comments", "{}"},
      {"search_api.find_text", R"({"q":"x"})"},
  };
  std::vector<std::string> before;
  for (const Case& c : cases) before.push_back(h.Call(c.method, c.params));
  ASSERT_TRUE(h.st().PutRaw(state::keys::Post("zed", "bad"), "{not json").has_value());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].method);
    EXPECT_EQ(h.Call(cases[i].method, cases[i].params), before[i]);
  }
  // A single unreadable post only counts as missing.
  EXPECT_NE(h.Call("condenser_api.get_content", R"(["zed","bad"])").find("Mock Post Title"),
            std::string::npos);
  EXPECT_EQ(postRefs(h.Call("database_api.find_comments",
                            R"({"comments":[["zed","bad"],["alice","p"]]})"),
                     "comments"),
            "alice/p");

  ASSERT_TRUE(h.st().Close());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(h.Call(c.method, c.params), "<error -32603 database is closed>");
  }
}

}  // namespace
}  // namespace quillfin::rpc
