// The community layer's community methods: get_community,
// get_community_context, list_communities, list_pop_communities,
// get_trending_topics, list_subscribers, list_all_subscriptions and
// list_community_roles, over the communities the store holds.
#include "rpc/communities.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>
#include <vector>

#include "base/timetext.h"
#include "json/parse.h"
#include "rpc/bridge.h"
#include "rpc/handlers.h"
#include "rpc/post_views.h"

namespace quillfin::rpc {

using state::CommunityRole;

Result<std::optional<PostCommunity>> CommunityViews::Of(const PostFacts& facts) {
  const std::string& name = facts.root_category;
  if (!state::IsCommunityName(name)) return std::optional<PostCommunity>();
  auto known = communities_.find(name);
  if (known == communities_.end()) {
    Result<state::CommunityData> c = state::GetCommunity(st_, name);
    if (!c && !c.error().IsNotFound()) return Fail(c.error());
    known = communities_.emplace(name, c ? std::optional(*c) : std::nullopt).first;
  }
  if (!known->second) return std::optional<PostCommunity>();
  const std::string& author = facts.post.author;
  const std::string role_key = name + "/" + author;
  auto role = roles_.find(role_key);
  if (role == roles_.end()) {
    Result<state::RoleData> r = state::RoleIn(st_, name, author);
    if (!r) return Fail(r.error());
    role = roles_.emplace(role_key, *r).first;
  }
  PostCommunity out;
  out.name = name;
  out.title = known->second->title;
  out.author_role = std::string(state::RoleName(static_cast<CommunityRole>(role->second.role)));
  out.author_title = role->second.title;
  out.role_muted = static_cast<CommunityRole>(role->second.role) == CommunityRole::kMuted;
  const int type = known->second->type_id != 0 ? known->second->type_id : name[5] - '0';
  const bool member = role->second.role >= static_cast<int>(CommunityRole::kMember);
  out.type_muted = !member && (type == 3 || (type == 2 && facts.depth == 0));
  Result<state::ModerationData> own =
      state::ModerationOf(st_, name, facts.post.author, facts.post.permlink);
  if (!own) return Fail(own.error());
  out.muted = own->muted;
  out.pinned = own->pinned;
  if (facts.depth > 0) {
    Result<state::ModerationData> root =
        state::ModerationOf(st_, name, facts.root_author, facts.root_permlink);
    if (!root) return Fail(root.error());
    out.parent_muted = root->muted;
  }
  return std::optional<PostCommunity>(std::move(out));
}

namespace {

constexpr int64_t kMaxCommunities = 100;
constexpr int64_t kMaxSubscribers = 100;
constexpr int64_t kMaxRoles = 1000;
constexpr int64_t kDefaultRoles = 50;
constexpr int64_t kDefaultPopCommunities = 25;
constexpr int64_t kDefaultTrendingTopics = 10;

json::Value str(std::string s) { return json::Value::String(std::move(s)); }

// The params object of {...} or [{...}, ...], or null.
const json::Value* paramsObject(const json::Value& params) {
  if (params.is_object()) return &params;
  if (params.is_array() && !params.items().empty() && params.items()[0].is_object()) {
    return &params.items()[0];
  }
  return nullptr;
}

// The text member `key` of the params ("" when absent or not a text).
std::string textParam(const json::Value* params, std::string_view key) {
  const json::Value* v = params ? params->Find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : "";
}

// The limit member, `fallback` when absent; nullopt when it is no whole
// number.
std::optional<int64_t> limitParam(const json::Value* params, int64_t fallback) {
  const json::Value* v = params ? params->Find("limit") : nullptr;
  if (!v || v->is_null()) return fallback;
  if (v->is_string()) {
    // Front ends send the limit as text now and then.
    Result<json::Value> n = json::ParseValue(v->as_string());
    if (!n || !n->as_int64()) return std::nullopt;
    return *n->as_int64();
  }
  return v->as_int64();
}

// A limit within 1..most, or the refusal.
std::expected<int64_t, rpcError> checkedLimit(const json::Value* params, int64_t fallback,
                                              int64_t most) {
  std::optional<int64_t> limit = limitParam(params, fallback);
  if (!limit || *limit < 1) return std::unexpected(invalidParams());
  if (*limit > most) return limitRefused(*limit, most);
  return *limit;
}

// What the lists show of one community.
struct CommunityFacts {
  state::CommunityData data;
  std::string created;  // the account's creation time
  std::vector<state::SubscriptionData> subscribers;
  std::vector<state::RoleData> roles;
  uint64_t num_pending = 0;
  uint64_t num_authors = 0;

  std::string shownTitle() const { return data.title.empty() ? "@" + data.name : data.title; }
  int typeId() const { return data.type_id != 0 ? data.type_id : data.name[5] - '0'; }
  bool subscribed(std::string_view account) const {
    return std::any_of(subscribers.begin(), subscribers.end(),
                       [&](const auto& s) { return s.account == account; });
  }
};

Result<CommunityFacts> communityFacts(const state::Reader& st, state::CommunityData data) {
  CommunityFacts f;
  Result<state::AccountData> account = st.GetAccount(data.name);
  if (!account) return Fail(account.error());
  f.created = account->created;
  Result<std::vector<state::SubscriptionData>> subs = state::SubscribersOf(st, data.name);
  if (!subs) return Fail(subs.error());
  f.subscribers = std::move(*subs);
  Result<std::vector<state::RoleData>> roles = state::RolesIn(st, data.name);
  if (!roles) return Fail(roles.error());
  f.roles = std::move(*roles);
  // Posts and comments not yet paid out: those younger than the cashout.
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  const std::string now = head && !head->time.empty() ? head->time : NowTimeText();
  Result<std::vector<state::PostData>> posts = st.PostsInCategory(data.name, state::kNoLimit);
  if (!posts) return Fail(posts.error());
  std::set<std::string> authors;
  for (const state::PostData& p : *posts) {
    if (TimeAfter(p.created, kCashoutSeconds) <= now) continue;
    ++f.num_pending;
    authors.insert(p.author);
  }
  f.num_authors = authors.size();
  f.data = std::move(data);
  return f;
}

// The community's time text as the community layer writes it: a space
// between date and time.
std::string spaced(std::string time) {
  if (time.size() > 10 && time[10] == 'T') time[10] = ' ';
  return time;
}

json::Value contextOf(const CommunityFacts& f, const std::string& account) {
  if (account.empty()) return json::Value::Record();
  std::string role = "guest", title;
  for (const state::RoleData& r : f.roles) {
    if (r.account != account) continue;
    role = std::string(state::RoleName(static_cast<CommunityRole>(r.role)));
    title = r.title;
  }
  return json::Value::Record()
      .Set("role", str(role))
      .Set("subscribed", json::Value::Bool(f.subscribed(account)))
      .Set("title", str(title));
}

// The roles from `lowest` up, role descending, then name.
std::vector<state::RoleData> rolesFrom(const CommunityFacts& f, CommunityRole lowest) {
  std::vector<state::RoleData> out;
  for (const state::RoleData& r : f.roles) {
    if (r.role >= static_cast<int>(lowest)) out.push_back(r);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.role > b.role; });
  return out;
}

uint64_t communityId(const std::string& name) { return stablePostID(name, "community") >> 1; }

// The members every community answer starts with: id to subscribers.
json::Value communityHead(const CommunityFacts& f) {
  return json::Value::Record()
      .Set("id", json::Value::Uint(communityId(f.data.name)))
      .Set("name", str(f.data.name))
      .Set("title", str(f.shownTitle()))
      .Set("about", str(f.data.about))
      .Set("lang", str(f.data.lang))
      .Set("type_id", json::Value::Int(f.typeId()))
      .Set("is_nsfw", json::Value::Bool(f.data.is_nsfw))
      .Set("subscribers", json::Value::Uint(f.subscribers.size()));
}

// sum_pending, num_pending and num_authors, into `out`.
json::Value& setPending(json::Value& out, const CommunityFacts& f) {
  return out.Set("sum_pending", json::Value::Int(0))
      .Set("num_pending", json::Value::Uint(f.num_pending))
      .Set("num_authors", json::Value::Uint(f.num_authors));
}

json::Value communityObject(const CommunityFacts& f, const std::string& observer) {
  json::Value team = json::Value::Array();
  for (const state::RoleData& r : rolesFrom(f, CommunityRole::kMod)) {
    team.Push(json::Value::Array()
                  .Push(str(r.account))
                  .Push(str(std::string(state::RoleName(static_cast<CommunityRole>(r.role)))))
                  .Push(str(r.title)));
  }
  Result<json::Value> settings = json::ParseValue(f.data.settings);
  json::Value out = communityHead(f);
  out.Set("created_at", str(spaced(f.created)));
  setPending(out, f)
      .Set("description", str(f.data.description))
      .Set("flag_text", str(f.data.flag_text))
      .Set("settings", settings && settings->is_object() ? *settings : json::Value::Object())
      .Set("context", contextOf(f, observer))
      .Set("team", std::move(team));
  return out;
}

json::Value communityListItem(const CommunityFacts& f, const std::string& observer) {
  json::Value item = communityHead(f);
  setPending(item, f)
      .Set("created_at", str(spaced(f.created)))
      .Set("context", contextOf(f, observer));
  json::Value admins = json::Value::Array();
  for (const state::RoleData& r : f.roles) {
    if (r.role == static_cast<int>(CommunityRole::kAdmin)) admins.Push(str(r.account));
  }
  if (!admins.items().empty()) item.Set("admins", std::move(admins));
  return item;
}

// Every stored community, ranked (rank 1 first).
Result<std::vector<CommunityFacts>> rankedCommunities(const state::Reader& st) {
  Result<std::vector<std::string>> names = state::CommunityNames(st);
  if (!names) return Fail(names.error());
  std::vector<CommunityFacts> out;
  for (const std::string& name : *names) {
    Result<state::CommunityData> data = state::GetCommunity(st, name);
    if (!data) {
      if (data.error().IsNotFound()) continue;
      return Fail(data.error());
    }
    Result<CommunityFacts> facts = communityFacts(st, *std::move(data));
    if (!facts) return Fail(facts.error());
    out.push_back(*std::move(facts));
  }
  auto rankKey = [](const CommunityFacts& f) {
    return std::make_tuple(f.num_authors, f.num_pending, f.subscribers.size(),
                           !f.data.title.empty(), f.created, f.data.name);
  };
  std::sort(out.begin(), out.end(),
            [&](const auto& a, const auto& b) { return rankKey(a) > rankKey(b); });
  return out;
}

// The community asked for, or nullopt (unknown; a store error fails).
Result<std::optional<CommunityFacts>> findCommunity(const state::Reader& st,
                                                    const std::string& name) {
  Result<state::CommunityData> data = state::GetCommunity(st, name);
  if (!data) {
    if (data.error().IsNotFound()) return std::optional<CommunityFacts>();
    return Fail(data.error());
  }
  Result<CommunityFacts> facts = communityFacts(st, *std::move(data));
  if (!facts) return Fail(facts.error());
  return std::optional<CommunityFacts>(*std::move(facts));
}

std::unexpected<rpcError> communityMissing(const std::string& name) {
  return rpcFail(kChainError, "Community " + name + " does not exist");
}

// The fixed community a permissive node shows for a name it does not hold.
CommunityFacts madeUpCommunity(const std::string& name) {
  CommunityFacts f;
  f.data.name = name.empty() ? std::string(kDefaultCommunityName) : name;
  f.created = "2019-10-27T08:28:51";
  f.roles.push_back(state::RoleData{f.data.name, f.data.name, 8, ""});
  if (!state::IsCommunityName(f.data.name)) f.data.type_id = 1;
  return f;
}

}  // namespace

namespace {

// The community `params` name (or, in permissive mode, the fixed one of a
// name the store does not hold), shown by `show` for the member `who`
// names.
template <class Show>
HandlerResult namedCommunity(const Context& ctx, const json::Value& params, std::string_view who,
                             Show show) {
  const std::string name = bridgeCommunityName(params);
  const std::string account = textParam(paramsObject(params), who);
  Result<std::optional<CommunityFacts>> found = findCommunity(ctx.store, name);
  if (!found) return Fail(found.error());
  if (*found) return show(**found, account);
  if (ctx.strict) return communityMissing(name);
  return show(madeUpCommunity(name), account);
}

}  // namespace

HandlerResult handleBridgeCommunity(const Context& ctx, const json::Value& params) {
  return namedCommunity(ctx, params, "observer", communityObject);
}

HandlerResult handleBridgeCommunityContext(const Context& ctx, const json::Value& params) {
  return namedCommunity(ctx, params, "account", contextOf);
}

HandlerResult handleBridgeListCommunities(const Context& ctx, const json::Value& params) {
  const json::Value* p = paramsObject(params);
  std::expected<int64_t, rpcError> limit = checkedLimit(p, kMaxCommunities, kMaxCommunities);
  if (!limit) return std::unexpected(limit.error());
  std::string sort = textParam(p, "sort");
  if (sort.empty()) sort = "rank";
  if (sort != "rank" && sort != "new" && sort != "subs") {
    return rpcFail(kInvalidParams, "Unsupported sort, valid sorts: rank, new, subs");
  }
  Result<std::vector<CommunityFacts>> all = rankedCommunities(ctx.store);
  if (!all) return Fail(all.error());
  if (sort == "new") {
    std::stable_sort(all->begin(), all->end(), [](const auto& a, const auto& b) {
      return std::tie(a.created, a.data.name) > std::tie(b.created, b.data.name);
    });
  } else if (sort == "subs") {
    std::stable_sort(all->begin(), all->end(), [](const auto& a, const auto& b) {
      return a.subscribers.size() > b.subscribers.size();
    });
  }
  std::string query = textParam(p, "query");
  std::transform(query.begin(), query.end(), query.begin(), ::tolower);
  const std::string last = textParam(p, "last");
  size_t first = 0;
  if (!last.empty()) {
    auto at = std::find_if(all->begin(), all->end(),
                           [&](const CommunityFacts& f) { return f.data.name == last; });
    if (at == all->end()) return rpcFail(kInvalidParams, "invalid last: " + last);
    first = static_cast<size_t>(at - all->begin()) + 1;
  }
  const std::string observer = textParam(p, "observer");
  json::Value list = json::Value::Array();
  for (size_t i = first; i < all->size() && list.items().size() < size_t(*limit); ++i) {
    const CommunityFacts& f = (*all)[i];
    if (!query.empty()) {
      std::string text = f.data.title + " " + f.data.about;
      std::transform(text.begin(), text.end(), text.begin(), ::tolower);
      if (text.find(query) == std::string::npos) continue;
    }
    list.Push(communityListItem(f, observer));
  }
  return list;
}

namespace {

// [[name, title]] of the first `limit` communities (default `fallback`),
// ranked, or by subscribers when `by_subscribers`.
HandlerResult communityPairs(const Context& ctx, const json::Value& params, int64_t fallback,
                             bool by_subscribers) {
  const json::Value* p = paramsObject(params);
  std::expected<int64_t, rpcError> limit = checkedLimit(p, fallback, kMaxCommunities);
  if (!limit) return std::unexpected(limit.error());
  Result<std::vector<CommunityFacts>> all = rankedCommunities(ctx.store);
  if (!all) return Fail(all.error());
  if (by_subscribers) {
    std::stable_sort(all->begin(), all->end(), [](const auto& a, const auto& b) {
      return a.subscribers.size() > b.subscribers.size();
    });
  }
  json::Value list = json::Value::Array();
  for (const CommunityFacts& f : *all) {
    if (list.items().size() >= size_t(*limit)) break;
    list.Push(json::Value::Array().Push(str(f.data.name)).Push(str(f.shownTitle())));
  }
  return list;
}

}  // namespace

HandlerResult handleBridgeListPopCommunities(const Context& ctx, const json::Value& params) {
  return communityPairs(ctx, params, kDefaultPopCommunities, true);
}

HandlerResult handleBridgeTrendingTopics(const Context& ctx, const json::Value& params) {
  return communityPairs(ctx, params, kDefaultTrendingTopics, false);
}

HandlerResult handleBridgeListSubscribers(const Context& ctx, const json::Value& params) {
  const json::Value* p = paramsObject(params);
  const std::string name = textParam(p, "community");
  std::expected<int64_t, rpcError> limit = checkedLimit(p, kMaxSubscribers, kMaxSubscribers);
  if (!limit) return std::unexpected(limit.error());
  Result<std::optional<CommunityFacts>> found = findCommunity(ctx.store, name);
  if (!found) return Fail(found.error());
  if (!*found) return communityMissing(name);
  const CommunityFacts& f = **found;
  const std::string last = textParam(p, "last");
  if (!last.empty() && !f.subscribed(last)) return rpcFail(kInvalidParams, "invalid last: " + last);
  json::Value list = json::Value::Array();
  for (const state::SubscriptionData& s : f.subscribers) {
    if (!last.empty() && s.account <= last) continue;
    if (list.items().size() >= size_t(*limit)) break;
    std::string role = "guest", title;
    for (const state::RoleData& r : f.roles) {
      if (r.account != s.account) continue;
      role = std::string(state::RoleName(static_cast<CommunityRole>(r.role)));
      title = r.title;
    }
    list.Push(json::Value::Array()
                  .Push(str(s.account))
                  .Push(str(role))
                  .Push(title.empty() ? json::Value::Null() : str(title))
                  .Push(str(s.created)));
  }
  return list;
}

HandlerResult handleBridgeListAllSubscriptions(const Context& ctx, const json::Value& params) {
  const json::Value* p = paramsObject(params);
  // dhive sends the bare name; others {"account"} or [name].
  std::string account = params.is_string() ? params.as_string() : textParam(p, "account");
  if (account.empty() && params.is_array() && !params.items().empty() &&
      params.items()[0].is_string()) {
    account = params.items()[0].as_string();
  }
  if (account.empty()) return std::unexpected(invalidParams());
  Result<std::vector<state::SubscriptionData>> subs = state::SubscriptionsOf(ctx.store, account);
  if (!subs) return Fail(subs.error());
  Result<std::vector<CommunityFacts>> ranked = rankedCommunities(ctx.store);
  if (!ranked) return Fail(ranked.error());
  struct Row {
    int role = 0;
    size_t rank = 0;
    json::Value item;
  };
  std::vector<Row> rows;
  for (size_t rank = 0; rank < ranked->size(); ++rank) {
    const CommunityFacts& f = (*ranked)[rank];
    if (!f.subscribed(account)) continue;
    Result<state::RoleData> role = state::RoleIn(ctx.store, f.data.name, account);
    if (!role) return Fail(role.error());
    rows.push_back(
        Row{role->role, rank,
            json::Value::Array()
                .Push(str(f.data.name))
                .Push(str(f.shownTitle()))
                .Push(str(std::string(state::RoleName(static_cast<CommunityRole>(role->role)))))
                .Push(str(role->title))});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return std::tie(b.role, a.rank) < std::tie(a.role, b.rank);
  });
  json::Value list = json::Value::Array();
  for (Row& r : rows) list.Push(std::move(r.item));
  return list;
}

HandlerResult handleBridgeListCommunityRoles(const Context& ctx, const json::Value& params) {
  const json::Value* p = paramsObject(params);
  const std::string name = textParam(p, "community");
  std::expected<int64_t, rpcError> limit = checkedLimit(p, kDefaultRoles, kMaxRoles);
  if (!limit) return std::unexpected(limit.error());
  Result<std::optional<CommunityFacts>> found = findCommunity(ctx.store, name);
  if (!found) return Fail(found.error());
  if (!*found) return communityMissing(name);
  std::vector<state::RoleData> roles;
  for (state::RoleData& r : rolesFrom(**found, CommunityRole::kMuted)) {
    if (r.role != static_cast<int>(CommunityRole::kGuest)) roles.push_back(std::move(r));
  }
  const std::string last = textParam(p, "last");
  size_t first = 0;
  if (!last.empty()) {
    auto at = std::find_if(roles.begin(), roles.end(),
                           [&](const state::RoleData& r) { return r.account == last; });
    if (at == roles.end()) return rpcFail(kInvalidParams, "invalid last");
    first = static_cast<size_t>(at - roles.begin()) + 1;
  }
  json::Value list = json::Value::Array();
  for (size_t i = first; i < roles.size() && list.items().size() < size_t(*limit); ++i) {
    list.Push(
        json::Value::Array()
            .Push(str(roles[i].account))
            .Push(str(std::string(state::RoleName(static_cast<CommunityRole>(roles[i].role)))))
            .Push(str(roles[i].title)));
  }
  return list;
}

}  // namespace quillfin::rpc
