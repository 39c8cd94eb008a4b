// Communities: the "community" and "notify" custom_json operations under
// the community layer's role rules, read back by the community methods and
// shown in the bridge's post lists; an observer's mutes in those lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/timetext.h"
#include "json/parse.h"
#include "json/write.h"
#include "unit/content_harness.h"

namespace quillfin::rpc {
namespace {

using testing::ContentHarness;

constexpr char kTown[] = "hive-100001";

// A harness with the community hive-100001 and the accounts alice, bob,
// carol and dave.
class CommunityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {kTown, "alice", "bob", "carol", "dave"}) {
      state::AccountData a;
      a.name = name;
      a.created = "2024-01-01T00:00:00";
      ASSERT_TRUE(h.st().SaveAccount(a).has_value());
    }
  }

  // Broadcasts one custom_json of `id` signed for posting by `signers`
  // (required_auths `active` when given); the receipt must be a result.
  void Json(const std::vector<std::string>& signers, const std::string& id,
            const std::string& json_text, const std::string& active = "") {
    json::Value auths = json::Value::Array();
    for (const std::string& s : signers) auths.Push(json::Value::String(s));
    json::Value required = json::Value::Array();
    if (!active.empty()) required.Push(json::Value::String(active));
    json::Value body = json::Value::Record()
                           .Set("required_auths", std::move(required))
                           .Set("required_posting_auths", std::move(auths))
                           .Set("id", json::Value::String(id))
                           .Set("json", json::Value::String(json_text));
    json::Value op = json::Value::Array().Push(json::Value::String("custom_json")).Push(body);
    json::Value tx = json::Value::Record()
                         .Set("ref_block_num", json::Value::Uint(1))
                         .Set("ref_block_prefix", json::Value::Uint(2))
                         .Set("expiration", json::Value::String("2030-01-01T00:00:00"))
                         .Set("operations", json::Value::Array().Push(std::move(op)))
                         .Set("extensions", json::Value::Array())
                         .Set("signatures", json::Value::Array());
    const std::string receipt =
        h.Call("condenser_api.broadcast_transaction", "[" + json::Write(tx).value_or("") + "]");
    ASSERT_EQ(receipt.find("<error"), std::string::npos) << receipt;
  }
  void Community(const std::string& actor, const std::string& json_text) {
    Json({actor}, "community", json_text);
  }

  ContentHarness h;
};

TEST_F(CommunityTest, RolesFollowTheModerationRules) {
  const std::string owner = R"(["hive-100001","owner",""])";
  struct Step {
    const char* actor;
    const char* json;
    std::string roles;  // list_community_roles afterwards, without the brackets
  };
  const Step steps[] = {
      // A guest alters no role.
      {"bob", R"(["setRole",{"community":"hive-100001","account":"carol","role":"mod"}])", owner},
      {kTown, R"(["setRole",{"community":"hive-100001","account":"alice","role":"admin"}])",
       owner + R"(,["alice","admin",""])"},
      {"alice", R"(["setRole",{"community":"hive-100001","account":"bob","role":"mod"}])",
       owner + R"(,["alice","admin",""],["bob","mod",""])"},
      // Not to or above one's own rank, not of a higher role, never the owner's.
      {"bob", R"(["setRole",{"community":"hive-100001","account":"carol","role":"mod"}])",
       owner + R"(,["alice","admin",""],["bob","mod",""])"},
      {"bob", R"(["setRole",{"community":"hive-100001","account":"alice","role":"guest"}])",
       owner + R"(,["alice","admin",""],["bob","mod",""])"},
      {"alice", R"(["setRole",{"community":"hive-100001","account":"hive-100001","role":"guest"}])",
       owner + R"(,["alice","admin",""],["bob","mod",""])"},
      {"bob", R"(["setRole",{"community":"hive-100001","account":"carol","role":"member"}])",
       owner + R"(,["alice","admin",""],["bob","mod",""],["carol","member",""])"},
      // A member sets no role; a mod mutes.
      {"carol", R"(["setRole",{"community":"hive-100001","account":"dave","role":"muted"}])",
       owner + R"(,["alice","admin",""],["bob","mod",""],["carol","member",""])"},
      {"bob", R"(["setRole",{"community":"hive-100001","account":"dave","role":"muted"}])",
       owner +
           R"(,["alice","admin",""],["bob","mod",""],["carol","member",""],["dave","muted",""])"},
      {"bob", R"(["setUserTitle",{"community":"hive-100001","account":"carol","title":"Scribe"}])",
       owner +
           R"(,["alice","admin",""],["bob","mod",""],["carol","member","Scribe"],["dave","muted",""])"},
      // Demoted to guest: no longer listed.
      {"alice", R"(["setRole",{"community":"hive-100001","account":"bob","role":"guest"}])",
       owner + R"(,["alice","admin",""],["carol","member","Scribe"],["dave","muted",""])"},
      // Keys must be exactly the action's, the role a known one, the
      // community a stored one.
      {"alice", R"(["setRole",{"community":"hive-100001","account":"bob","role":"mod","x":1}])",
       owner + R"(,["alice","admin",""],["carol","member","Scribe"],["dave","muted",""])"},
      {"alice", R"(["setRole",{"community":"hive-100001","account":"bob","role":"boss"}])",
       owner + R"(,["alice","admin",""],["carol","member","Scribe"],["dave","muted",""])"},
      {"alice", R"(["setRole",{"community":"hive-100002","account":"bob","role":"mod"}])",
       owner + R"(,["alice","admin",""],["carol","member","Scribe"],["dave","muted",""])"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.actor) + " " + step.json);
    Community(step.actor, step.json);
    EXPECT_EQ(h.Call("bridge.list_community_roles", R"({"community":"hive-100001"})"),
              "[" + step.roles + "]");
  }
  // Only one posting signer, and no active one, makes an operation count.
  const std::string mod = R"(["setRole",{"community":"hive-100001","account":"bob","role":"mod"}])";
  Json({"alice", "carol"}, "community", mod);
  Json({"alice"}, "community", mod, "alice");
  EXPECT_EQ(h.Call("bridge.get_community_context", R"({"name":"hive-100001","account":"bob"})"),
            R"({"role":"guest","subscribed":false,"title":""})");
  // Paging after a role holder; one without a role is refused.
  EXPECT_EQ(h.Call("bridge.list_community_roles",
                   R"({"community":"hive-100001","last":"alice","limit":1})"),
            R"([["carol","member","Scribe"]])");
  EXPECT_EQ(h.Call("bridge.list_community_roles", R"({"community":"hive-100001","last":"bob"})"),
            "<error -32602 invalid last>");
}

TEST_F(CommunityTest, SubscriptionsAndProperties) {
  Community("bob", R"(["subscribe",{"community":"hive-100001"}])");
  Community("bob", R"(["subscribe",{"community":"hive-100001"}])");
  Community("carol", R"(["subscribe",{"community":"hive-100001"}])");
  Community("dave", R"(["subscribe",{"community":"hive-100001"}])");
  Community("dave", R"(["unsubscribe",{"community":"hive-100001"}])");
  const std::string subscribers =
      h.Call("bridge.list_subscribers", R"({"community":"hive-100001"})");
  Result<json::Value> list = json::ParseValue(subscribers);
  ASSERT_TRUE(list && list->is_array()) << subscribers;
  ASSERT_EQ(list->items().size(), 2u) << subscribers;
  EXPECT_EQ(list->items()[0].items()[0].as_string(), "bob");
  EXPECT_EQ(list->items()[0].items()[1].as_string(), "guest");
  EXPECT_TRUE(list->items()[0].items()[2].is_null());
  EXPECT_EQ(list->items()[1].items()[0].as_string(), "carol");
  EXPECT_EQ(h.Call("bridge.list_subscribers", R"({"community":"hive-100001","last":"bob"})")
                .substr(0, 10),
            R"([["carol",)");

  // Properties: only admins and up, every value within its bounds.
  const std::string props =
      R"(["updateProps",{"community":"hive-100001","props":{"title":"Town Hall","about":"Talk","is_nsfw":true,"lang":"de","type_id":2,"settings":{"avatar_url":"https://x/a.png"}}}])";
  Community("bob", props);
  EXPECT_EQ(json::ParseValue(h.Call("bridge.get_community", R"({"name":"hive-100001"})"))
                ->Find("title")
                ->as_string(),
            "@hive-100001");
  Community(kTown, props);
  for (const char* bad :
       {R"({"title":"@at"})", R"({"title":"ab"})", R"({"lang":"deu"})", R"({"type_id":4})",
        R"({"color":"red"})", R"({"settings":{"cover_url":"ftp://x"}})"}) {
    Community(kTown,
              std::string(R"(["updateProps",{"community":"hive-100001","props":)") + bad + "}]");
  }
  Result<json::Value> c = json::ParseValue(
      h.Call("bridge.get_community", R"({"name":"hive-100001","observer":"bob"})"));
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->Find("title")->as_string(), "Town Hall");
  EXPECT_EQ(c->Find("about")->as_string(), "Talk");
  EXPECT_EQ(c->Find("lang")->as_string(), "de");
  EXPECT_EQ(*c->Find("type_id")->as_int64(), 2);
  EXPECT_TRUE(c->Find("is_nsfw")->as_bool());
  EXPECT_EQ(*c->Find("subscribers")->as_int64(), 2);
  EXPECT_EQ(c->Find("created_at")->as_string(), "2024-01-01 00:00:00");
  EXPECT_EQ(json::Write(*c->Find("settings")).value_or(""), R"({"avatar_url":"https://x/a.png"})");
  EXPECT_EQ(json::Write(*c->Find("context")).value_or(""),
            R"({"role":"guest","subscribed":true,"title":""})");
  EXPECT_EQ(h.Call("bridge.list_all_subscriptions", R"({"account":"bob"})"),
            R"([["hive-100001","Town Hall","guest",""]])");
  EXPECT_EQ(h.Call("bridge.list_pop_communities", "{}"), R"([["hive-100001","Town Hall"]])");
  EXPECT_EQ(h.Call("bridge.list_communities", R"({"query":"hall"})").substr(0, 30),
            R"([{"id":)" + h.Call("bridge.list_communities", "{}").substr(7, 23));
  EXPECT_EQ(h.Call("bridge.list_communities", R"({"query":"nothing"})"), "[]");
  EXPECT_EQ(h.Call("bridge.list_communities", R"({"sort":"best"})"),
            "<error -32602 Unsupported sort, valid sorts: rank, new, subs>");
  // Unknown communities: made up in permissive mode, refused in strict.
  EXPECT_EQ(h.Call("bridge.get_community", R"({"name":"hive-199999"})", true),
            "<error -32000 Community hive-199999 does not exist>");
  EXPECT_EQ(json::ParseValue(h.Call("bridge.get_community", R"({"name":"hive-199999"})"))
                ->Find("name")
                ->as_string(),
            "hive-199999");
}

// The author/permlink of each post of a bridge list, with its gray mark
// and pin: "author/permlink" + (" gray") + (" pinned").
std::vector<std::string> listed(const std::string& answer) {
  std::vector<std::string> out;
  Result<json::Value> v = json::ParseValue(answer);
  if (!v || !v->is_array()) return {answer};
  for (const json::Value& p : v->items()) {
    std::string line = p.Find("author")->as_string() + "/" + p.Find("permlink")->as_string();
    const json::Value* stats = p.Find("stats");
    if (stats->Find("gray")->as_bool()) line += " gray";
    if (stats->Find("is_pinned")) line += " pinned";
    out.push_back(std::move(line));
  }
  return out;
}

TEST_F(CommunityTest, ModerationShapesTheCommunityLists) {
  Community(kTown, R"(["updateProps",{"community":"hive-100001","props":{"title":"Town"}}])");
  Community(kTown, R"(["setRole",{"community":"hive-100001","account":"alice","role":"mod"}])");
  Community("alice",
            R"(["setUserTitle",{"community":"hive-100001","account":"bob","title":"Baker"}])");
  Community("alice", R"(["setRole",{"community":"hive-100001","account":"dave","role":"muted"}])");
  h.Post("bob", "b1", "2024-02-01T00:00:01", "", "hive-100001", "hive-100001");
  h.Post("carol", "c1", "2024-02-01T00:00:02", "", "hive-100001", "hive-100001");
  h.Post("dave", "d1", "2024-02-01T00:00:03", "", "hive-100001", "hive-100001");
  h.Post("bob", "b2", "2024-02-01T00:00:04", "", "hive-100001", "hive-100001");
  h.Post("carol", "elsewhere", "2024-02-01T00:00:05", "", "cooking", "cooking");
  h.Post("alice", "r1", "2024-02-01T00:00:06", "carol", "c1", "hive-100001");

  // A guest pins and mutes nothing; a mod does, on the community's own
  // posts only.
  Community("carol", R"(["pinPost",{"community":"hive-100001","account":"bob","permlink":"b1"}])");
  Community("alice", R"(["pinPost",{"community":"hive-100001","account":"bob","permlink":"b1"}])");
  Community(
      "alice",
      R"(["mutePost",{"community":"hive-100001","account":"carol","permlink":"c1","notes":"off topic"}])");
  Community(
      "alice",
      R"(["mutePost",{"community":"hive-100001","account":"carol","permlink":"elsewhere","notes":"x"}])");

  const std::string created =
      h.Call("bridge.get_ranked_posts", R"({"sort":"created","tag":"hive-100001"})");
  EXPECT_EQ(listed(created),
            (std::vector<std::string>{"bob/b1 pinned", "bob/b2", "dave/d1 gray", "carol/c1 gray"}));
  Result<json::Value> posts = json::ParseValue(created);
  ASSERT_TRUE(posts.has_value());
  const json::Value& b1 = posts->items()[0];
  EXPECT_EQ(b1.Find("community")->as_string(), "hive-100001");
  EXPECT_EQ(b1.Find("community_title")->as_string(), "Town");
  EXPECT_EQ(b1.Find("author_role")->as_string(), "guest");
  EXPECT_EQ(b1.Find("author_title")->as_string(), "Baker");
  EXPECT_EQ(json::Write(*posts->items()[2].Find("stats")->Find("muted_reasons")).value_or(""),
            "[4]");
  EXPECT_EQ(json::Write(*posts->items()[3].Find("stats")->Find("muted_reasons")).value_or(""),
            "[0]");
  // Paging goes on after the pinned posts without repeating them.
  EXPECT_EQ(
      listed(h.Call(
          "bridge.get_ranked_posts",
          R"({"sort":"created","tag":"hive-100001","start_author":"bob","start_permlink":"b2"})")),
      (std::vector<std::string>{"dave/d1 gray", "carol/c1 gray"}));
  EXPECT_EQ(
      listed(h.Call("bridge.get_ranked_posts",
                    R"({"sort":"created","tag":"hive-100001","muted_reasons_filter":[0,4]})")),
      (std::vector<std::string>{"bob/b1 pinned", "bob/b2"}));
  EXPECT_EQ(listed(h.Call("bridge.get_ranked_posts", R"({"sort":"muted","tag":"hive-100001"})")),
            (std::vector<std::string>{"dave/d1 gray", "carol/c1 gray"}));
  // Outside its community a post shows no pin.
  EXPECT_EQ(listed(h.Call("bridge.get_ranked_posts", R"({"sort":"created","limit":2})")),
            (std::vector<std::string>{"carol/elsewhere", "bob/b2"}));
  // A reply under a muted post is gray for its parent.
  Result<json::Value> reply =
      json::ParseValue(h.Call("bridge.get_post", R"({"author":"alice","permlink":"r1"})"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(json::Write(*reply->Find("stats")).value_or(""),
            R"({"flag_weight":0,"gray":true,"hide":false,"muted_reasons":[2],"total_votes":0})");
  Community(
      "alice",
      R"(["unmutePost",{"community":"hive-100001","account":"carol","permlink":"c1","notes":"fine"}])");
  EXPECT_EQ(listed(h.Call("bridge.get_ranked_posts", R"({"sort":"muted","tag":"hive-100001"})")),
            (std::vector<std::string>{"dave/d1 gray"}));

  // "my": the observer's communities.
  EXPECT_EQ(
      h.Call("bridge.get_ranked_posts", R"({"sort":"created","tag":"my","observer":"carol"})"),
      "[]");
  Community("carol", R"(["subscribe",{"community":"hive-100001"}])");
  EXPECT_EQ(listed(h.Call("bridge.get_ranked_posts",
                          R"({"sort":"created","tag":"my","observer":"carol"})")),
            (std::vector<std::string>{"bob/b2", "dave/d1 gray", "carol/c1", "bob/b1"}));
  // A journal lets only members and up start posts (anyone may reply); a
  // council lets them alone post or reply.
  Community("alice", R"(["setRole",{"community":"hive-100001","account":"bob","role":"member"}])");
  auto reasons = [&](const char* author, const char* permlink) {
    Result<json::Value> p =
        json::ParseValue(h.Call("bridge.get_post", std::string(R"({"author":")") + author +
                                                       R"(","permlink":")" + permlink + R"("})"));
    const json::Value* r = p ? p->Find("stats")->Find("muted_reasons") : nullptr;
    return r ? json::Write(*r).value_or("") : std::string("[]");
  };
  Community(kTown, R"(["updateProps",{"community":"hive-100001","props":{"type_id":2}}])");
  EXPECT_EQ(reasons("bob", "b2"), "[]");
  EXPECT_EQ(reasons("carol", "c1"), "[1]");
  EXPECT_EQ(reasons("alice", "r1"), "[]");
  Community(kTown, R"(["updateProps",{"community":"hive-100001","props":{"type_id":3}}])");
  EXPECT_EQ(reasons("bob", "b2"), "[]");
  EXPECT_EQ(reasons("alice", "r1"), "[]");  // a mod
  EXPECT_EQ(reasons("carol", "c1"), "[1]");
  // The owner's community posts are not on its blog; the posts tab has them.
  EXPECT_EQ(listed(h.Call("bridge.get_account_posts", R"({"sort":"blog","account":"bob"})")),
            std::vector<std::string>{});
  EXPECT_EQ(listed(h.Call("bridge.get_account_posts", R"({"sort":"posts","account":"bob"})")),
            (std::vector<std::string>{"bob/b2", "bob/b1"}));
  // By tag: the account's root posts in the community, paged by the last.
  EXPECT_EQ(listed(h.Call("bridge.get_account_posts_by_tag",
                          R"({"account":"carol","tag":"hive-100001"})")),
            (std::vector<std::string>{"carol/c1 gray"}));  // the council's rule
  EXPECT_EQ(listed(h.Call("bridge.get_account_posts_by_tag",
                          R"({"account":"bob","tag":"hive-100001","start_author":"bob",)"
                          R"("start_permlink":"b2","limit":5})")),
            (std::vector<std::string>{"bob/b1"}));
  EXPECT_EQ(
      listed(h.Call("bridge.get_account_posts_by_tag", R"({"account":"carol","tag":"cooking"})")),
      (std::vector<std::string>{"carol/elsewhere"}));
}

TEST_F(CommunityTest, AnObserversMutesHideAndGray) {
  h.Post("bob", "post", "2024-03-01T00:00:01");
  h.Post("carol", "reply", "2024-03-01T00:00:02", "bob", "post");
  h.Post("dave", "under", "2024-03-01T00:00:03", "carol", "reply");
  h.Post("alice", "reply2", "2024-03-01T00:00:04", "bob", "post");
  h.Post("carol", "own", "2024-03-01T00:00:05");
  ASSERT_TRUE(h.st().SaveFollow(state::FollowData{"alice", "carol", {"ignore"}}).has_value());
  state::VoteData vote;
  vote.voter = "carol";
  vote.author = "bob";
  vote.permlink = "post";
  vote.rshares = 1000;
  vote.time = "2024-03-01T00:00:06";
  ASSERT_TRUE(h.st().SaveVote(vote).has_value());

  EXPECT_EQ(listed(h.Call("bridge.get_ranked_posts", R"({"sort":"created"})")),
            (std::vector<std::string>{"carol/own", "bob/post"}));
  EXPECT_EQ(listed(h.Call("bridge.get_ranked_posts", R"({"sort":"created","observer":"alice"})")),
            (std::vector<std::string>{"bob/post"}));
  // The muted account's own posts are shown, gray.
  EXPECT_EQ(listed(h.Call("bridge.get_account_posts",
                          R"({"sort":"posts","account":"carol","observer":"alice"})")),
            (std::vector<std::string>{"carol/own gray"}));
  // A muted reply goes with its subtree, and from the replies of its parent.
  Result<json::Value> thread = json::ParseValue(
      h.Call("bridge.get_discussion", R"({"author":"bob","permlink":"post","observer":"alice"})"));
  ASSERT_TRUE(thread.has_value());
  std::vector<std::string> keys;
  for (const json::Member& m : thread->members()) keys.push_back(m.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"bob/post", "alice/reply2"}));
  EXPECT_EQ(json::Write(*thread->Find("bob/post")->Find("replies")).value_or(""),
            R"(["alice/reply2"])");
  EXPECT_EQ(json::Write(*thread->Find("bob/post")->Find("active_votes")).value_or(""), "[]");
  EXPECT_EQ(json::Write(*json::ParseValue(
                             h.Call("bridge.get_post", R"({"author":"bob","permlink":"post"})"))
                             ->Find("active_votes"))
                .value_or(""),
            R"([{"rshares":1000,"voter":"carol"}])");
  EXPECT_EQ(listed(h.Call("bridge.get_account_posts",
                          R"({"sort":"replies","account":"bob","observer":"alice"})")),
            (std::vector<std::string>{"alice/reply2"}));
}

TEST_F(CommunityTest, SetLastReadMarksNotificationsRead) {
  const int64_t now = NowUnix();
  h.Post("bob", "post", FormatTimeText(now - 300));
  h.Post("carol", "reply", FormatTimeText(now - 200), "bob", "post");
  h.Post("alice", "reply2", FormatTimeText(now - 100), "bob", "post");
  EXPECT_EQ(h.Call("bridge.unread_notifications", R"({"account":"bob"})"),
            R"({"lastread":null,"unread":2})");
  const std::string mark = FormatTimeText(now - 150);
  Json({"bob"}, "notify", R"(["setLastRead",{"date":")" + mark + R"("}])");
  std::string spaced = mark;
  spaced[10] = ' ';
  EXPECT_EQ(h.Call("bridge.unread_notifications", R"({"account":"bob"})"),
            R"({"lastread":")" + spaced + R"(","unread":1})");
  // A date to come counts as now; one that does not read as well.
  Json({"bob"}, "notify", R"(["setLastRead",{"date":"2100-01-01T00:00:00"}])");
  const std::string later = h.Call("bridge.unread_notifications", R"({"account":"bob"})");
  EXPECT_EQ(later.find("2100"), std::string::npos) << later;
  Json({"bob"}, "notify", R"(["setLastRead",{"date":"soon"}])");
  EXPECT_EQ(h.Call("bridge.unread_notifications", R"({"account":"bob"})").find("null"),
            std::string::npos);
  // Keys other than the date, or two signers, change nothing.
  Json({"carol"}, "notify", R"(["setLastRead",{"date":"2024-03-01T00:00:03","x":1}])");
  Json({"carol", "bob"}, "notify", R"(["setLastRead",{"date":"2024-03-01T00:00:03"}])");
  EXPECT_EQ(h.Call("bridge.unread_notifications", R"({"account":"carol"})"),
            R"({"lastread":null,"unread":0})");
}

}  // namespace
}  // namespace quillfin::rpc

namespace quillfin::rpc {
namespace {

// "type score msg url" of each notification of `account`, sorted (those of
// one second are ordered by type, so the order of a quick test is not
// fixed).
std::vector<std::string> notices(const ContentHarness& h, const std::string& account) {
  std::vector<std::string> out;
  Result<json::Value> v = json::ParseValue(
      h.Call("bridge.account_notifications", R"({"account":")" + account + R"(","min_score":0})"));
  if (!v || !v->is_array()) return out;
  for (const json::Value& n : v->items()) {
    out.push_back(n.Find("type")->as_string() + " " + json::Write(*n.Find("score")).value_or("") +
                  " " + n.Find("msg")->as_string() + " " + n.Find("url")->as_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CommunityTest, OperationsNotifyAsTheCommunityLayerDoes) {
  // The accounts are created now, inside the notifications' 90 days.
  for (const char* name : {kTown, "alice", "bob", "carol"}) {
    Result<state::AccountData> a = h.st().GetAccount(name);
    ASSERT_TRUE(a.has_value());
    a->created = NowTimeText();
    ASSERT_TRUE(h.st().SaveAccount(*a).has_value());
  }
  h.Post("bob", "b1", NowTimeText(), "", "hive-100001", "hive-100001");
  Community(kTown, R"(["updateProps",{"community":"hive-100001","props":{"title":"Town"}}])");
  Community(kTown, R"(["setRole",{"community":"hive-100001","account":"alice","role":"mod"}])");
  Community("carol", R"(["subscribe",{"community":"hive-100001"}])");
  Community("alice",
            R"(["setUserTitle",{"community":"hive-100001","account":"carol","title":"Scout"}])");
  Community("alice", R"(["pinPost",{"community":"hive-100001","account":"bob","permlink":"b1"}])");
  Community(
      "alice",
      R"(["mutePost",{"community":"hive-100001","account":"bob","permlink":"b1","notes":"spam"}])");
  Community(
      "carol",
      R"(["flagPost",{"community":"hive-100001","account":"bob","permlink":"b1","notes":"rude"}])");
  // Refused operations notify nobody.
  Community("carol", R"(["pinPost",{"community":"hive-100001","account":"bob","permlink":"b1"}])");

  EXPECT_EQ(
      notices(h, "alice"),
      (std::vector<std::string>{"flag_post 35 @carol flagged a post - rude @bob/b1",
                                "set_role 15 @hive-100001 set your role to mod c/hive-100001"}));
  // Bob does not subscribe: 15; carol does: 35.
  EXPECT_EQ(notices(h, "bob"),
            (std::vector<std::string>{"mute_post 15 @alice muted your post - spam @bob/b1",
                                      "pin_post 15 @alice pinned your post @bob/b1"}));
  EXPECT_EQ(
      notices(h, "carol"),
      (std::vector<std::string>{"set_title 35 @alice set your title to Scout c/hive-100001"}));
  EXPECT_EQ(notices(h, kTown),
            (std::vector<std::string>{"flag_post 35 @carol flagged a post - rude @bob/b1",
                                      "new_community 35 @hive-100001 was created c/hive-100001",
                                      "subscribe 25 @carol subscribed to Town c/hive-100001"}));
  EXPECT_EQ(h.Call("bridge.post_notifications", R"({"author":"bob","permlink":"b1","min_score":0})")
                .substr(0, 2),
            "[{");
}

}  // namespace
}  // namespace quillfin::rpc
