// Follows, reblogs and reputation: follower lists, counts, rebloggers and
// the relationship of two accounts come from the follow and reblog records
// that "follow" custom_json operations leave; reputations from the votes on
// each account's posts (rpc/post_views.h).
#include <algorithm>
#include <optional>

#include "json/bind.h"
#include "rpc/content_params.h"
#include "rpc/handlers.h"
#include "rpc/post_views.h"

namespace quillfin::rpc {
namespace {

struct FollowCountQuery {
  std::string account;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &FollowCountQuery::account));
  }
};

// Both the largest follow list and the one asked for when no usable limit is given.
constexpr int64_t kMaxFollowList = 1000;

// A follow list query: [account, start, type, limit] or the object form with
// those member names. start is the first name listed (none: from the
// beginning), type "blog" (default) or "ignore", limit 1 to 1000 (default
// 1000; a larger one is refused).
struct FollowQuery {
  std::string account;
  // start and type are optional so that a member left out can be told from one that was sent;
  // parseFollowQuery fills in type, and the handlers turn a missing start into "".
  std::optional<std::string> start;
  std::optional<std::string> type;
  // 0 stands for "not given" until parseFollowQuery replaces it, so code that gets its query from
  // there sees 1 to 1000.
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &FollowQuery::account),
                        json::F("start", &FollowQuery::start), json::F("type", &FollowQuery::type),
                        json::F("limit", &FollowQuery::limit));
  }
};

using Text = json::Lenient<std::string>;
using Number = json::Lenient<double>;

// The positional form: the account must be a text; a start or type that is
// no text, or a limit that is no number, is left out.
std::optional<FollowQuery> positionalFollowQuery(const Text& account, const Text& start = {},
                                                 const Text& type = {}, const Number& limit = {}) {
  if (!account.value) return std::nullopt;
  FollowQuery q{*account.value, start.value, type.value};
  if (limit.value)
    q.limit = *limit.value >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(*limit.value);
  return q;
}

std::optional<FollowQuery> parseFollowQuery(const json::Value& params) {
  auto positional = [](const auto&... slots) { return positionalFollowQuery(slots...); };
  Result<FollowQuery> read = json::FirstShape<FollowQuery>(
      params,
      json::Positions<Text, Text, Text, Number>(positional),  // [account, start, type, limit]
      json::Positions<Text, Text, Text>(positional),          // [account, start, type]
      json::Positions<Text, Text>(positional),                // [account, start]
      json::Positions<Text>(positional),                      // [account]
      json::As<FollowQuery>());  // {"account", "start", "type", "limit"}
  if (!read || read->account.empty()) return std::nullopt;
  FollowQuery q = *std::move(read);
  if (!q.type || q.type->empty()) q.type = "blog";
  if (q.limit <= 0) q.limit = kMaxFollowList;
  return q;
}

// what is copied entry by entry, so a record with several kinds shows them all and one with none
// shows an empty array.
json::Value followObject(const state::FollowData& f) {
  json::Value what = json::Value::Array();
  for (const std::string& kind : f.what) what.Push(json::Value::String(kind));
  return json::Value::Object()
      .Set("follower", json::Value::String(f.follower))
      .Set("following", json::Value::String(f.following))
      .Set("what", std::move(what));
}

json::Value followList(const std::vector<state::FollowData>& follows) {
  json::Value out = json::Value::Array();
  for (const state::FollowData& f : follows) out.Push(followObject(f));
  return out;
}

// The order matters: account1 is the one whose follow record is looked up, account2 the one it
// points at.
struct AccountPair {
  std::string account1;
  std::string account2;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account1", &AccountPair::account1),
                        json::F("account2", &AccountPair::account2));
  }
};

}  // namespace

HandlerResult handleGetFollowCount(const Context& ctx, const json::Value& params) {
  using Q = FollowCountQuery;
  // The positional form is taken even when its name is empty.
  Result<std::string> account =
      json::FirstShape<std::string>(params,
                                    json::FrontOf<std::string>(),               // [name, ...]
                                    json::As<Q>(json::NonEmpty(&Q::account)));  // {"account": name}
  if (!account) return std::unexpected(invalidParams());
  Result<std::vector<state::FollowData>> followers =
      ctx.store.FollowersOf(*account, "", "blog", state::kNoLimit);
  if (!followers) return Fail(followers.error());
  Result<std::vector<state::FollowData>> following =
      ctx.store.FollowingOf(*account, "", "blog", state::kNoLimit);
  if (!following) return Fail(following.error());
  return json::Value::Object()
      .Set("account", json::Value::String(*std::move(account)))
      .Set("follower_count", json::Value::Uint(followers->size()))
      .Set("following_count", json::Value::Uint(following->size()));
}

namespace {

// {"account_lower_bound", "limit"}, as the reputation APIs name them.
struct ReputationQuery {
  std::string account_lower_bound;
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account_lower_bound", &ReputationQuery::account_lower_bound),
                        json::F("limit", &ReputationQuery::limit));
  }
};

}  // namespace

HandlerResult handleGetAccountReputations(const Context& ctx, ApiForm form,
                                          const json::Value& params) {
  AccountLimit asked = parseAccountLimit(params);
  if (ReputationQuery named; params.is_object() && json::ReadsCleanly(params, named) &&
                             params.Find("account_lower_bound")) {
    asked.account = named.account_lower_bound;
    if (named.limit > 0) asked.limit = named.limit;
  }
  if (asked.limit > kMaxFollowList) return limitRefused(asked.limit, kMaxFollowList);
  Result<std::vector<std::string>> names =
      ctx.store.AccountNamesFrom(asked.account, static_cast<size_t>(asked.limit));
  if (!names) return Fail(names.error());
  PostViews views(ctx.store);
  // condenser names the account "account"; follow_api and reputation_api
  // name it "name" and answer the list inside {"reputations": ...}.
  const char* name_member = form == ApiForm::kLegacy ? "account" : "name";
  json::Value out = json::Value::Array();
  for (std::string& name : *names) {
    Result<int64_t> reputation = views.RawReputation(name);
    if (!reputation) return Fail(reputation.error());
    out.Push(json::Value::Record()
                 .Set(name_member, json::Value::String(std::move(name)))
                 .Set("reputation", json::Value::Int(*reputation)));
  }
  if (form == ApiForm::kLegacy) return out;
  return json::Value::Object().Set("reputations", std::move(out));
}

HandlerResult handleGetFollowers(const Context& ctx, const json::Value& params) {
  std::optional<FollowQuery> q = parseFollowQuery(params);
  if (!q) return std::unexpected(invalidParams());
  if (q->limit > kMaxFollowList) return limitRefused(q->limit, kMaxFollowList);
  Result<std::vector<state::FollowData>> follows = ctx.store.FollowersOf(
      q->account, q->start.value_or(""), *q->type, static_cast<size_t>(q->limit));
  if (!follows) return Fail(follows.error());
  return followList(*follows);
}

HandlerResult handleGetFollowing(const Context& ctx, const json::Value& params) {
  std::optional<FollowQuery> q = parseFollowQuery(params);
  if (!q) return std::unexpected(invalidParams());
  if (q->limit > kMaxFollowList) return limitRefused(q->limit, kMaxFollowList);
  Result<std::vector<state::FollowData>> follows = ctx.store.FollowingOf(
      q->account, q->start.value_or(""), *q->type, static_cast<size_t>(q->limit));
  if (!follows) return Fail(follows.error());
  return followList(*follows);
}

HandlerResult handleGetRebloggedBy(const Context& ctx, const json::Value& params) {
  CommentRef ref = parseContentRef(params);
  if (ref.author.empty() || ref.permlink.empty()) return std::unexpected(invalidParams());
  json::Value out = json::Value::Array();
  // As on the chain, the author's own blog holds the post first.
  if (Result<state::PostData> post = ctx.store.GetContent(ref.author, ref.permlink)) {
    out.Push(json::Value::String(ref.author));
  } else if (!post.error().IsNotFound()) {
    return Fail(post.error());
  }
  Result<std::vector<std::string>> names = ctx.store.RebloggedBy(ref.author, ref.permlink);
  if (!names) return Fail(names.error());
  for (std::string& name : *names) {
    if (name != ref.author) out.Push(json::Value::String(std::move(name)));
  }
  return out;
}

HandlerResult handleBridgeRelationship(const Context& ctx, const json::Value& params) {
  auto positional = [](std::vector<std::string> names) -> std::optional<AccountPair> {
    if (names.size() < 2) return std::nullopt;
    return AccountPair{std::move(names[0]), std::move(names[1])};
  };
  Result<AccountPair> read = json::FirstShape<AccountPair>(
      params,
      json::As<std::vector<std::string>>(positional),  // [account1, account2, ...]
      json::As<AccountPair>());                        // {"account1", "account2"}
  if (!read) return std::unexpected(invalidParams());
  const AccountPair& pair = *read;
  if (pair.account1.empty() || pair.account2.empty()) return std::unexpected(invalidParams());
  std::vector<std::string> what;
  if (Result<state::FollowData> f = ctx.store.GetFollow(pair.account1, pair.account2)) {
    what = std::move(f->what);
  } else if (!f.error().IsNotFound()) {
    return Fail(f.error());
  }
  auto has = [&](std::string_view kind) {
    return json::Value::Bool(std::find(what.begin(), what.end(), kind) != what.end());
  };
  return json::Value::Object()
      .Set("blacklists", json::Value::Bool(false))
      .Set("follows", has("blog"))
      .Set("follows_blacklists", json::Value::Bool(false))
      .Set("follows_muted", json::Value::Bool(false))
      .Set("ignores", has("ignore"));
}

}  // namespace quillfin::rpc
