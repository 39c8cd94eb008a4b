#include "rpc/bridge.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "base/timetext.h"
#include "json/parse.h"
#include "json/write.h"
#include "rpc/post_views.h"
#include "unit/content_harness.h"

namespace quillfin::rpc {
namespace {

using testing::ContentHarness;

// The compact JSON text found by following `path` through nested objects,
// or "<missing ...>".
std::string at(const json::Value& v, std::initializer_list<const char*> path) {
  // The pointer moves through nodes owned by `v`, so nothing is copied on the way down. An empty
  // path writes out the whole value.
  const json::Value* cur = &v;
  for (const char* key : path) {
    // A value that is not an object ends the walk just as an absent key does, and the marker names
    // the key where it stopped.
    cur = cur->is_object() ? cur->Find(key) : nullptr;
    if (!cur) return std::string("<missing ") + key + ">";
  }
  Result<std::string> text = json::Write(*cur);
  return text ? *text : "<unwritable>";
}

// A member of a JSON answer text, written back as compact JSON.
std::string member(const std::string& answer, const char* key) {
  // The harness reports failures as text such as "<no result>", which is not JSON. Keeping that
  // text inside the marker lets a failed comparison show the real answer.
  Result<json::Value> v = json::ParseValue(answer);
  return v ? at(*v, {key}) : "<unparsable: " + answer + ">";
}

// Decodes the JSON text that at() and member() return, removing the quotes and escapes. Their
// "<missing ...>" markers do not parse as JSON, so they pass through here as "<not a text: ...>"
// and cannot be taken for a real value.
std::string unquoted(const std::string& json_text) {
  Result<json::Value> v = json::ParseValue(json_text);
  return v && v->is_string() ? v->as_string() : "<not a text: " + json_text + ">";
}

// The "author/permlink" names of a list of bridge posts (or the member
// names of a discussion), in answer order.
std::vector<std::string> postNames(const std::string& answer) {
  std::vector<std::string> names;
  Result<json::Value> v = json::ParseValue(answer);
  if (!v) return {"<unparsable: " + answer + ">"};
  // A discussion is an object keyed by "author/permlink", so its member names already have the
  // form that the list branch below has to build from two members.
  if (v->is_object()) {
    for (const json::Member& m : v->members()) names.push_back(m.first);
    return names;
  }
  for (const json::Value& post : v->items()) {
    names.push_back(unquoted(at(post, {"author"})) + "/" + unquoted(at(post, {"permlink"})));
  }
  return names;
}

// Builds the same "author/permlink" form that postNames returns, so expected lists can be compared
// with it directly.
std::string post(const std::string& author, const std::string& permlink) {
  return author + "/" + permlink;
}

// The bridge view of `p` once stored (with the votes kept inside it).
json::Value bridgeView(const state::PostData& p) {
  ContentHarness h;
  h.Save(p);
  PostViews views(h.st());
  Result<PostFacts> facts = views.Facts(p);
  EXPECT_TRUE(facts.has_value());
  return facts ? BridgePost(*facts) : json::Value();
}

// True when `text` is a time text within a minute of now.
bool isNowText(const std::string& text) {
  // regex_match must cover the whole text, so a trailing zone letter or fraction of a second is
  // refused before the time is parsed.
  if (!std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) return false;
  Result<int64_t> t = ParseTimeText(text);
  // The margin runs both ways because the answer was made slightly before this check reads the
  // clock.
  return t && *t >= NowUnix() - 60 && *t <= NowUnix() + 60;
}

TEST(BridgeStablePostID, KnownPairs) {
  struct Case {
    const char* author;
    const char* permlink;
    // Unsigned 32-bit, because the last row's 3837989285 would come out as -456978011 in a signed
    // 32-bit integer.
    uint32_t want;
  };
  const Case cases[] = {
      {"alice", "hello-world", 850618206u},
      {"alice", "profile", 140116803u},
      {"hive-123456", "community", 1475125117u},
      {"bob", "r", 3837989285u},  // above 2^31: must stay unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.author) + "/" + c.permlink);
    EXPECT_EQ(stablePostID(c.author, c.permlink), c.want);
  }
  // Both pairs join to the same letters, "alicep", so an id computed from the bare concatenation
  // would make them collide.
  EXPECT_NE(stablePostID("alice", "p"), stablePostID("alicep", ""));
}

TEST(BridgePost, TopLevelPostWholeObject) {
  state::PostData p;
  p.author = "alice";
  p.permlink = "p";
  p.category = "c";
  p.title = "T <b>";
  p.body = "B & more";
  p.json_metadata = R"({"tags":["x","y"],"app":"quill/1","n":2.50})";
  p.created = "2024-01-02T03:04:05";
  p.active_votes = std::vector<std::string>{"bob", "carol"};
  Result<std::string> text = json::Write(bridgeView(p));
  ASSERT_TRUE(text.has_value());
  // Members in the order a Hive node writes them; votes kept inside the post
  // have no strength, so they move nothing (total_votes counts none).
  EXPECT_EQ(
      *text,
      R"({"post_id":476002469,"author":"alice","permlink":"p","category":"c",)"
      R"("title":"T \u003cb\u003e","body":"B \u0026 more",)"
      R"("json_metadata":{"app":"quill/1","n":2.5,"tags":["x","y"]},)"
      R"("created":"2024-01-02T03:04:05","updated":"2024-01-02T03:04:05","depth":0,"children":0,)"
      R"("net_rshares":0,"is_paidout":false,"payout_at":"2024-01-09T03:04:05","payout":0,)"
      R"("pending_payout_value":"0.000 HBD","author_payout_value":"0.000 HBD",)"
      R"("curator_payout_value":"0.000 HBD","promoted":"0.000 HBD","replies":[],)"
      R"("active_votes":[{"rshares":0,"voter":"bob"},{"rshares":0,"voter":"carol"}],)"
      R"("author_reputation":25,"stats":{"hide":false,"gray":false,"total_votes":0,"flag_weight":0},)"
      R"("url":"/c/@alice/p","beneficiaries":[],"max_accepted_payout":"1000000.000 HBD",)"
      R"("percent_hbd":10000,"reblogs":0,"blacklists":[]})");
}

TEST(BridgePost, UrlDepthAndCategory) {
  struct Case {
    const char* name;
    const char* author;
    const char* permlink;
    const char* parent_author;
    const char* parent_permlink;
    const char* category;
    const char* want_url;
    const char* want_category;
    int want_depth;
  };
  const Case cases[] = {
      {"top-level", "alice", "p", "", "c", "c", "/c/@alice/p", "c", 0},
      {"reply", "bob", "r", "alice", "p", "c", "/c/@alice/p#@bob/r", "c", 1},
      {"reply without category", "bob", "r", "alice", "p", "", "/p/@alice/p#@bob/r", "p", 1},
      {"nothing to derive from", "alice", "q", "", "", "", "/blog/@alice/q", "blog", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state::PostData p;
    p.author = c.author;
    p.permlink = c.permlink;
    p.parent_author = c.parent_author;
    p.parent_permlink = c.parent_permlink;
    p.category = c.category;
    json::Value v = bridgeView(p);
    EXPECT_EQ(at(v, {"url"}), '"' + std::string(c.want_url) + '"');
    EXPECT_EQ(at(v, {"category"}), '"' + std::string(c.want_category) + '"');
    EXPECT_EQ(at(v, {"depth"}), std::to_string(c.want_depth));
    EXPECT_EQ(at(v, {"post_id"}), std::to_string(stablePostID(c.author, c.permlink)));
    // Replies also name their parent.
    EXPECT_EQ(v.members().size(), c.want_depth > 0 ? 31u : 29u);
  }
}

TEST(BridgePost, ParsedMetadataAndVotes) {
  struct Case {
    const char* metadata;
    const char* want;
  };
  const Case cases[] = {
      {"", "{}"},
      {"{}", "{}"},
      {R"({"tags":["a"],"app":"x"})", R"({"app":"x","tags":["a"]})"},
      {R"({"b":{"z":1,"a":100000000000000000000000}})", R"({"b":{"a":1e+23,"z":1}})"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {"null", "null"},
      {" null ", "null"},
      {"[1,2]", "{}"},
      {R"("text")", "{}"},
      {"42", "{}"},
      {"true", "{}"},
      {"not json", "{}"},
      {R"({"a":1} x)", "{}"},
      {"{\"a\":", "{}"},
      // Whole numbers are doubles too: 2^53+1 is not kept as written.
      {R"({"p":9007199254740993,"n":1.0,"o":1e-7,"s":"a<b","t":[{"z":1,"a":2}]})",
       R"({"n":1,"o":1e-7,"p":9007199254740992,"s":"a\u003cb","t":[{"a":2,"z":1}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metadata);
    state::PostData p;
    p.author = "alice";
    p.permlink = "p";
    p.json_metadata = c.metadata;
    EXPECT_EQ(at(bridgeView(p), {"json_metadata"}), c.want);
  }

  state::PostData never_voted;
  never_voted.author = "alice";
  never_voted.permlink = "p";
  json::Value v = bridgeView(never_voted);  // active_votes null as stored
  EXPECT_EQ(at(v, {"active_votes"}), "[]");
  EXPECT_EQ(at(v, {"stats"}), R"({"hide":false,"gray":false,"total_votes":0,"flag_weight":0})");
}

TEST(BridgeLimitAndTag, Forms) {
  struct Case {
    const char* params;  // "" = no params
    int64_t want_limit;
    const char* want_tag;
  };
  const Case cases[] = {
      {"", 20, ""},
      {"null", 20, ""},
      {"[]", 20, ""},
      {"{}", 20, ""},
      {R"({"tag":"c","limit":5})", 5, "c"},
      {R"({"tag":"c","limit":0})", 20, "c"},
      {R"({"tag":"c","limit":-3})", 20, "c"},
      {R"({"tag":"c","limit":1000})", 1000, "c"},  // kept for the method to refuse
      {R"({"tag":"c","limit":"x"})", 20, ""},      // does not read cleanly: nothing used
      {R"([{"limit":3}])", 3, ""},
      {R"([{"tag":"d","limit":101}])", 101, "d"},
      {R"([{"tag":"d"},{"tag":"e","limit":7}])", 20, "d"},
      {R"(["c",3])", 20, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    json::Value absent;
    Result<json::Document> doc;
    if (*c.params) doc = json::Parse(c.params);
    LimitAndTag got = bridgeLimitAndTag(*c.params ? doc->root() : absent);
    EXPECT_EQ(got.limit, c.want_limit);
    EXPECT_EQ(got.tag, c.want_tag);
  }
}

TEST(BridgeGetPost, ParameterFormsNameTheSamePost) {
  ContentHarness h;
  h.Post("alice", "p", "2024-01-02T03:04:05", "", "", "c");
  const std::string want = h.Call("bridge.get_post", R"(["alice","p"])");
  EXPECT_EQ(member(want, "url"), R"("/c/@alice/p")");
  for (const char* params :
       {R"({"author":"alice","permlink":"p"})", R"({"account":"alice","permlink":"p"})",
        R"([{"author":"alice","permlink":"p"}])", R"(["alice","p","extra"])"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("bridge.get_post", params), want);
    EXPECT_EQ(h.Call("bridge.normalize_post", params), want);
  }
  // A condenser post given whole names the stored one.
  EXPECT_EQ(h.Call("bridge.normalize_post",
                   R"({"post":{"author":"alice","permlink":"p","body":"old","active_votes":[]}})"),
            want);
  EXPECT_EQ(h.Call("bridge.get_post_header", R"(["alice","p"])"),
            R"({"author":"alice","category":"c","depth":0,"permlink":"p"})");

  for (const char* bad : {"", "[]", "{}", R"(["alice"])", R"({"author":"alice"})", R"(["alice",1])",
                          R"("alice/p")"}) {
    SCOPED_TRACE(bad);
    for (const char* method : {"bridge.get_post", "bridge.normalize_post", "bridge.get_post_header",
                               "bridge.get_discussion"}) {
      EXPECT_EQ(h.Call(method, bad), "<error -32602 Invalid parameters>") << method;
    }
  }
}

// Without the strict flag, an unknown post is answered with invented content under the requested
// names instead of an error. Its category is "blog", and the url is built from that.
TEST(BridgeGetPost, MissingPostPermissiveMakesOneUp) {
  ContentHarness h;
  const std::string got = h.Call("bridge.get_post", R"(["carol","nope"])");
  EXPECT_EQ(member(got, "author"), R"("carol")");
  EXPECT_EQ(member(got, "permlink"), R"("nope")");
  EXPECT_EQ(member(got, "body"), R"("Local Quillfin bridge post for script testing.")");
  EXPECT_EQ(member(got, "title"), R"("Mock Post Title")");
  EXPECT_EQ(member(got, "category"), R"("blog")");
  EXPECT_EQ(member(got, "url"), R"("/blog/@carol/nope")");
  EXPECT_EQ(member(got, "json_metadata"), "{}");
  EXPECT_EQ(member(got, "active_votes"), "[]");
  // The invented post is stamped with the current time, so only its form and closeness to now can
  // be checked.
  EXPECT_TRUE(isNowText(unquoted(member(got, "created")))) << got;
  EXPECT_EQ(member(got, "updated"), member(got, "created"));
  EXPECT_EQ(h.Call("bridge.get_post_header", R"(["carol","nope"])"),
            R"({"author":"carol","category":"blog","depth":0,"permlink":"nope"})");
  // Nothing is stored by the made-up answer.
  EXPECT_FALSE(h.st().GetContent("carol", "nope").has_value());
}

// Strict mode makes nothing up: a missing post is refused, as the
// community layer refuses it, by every method that shows it.
TEST(BridgeGetPost, MissingPostStrictIsRefused) {
  ContentHarness h(/*strict=*/true);
  const std::string refusal = "<error -32000 Post @carol/nope does not exist>";
  EXPECT_EQ(h.Call("bridge.get_post", R"(["carol","nope"])"), refusal);
  EXPECT_EQ(h.Call("bridge.normalize_post", R"({"author":"carol","permlink":"nope"})"), refusal);
  EXPECT_EQ(h.Call("bridge.get_post_header", R"(["carol","nope"])"), refusal);
  EXPECT_EQ(h.Call("bridge.get_discussion", R"(["carol","nope"])"), refusal);

  // A stored post is answered as in permissive mode.
  h.Post("alice", "p", "2024-01-02T03:04:05");
  EXPECT_EQ(member(h.Call("bridge.get_post", R"(["alice","p"])"), "url"), R"("/blog/@alice/p")");
}

TEST(BridgeDiscussion, TheWholeThreadInCreationOrder) {
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "permissive");
    ContentHarness h(strict);
    h.Post("alice", "p", "2024-01-01T00:00:00", "", "", "c");
    h.Post("bob", "r1", "2024-01-01T00:00:01", "alice", "p", "c");
    h.Post("carol", "r2", "2024-01-01T00:00:02", "alice", "p", "c");
    h.Post("alice", "rr", "2024-01-01T00:00:03", "bob", "r1", "c");  // reply to a reply
    h.Post("bob", "other", "2024-01-01T00:00:04", "alice", "q", "c");

    const std::string got = h.Call("bridge.get_discussion", R"({"author":"alice","permlink":"p"})");
    EXPECT_EQ(postNames(got), (std::vector<std::string>{post("alice", "p"), post("bob", "r1"),
                                                        post("carol", "r2"), post("alice", "rr")}));
    Result<json::Value> v = json::ParseValue(got);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(at(*v, {"bob/r1", "url"}), R"("/c/@alice/p#@bob/r1")");
    EXPECT_EQ(at(*v, {"bob/r1", "depth"}), "1");
    // Below a reply: the root's url and title, every descendant counted,
    // direct replies listed oldest first.
    EXPECT_EQ(at(*v, {"alice/rr", "url"}), R"("/c/@alice/p#@alice/rr")");
    EXPECT_EQ(at(*v, {"alice/rr", "depth"}), "2");
    EXPECT_EQ(at(*v, {"alice/rr", "title"}), R"("RE: Title of p")");
    EXPECT_EQ(at(*v, {"alice/p", "children"}), "3");
    EXPECT_EQ(at(*v, {"bob/r1", "children"}), "1");
    EXPECT_EQ(at(*v, {"alice/p", "replies"}), R"(["bob/r1","carol/r2"])");
    EXPECT_EQ(at(*v, {"bob/r1", "replies"}), R"(["alice/rr"])");
    EXPECT_EQ(at(*v, {"alice/p", "body"}), R"("Body of p")");

    // A missing root is made up in permissive mode, its replies following;
    // strict mode makes nothing up and refuses it.
    const std::string missing = h.Call("bridge.get_discussion", R"(["alice","q"])");
    if (strict) {
      EXPECT_EQ(missing, "<error -32000 Post @alice/q does not exist>");
      continue;
    }
    EXPECT_EQ(postNames(missing),
              (std::vector<std::string>{post("alice", "q"), post("bob", "other")}));
    Result<json::Value> m = json::ParseValue(missing);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(at(*m, {"alice/q", "body"}), R"("Local Quillfin bridge discussion root.")");
    EXPECT_EQ(at(*m, {"alice/q", "title"}), R"("Mock Post Title")");
    EXPECT_TRUE(isNowText(unquoted(at(*m, {"alice/q", "created"}))));

    EXPECT_EQ(postNames(h.Call("bridge.get_discussion", R"(["dave","none"])")),
              (std::vector<std::string>{post("dave", "none")}));
  }
}

TEST(BridgeLists, EveryListShowsTheVotesGetPostShows) {
  ContentHarness h;
  state::PostData p = h.Post("alice", "v", "2024-01-01T00:00:01");
  p.active_votes = std::vector<std::string>{"carol"};  // a vote kept inside the post
  h.Save(p);
  h.Post("bob", "r", "2024-01-01T00:00:02", "alice", "v");
  for (const auto& [author, permlink, voter, rshares] :
       {std::tuple{"alice", "v", "dave", 300}, std::tuple{"alice", "v", "erin", -150},
        std::tuple{"bob", "r", "alice", 30000}}) {
    state::VoteData vote;
    vote.author = author;
    vote.permlink = permlink;
    vote.voter = voter;
    vote.rshares = rshares;
    vote.percent = rshares / 3;
    vote.time = "2024-06-01T00:00:00";
    ASSERT_TRUE(h.st().SaveVote(vote).has_value());
  }
  auto votes = [](const json::Value& post) {
    return at(post, {"active_votes"}) + "|" + at(post, {"stats", "total_votes"});
  };
  std::map<std::string, std::string> want;
  for (const char* params : {R"(["alice","v"])", R"(["bob","r"])"}) {
    Result<json::Value> shown = json::ParseValue(h.Call("bridge.get_post", params));
    ASSERT_TRUE(shown.has_value());
    want[unquoted(at(*shown, {"author"})) + "/" + unquoted(at(*shown, {"permlink"}))] =
        votes(*shown);
  }
  // total_votes counts the votes that moved rshares.
  EXPECT_EQ(want["alice/v"], R"([{"rshares":300,"voter":"dave"},{"rshares":-150,"voter":"erin"},)"
                             R"({"rshares":0,"voter":"carol"}]|2)");
  EXPECT_EQ(want["bob/r"], R"([{"rshares":30000,"voter":"alice"}]|1)");

  struct Case {
    const char* method;
    const char* params;
  };
  const Case cases[] = {
      {"bridge.get_ranked_posts", R"({"sort":"created"})"},
      {"bridge.get_ranked_posts", R"({"sort":"created","tag":"blog"})"},
      {"bridge.get_account_posts", R"({"account":"alice","sort":"posts"})"},
      {"bridge.get_account_posts", R"({"account":"bob","sort":"comments"})"},
      {"bridge.get_account_posts", R"({"account":"alice","sort":"replies"})"},
      {"bridge.get_discussion", R"({"author":"alice","permlink":"v"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    Result<json::Value> answer = json::ParseValue(h.Call(c.method, c.params));
    ASSERT_TRUE(answer.has_value());
    std::vector<const json::Value*> posts;
    if (answer->is_object()) {
      for (const json::Member& m : answer->members()) posts.push_back(&m.second);
    } else {
      for (const json::Value& post : answer->items()) posts.push_back(&post);
    }
    ASSERT_FALSE(posts.empty());
    for (const json::Value* post : posts) {
      const std::string ref =
          unquoted(at(*post, {"author"})) + "/" + unquoted(at(*post, {"permlink"}));
      SCOPED_TRACE(ref);
      EXPECT_EQ(votes(*post), want[ref]);
    }
  }
}

TEST(BridgeAccountPosts, SortLimitAndForms) {
  ContentHarness h;
  h.Post("alice", "p1", "2024-01-01T00:00:01");
  h.Post("bob", "b1", "2024-01-01T00:00:02");
  h.Post("alice", "r1", "2024-01-01T00:00:03", "bob", "b1");
  h.Post("alice", "p2", "2024-01-01T00:00:04");
  h.Post("alice", "r2", "2024-01-01T00:00:05", "bob", "b1");
  h.Post("alicex", "p3", "2024-01-01T00:00:06");

  struct Case {
    const char* params;
    std::vector<std::string> want;
  };
  const std::vector<std::string> all = {post("alice", "r2"), post("alice", "p2"),
                                        post("alice", "r1"), post("alice", "p1")};
  const Case cases[] = {
      {R"({"account":"alice","sort":"comments"})", {post("alice", "r2"), post("alice", "r1")}},
      {R"({"account":"alice","sort":"posts"})", {post("alice", "p2"), post("alice", "p1")}},
      {R"({"account":"alice","sort":"blog","limit":1})", {post("alice", "p2")}},
      // Replies others wrote to the account's posts.
      {R"({"account":"bob","sort":"replies"})", {post("alice", "r2"), post("alice", "r1")}},
      {R"({"account":"alice","sort":"replies"})", {}},
      {R"({"account":"alice","sort":"payout"})", all},
      {R"({"account":"alice"})", all},
      // A page starts after its start post.
      {R"({"account":"alice","sort":"payout","start_author":"alice","start_permlink":"p2"})",
       {post("alice", "r1"), post("alice", "p1")}},
      {R"([{"account":"alice","sort":"comments","limit":1}])", {post("alice", "r2")}},
      // A limit of the wrong kind stays at its default; the account is kept.
      {R"({"account":"alice","sort":"comments","limit":"x"})",
       {post("alice", "r2"), post("alice", "r1")}},
      {R"({"account":"carol"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(postNames(h.Call("bridge.get_account_posts", c.params)), c.want);
  }
  EXPECT_EQ(h.Call("bridge.get_account_posts", R"({"account":"carol"})"), "[]");

  for (const char* bad :
       {"", "{}", "[]", R"({"sort":"posts"})", R"(["alice"])", R"([{"sort":"replies"}])"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(h.Call("bridge.get_account_posts", bad), "<error -32602 Invalid parameters>");
  }
}

// The "reblogged_by" of each listed post, as "author/permlink<-names".
std::vector<std::string> rebloggers(const std::string& answer) {
  std::vector<std::string> out;
  Result<json::Value> v = json::ParseValue(answer);
  if (!v || !v->is_array()) return {"<not a list: " + answer + ">"};
  for (const json::Value& p : v->items()) {
    std::string by = p.Find("reblogged_by") ? at(p, {"reblogged_by"}) : "";
    out.push_back(unquoted(at(p, {"author"})) + "/" + unquoted(at(p, {"permlink"})) + "<-" + by);
  }
  return out;
}

TEST(BridgeAccountPosts, BlogAndFeedHoldReblogs) {
  ContentHarness h;
  h.Post("alice", "a1", "2024-01-01T00:00:01");
  h.Post("bob", "b1", "2024-01-01T00:00:02");
  h.Post("carol", "c1", "2024-01-01T00:00:03");
  h.Post("alice", "ra", "2024-01-01T00:00:04", "bob", "b1");  // a reply: on no blog
  h.Post("bob", "b2", "2024-01-01T00:00:05");
  for (const state::ReblogData& r :
       {state::ReblogData{"alice", "carol", "c1", "2024-01-01T00:00:06"},
        state::ReblogData{"bob", "carol", "c1", "2024-01-01T00:00:07"},
        state::ReblogData{"bob", "alice", "a1", "2024-01-01T00:00:08"}}) {
    ASSERT_TRUE(h.st().SaveReblog(r).has_value());
  }
  for (const char* followed : {"alice", "bob"}) {
    ASSERT_TRUE(h.st().SaveFollow(state::FollowData{"dave", followed, {"blog"}}).has_value());
  }
  // The feed holds a month of entries before the head: the head is a month
  // after the first of them, to the second.
  Result<state::DynamicProperties> head = h.st().GetDynamicProperties();
  ASSERT_TRUE(head.has_value());
  head->time = "2024-01-31T00:00:01";
  ASSERT_TRUE(h.st().SaveDynamicProperties(*head).has_value());
  // A blog: own root posts and reblogs, by the time each entered it.
  EXPECT_EQ(rebloggers(h.Call("bridge.get_account_posts", R"({"account":"bob","sort":"blog"})")),
            (std::vector<std::string>{R"(alice/a1<-["bob"])", R"(carol/c1<-["bob"])", "bob/b2<-",
                                      "bob/b1<-"}));
  // A feed: the followed blogs, each post once at its first entry, with the
  // followed accounts that reblogged it.
  EXPECT_EQ(rebloggers(h.Call("bridge.get_account_posts", R"({"account":"dave","sort":"feed"})")),
            (std::vector<std::string>{R"(carol/c1<-["alice","bob"])", "bob/b2<-", "bob/b1<-",
                                      R"(alice/a1<-["bob"])"}));
  // Pages of one never repeat a post.
  EXPECT_EQ(rebloggers(h.Call("bridge.get_account_posts",
                              R"({"account":"dave","sort":"feed","limit":2,)"
                              R"("start_author":"bob","start_permlink":"b2"})")),
            (std::vector<std::string>{"bob/b1<-", R"(alice/a1<-["bob"])"}));
  // A second later alice's own entry of a1 has left the window; bob's reblog
  // of it has not, and now places it.
  head->time = "2024-01-31T00:00:02";
  ASSERT_TRUE(h.st().SaveDynamicProperties(*head).has_value());
  EXPECT_EQ(postNames(h.Call("bridge.get_account_posts", R"({"account":"dave","sort":"feed"})")),
            (std::vector<std::string>{"alice/a1", "carol/c1", "bob/b2", "bob/b1"}));
  // condenser's blog and feed lists hold the same posts.
  EXPECT_EQ(postNames(h.Call("condenser_api.get_discussions_by_blog", R"({"tag":"bob"})")),
            (std::vector<std::string>{"alice/a1", "carol/c1", "bob/b2", "bob/b1"}));
  const std::string feed = h.Call("condenser_api.get_discussions_by_feed", R"({"tag":"dave"})");
  EXPECT_EQ(postNames(feed),
            (std::vector<std::string>{"carol/c1", "bob/b2", "bob/b1", "alice/a1"}));
  Result<json::Value> f = json::ParseValue(feed);
  ASSERT_TRUE(f && f->is_array());
  EXPECT_EQ(at(f->items()[0], {"reblogged_by"}), R"(["alice","bob"])");
  EXPECT_EQ(h.Call("bridge.get_account_posts", R"({"account":"dave","sort":"nope"})"),
            "<error -32602 Unsupported sort, valid sorts: blog, feed, posts, comments, replies, "
            "payout>");
}

TEST(BridgeAccountPosts, LimitsCapAtHundred) {
  ContentHarness h;
  for (int i = 0; i < 105; ++i) {
    h.Post("alice", "p" + std::to_string(i), FormatTimeText(1700000000 + i));
  }
  std::vector<std::string> names = postNames(
      h.Call("bridge.get_account_posts", R"({"account":"alice","sort":"posts","limit":100})"));
  ASSERT_EQ(names.size(), 100u);
  EXPECT_EQ(names.front(), post("alice", "p104"));
  EXPECT_EQ(names.back(), post("alice", "p5"));
  // No limit, or one below 1: a page of 20.
  for (const char* params :
       {R"({"account":"alice","limit":0})", R"({"account":"alice","limit":-1})"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(postNames(h.Call("bridge.get_account_posts", params)).size(), 20u);
  }
  EXPECT_EQ(postNames(h.Call("bridge.get_ranked_posts", R"({"limit":100})")).size(), 100u);
  EXPECT_EQ(postNames(h.Call("bridge.get_ranked_posts", "")).size(), 20u);
}

TEST(BridgeRankedPosts, RootPostsByTagSortAndPage) {
  ContentHarness h;
  h.Post("alice", "c1", "2024-01-01T00:00:01", "", "", "c");
  h.Post("bob", "d1", "2024-01-01T00:00:02", "", "", "d");
  h.Post("bob", "rc", "2024-01-01T00:00:03", "alice", "c1", "c");
  h.Post("carol", "c2", "2024-01-01T00:00:04", "", "", "c");
  h.Post("carol", "rd", "2024-01-01T00:00:05", "bob", "d1", "d");
  state::VoteData vote;  // strong enough to outrank a newer post
  vote.author = "alice";
  vote.permlink = "c1";
  vote.voter = "bob";
  vote.rshares = 10000000000000;
  vote.percent = 10000;
  ASSERT_TRUE(h.st().SaveVote(vote).has_value());

  struct Case {
    const char* params;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {R"({"sort":"created","tag":"c"})", {post("carol", "c2"), post("alice", "c1")}},
      {R"({"sort":"trending","tag":"c"})", {post("alice", "c1"), post("carol", "c2")}},
      {R"({"sort":"hot"})", {post("alice", "c1"), post("carol", "c2"), post("bob", "d1")}},
      {R"({"sort":"created","tag":"c","observer":"alice","limit":1})", {post("carol", "c2")}},
      {R"([{"sort":"created","limit":2}])", {post("carol", "c2"), post("bob", "d1")}},
      {R"({"sort":"created","start_author":"carol","start_permlink":"c2","limit":1})",
       {post("bob", "d1")}},
      {R"({"sort":"created","start_author":"alice","start_permlink":"c1"})", {}},
      // Comments alone, for the comment payout list.
      {R"({"sort":"payout_comments"})", {post("carol", "rd"), post("bob", "rc")}},
      {R"({"sort":"created","tag":"none"})", {}},
      {"", {post("carol", "c2"), post("bob", "d1"), post("alice", "c1")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(postNames(h.Call("bridge.get_ranked_posts", c.params)), c.want);
  }
  EXPECT_EQ(h.Call("bridge.get_ranked_posts", R"({"tag":"none"})"), "[]");
  EXPECT_EQ(h.Call("bridge.get_ranked_posts", R"({"limit":"x"})").front(), '[');
  EXPECT_EQ(h.Call("bridge.get_ranked_posts", R"({"sort":"promoted"})"),
            "<error -32602 Unsupported sort, valid sorts: trending, hot, created, payout, "
            "payout_comments, muted>");
  EXPECT_EQ(h.Call("bridge.get_ranked_posts",
                   R"({"sort":"created","start_author":"alice","start_permlink":"gone"})"),
            "<error -32602 Post alice/gone does not exist>");
}

TEST(BridgeProfile, ParameterFormsAndStoredFigures) {
  ContentHarness h;
  h.Post("alice", "p1", "2024-01-01T00:00:01");
  h.Post("alice", "r1", "2024-01-01T00:00:02", "bob", "b");
  h.Post("bob", "b", "2024-01-01T00:00:00");
  Result<state::AccountData> alice = h.st().GetAccount("alice");
  ASSERT_TRUE(alice.has_value());

  // The observer's context only when one is named.
  auto want = [&](const std::string& context) {
    return R"({"active":")" + alice->created + R"(","blacklists":[],)" + context +
           R"("created":")" + alice->created +
           R"(","id":140116803,"metadata":{"profile":{"about":"","blacklist_description":"",)"
           R"("cover_image":"","location":"","muted_list_description":"","name":"",)"
           R"("profile_image":"","website":""}},"name":"alice","post_count":2,"reputation":25,)"
           R"("stats":{"followers":0,"following":0,"rank":0}})";
  };
  for (const char* params :
       {R"({"account":"alice"})", R"([{"account":"alice"}])", R"(["alice"])"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("bridge.get_profile", params), want(""));
  }
  EXPECT_EQ(h.Call("bridge.get_profile", R"({"account":"alice","observer":"bob"})"),
            want(R"("context":{"followed":false,"muted":false},)"));
  // Follows, mutes and the stored profile show.
  ASSERT_TRUE(h.st().SaveFollow(state::FollowData{"bob", "alice", {"blog"}}).has_value());
  ASSERT_TRUE(h.st().SaveFollow(state::FollowData{"carol", "alice", {"ignore"}}).has_value());
  ASSERT_TRUE(h.st().SaveFollow(state::FollowData{"alice", "dave", {"blog"}}).has_value());
  alice->posting_json_metadata = R"({"profile":{"name":"Alice L.","website":"https://a.example"}})";
  ASSERT_TRUE(h.st().SaveAccount(*alice).has_value());
  const std::string followed =
      h.Call("bridge.get_profile", R"({"account":"alice","observer":"bob"})");
  EXPECT_EQ(member(followed, "context"), R"({"followed":true,"muted":false})");
  EXPECT_EQ(member(followed, "stats"), R"({"followers":1,"following":1,"rank":0})");
  EXPECT_EQ(at(*json::ParseValue(followed), {"metadata", "profile", "name"}), R"("Alice L.")");
  EXPECT_EQ(at(*json::ParseValue(followed), {"metadata", "profile", "website"}),
            R"("https://a.example")");
  EXPECT_EQ(
      member(h.Call("bridge.get_profile", R"({"account":"alice","observer":"carol"})"), "context"),
      R"({"followed":false,"muted":true})");

  const std::string unknown = h.Call("bridge.get_profile", R"({"account":"nobody"})");
  EXPECT_TRUE(isNowText(unquoted(member(unknown, "created")))) << unknown;
  EXPECT_EQ(member(unknown, "active"), member(unknown, "created"));
  EXPECT_EQ(member(unknown, "post_count"), "0");
  EXPECT_EQ(member(unknown, "id"), std::to_string(stablePostID("nobody", "profile")));

  for (const char* bad : {"", "{}", "[]", "[{}]", R"({"account":""})", "[1]"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(h.Call("bridge.get_profile", bad), "<error -32602 Invalid parameters>");
  }
}

TEST(BridgeProfile, PostCountCountsEveryPost) {
  ContentHarness h;
  for (int i = 0; i < 600; ++i) {
    h.Post("alice", "p" + std::to_string(i), FormatTimeText(1700000000 + i));
  }
  EXPECT_EQ(member(h.Call("bridge.get_profile", R"(["alice"])"), "post_count"), "600");
}

// Profiles come back in the order requested, and a name given twice is answered twice. Names
// arrive as an "accounts" member or as a list nested inside the parameter array.
TEST(BridgeProfiles, OrderAndForms) {
  ContentHarness h;
  auto names = [&](const char* params) {
    std::vector<std::string> out;
    Result<json::Value> v = json::ParseValue(h.Call("bridge.get_profiles", params));
    // An error marker or an answer of another kind becomes one recognisable entry, so it cannot
    // pass for an empty list.
    if (!v || !v->is_array()) return std::vector<std::string>{"<not a list>"};
    for (const json::Value& p : v->items()) out.push_back(unquoted(at(p, {"name"})));
    return out;
  };
  struct Case {
    const char* params;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {R"({"accounts":["bob","alice"]})", {"bob", "alice"}},
      {R"([{"accounts":["alice","carol","alice"]}])", {"alice", "carol", "alice"}},
      {R"([["alice"]])", {"alice"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(names(c.params), c.want);
  }
  EXPECT_EQ(h.Call("bridge.get_profiles", R"({"accounts":["alice"]})"),
            "[" + h.Call("bridge.get_profile", R"(["alice"])") + "]");
  // A flat ["alice"] is refused because the names must form a list of their own: [["alice"]] is
  // the accepted positional form. An empty list counts as missing.
  for (const char* bad : {"", "{}", "[]", R"({"accounts":[]})", R"([{"accounts":[]}])",
                          R"(["alice"])", R"({"accounts":"alice"})"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(h.Call("bridge.get_profiles", bad), "<error -32602 Invalid parameters>");
  }
}

TEST(BridgeCommunity, UnknownNamesGetAFixedCommunityOfTheirName) {
  ContentHarness h;
  EXPECT_EQ(h.Call("bridge.get_community", ""),
            R"({"id":737562558,"name":"hive-123456","title":"@hive-123456","about":"",)"
            R"("lang":"en","type_id":1,"is_nsfw":false,"subscribers":0,)"
            R"("created_at":"2019-10-27 08:28:51","sum_pending":0,"num_pending":0,)"
            R"("num_authors":0,"description":"","flag_text":"","settings":{},"context":{},)"
            R"("team":[["hive-123456","owner",""]]})");

  struct Case {
    const char* params;
    const char* want;
  };
  const Case cases[] = {
      {R"({"name":"hive-1"})", "hive-1"},
      {R"({"community":"hive-2"})", "hive-2"},
      {R"({"name":"hive-4","community":"hive-5"})", "hive-4"},
      {R"([{"community":"hive-6"}])", "hive-6"},
      {R"(["hive-3"])", "hive-123456"},
      {"{}", "hive-123456"},
      {R"({"name":5})", "hive-123456"},
      {"null", "hive-123456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string got = h.Call("bridge.get_community", c.params);
    EXPECT_EQ(unquoted(member(got, "name")), c.want);
    EXPECT_EQ(unquoted(member(got, "title")), std::string("@") + c.want);
    EXPECT_EQ(member(got, "team"), std::string(R"([[")") + c.want + R"(","owner",""]])");
    EXPECT_EQ(member(got, "id"), std::to_string(stablePostID(c.want, "community") >> 1));
  }
  // Lists hold only the communities the store has: none here.
  EXPECT_EQ(h.Call("bridge.list_communities", R"({"limit":"x","query":"y"})"),
            "<error -32602 Invalid parameters>");
  for (const char* method :
       {"bridge.list_communities", "bridge.list_pop_communities", "bridge.get_trending_topics"}) {
    EXPECT_EQ(h.Call(method, "{}"), "[]");
  }
}

// The last two figures of the single item are posts and distinct authors. Three entries by alice,
// her reply included, and one by bob change 0,0 to 4,2, while "blogs" and "total" stay 0.
TEST(BridgePayoutStats, CountsPostsAndAuthors) {
  ContentHarness h;
  EXPECT_EQ(h.Call("bridge.get_payout_stats", ""),
            R"({"blogs":0,"items":[["@local","@local",0,0,0]],"total":0})");
  h.Post("alice", "p1", "2024-01-01T00:00:01");
  h.Post("alice", "p2", "2024-01-01T00:00:02");
  h.Post("alice", "r1", "2024-01-01T00:00:03", "bob", "b");
  h.Post("bob", "b", "2024-01-01T00:00:00");
  // Parameters have no influence here, so even a bare string is accepted instead of being answered
  // with the invalid parameters error.
  for (const char* params : {"", "[]", R"({"x":1})", R"("anything")"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("bridge.get_payout_stats", params),
              R"({"blogs":0,"items":[["@local","@local",0,4,2]],"total":0})");
  }
}

}  // namespace
}  // namespace quillfin::rpc
