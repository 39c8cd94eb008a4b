// The community layer ("bridge" methods): post views, discussions, account
// and ranked post lists, profiles, communities and payout statistics. The
// mock chain tracks no payouts, vote weights, communities or social graph,
// so those figures are fixed and only names, texts, times and counts come
// from the store.
#include "rpc/bridge.h"

#include <set>
#include <span>

#include "base/timetext.h"
#include "json/bind.h"
#include "json/parse.h"
#include "keycodec/digest.h"
#include "rpc/content_params.h"
#include "rpc/handlers.h"
#include "rpc/made_up_post.h"
#include "rpc/post_votes.h"

namespace quillfin::rpc {
namespace {

constexpr int64_t kMaxBridgeList = 100;
constexpr int64_t kMaxProfilePostCount = 500;
constexpr char kCommunityText[] = "Local Quillfin community for script testing.";

struct RankedQuery {
  int64_t limit = 0;
  std::string tag;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("limit", &RankedQuery::limit), json::F("tag", &RankedQuery::tag));
  }
};

struct AccountPostsQuery {
  std::string account;
  std::string sort;
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &AccountPostsQuery::account),
                        json::F("sort", &AccountPostsQuery::sort),
                        json::F("limit", &AccountPostsQuery::limit));
  }
};

struct ProfileQuery {
  std::string account;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &ProfileQuery::account));
  }
};

struct ProfilesQuery {
  std::vector<std::string> accounts;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("accounts", &ProfilesQuery::accounts));
  }
};

struct CommunityQuery {
  std::string name;
  std::string community;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("name", &CommunityQuery::name),
                        json::F("community", &CommunityQuery::community));
  }
  std::string effective() const { return name.empty() ? community : name; }
};

json::Value str(std::string s) { return json::Value::String(std::move(s)); }

json::Value parsedMetadata(const std::string& text) {
  if (text.empty()) return json::Value::Object();
  // Stored metadata is whatever the client sent; anything that is not an
  // object (or null) is shown as an empty object rather than an error.
  Result<json::Value> parsed = json::ParseValue(text);
  if (!parsed) return json::Value::Object();
  if (parsed->is_null()) return json::Value::Null();
  if (parsed->is_object()) return *std::move(parsed);
  return json::Value::Object();
}

std::string derivedCategory(const state::PostData& post) {
  if (!post.category.empty()) return post.category;
  if (!post.parent_permlink.empty()) return post.parent_permlink;
  return "blog";
}

// The post's bridge view with its votes read from the store.
Result<json::Value> bridgePostWithVotes(const state::Reader& st, state::PostData post) {
  Result<std::vector<state::VoteData>> votes = PostVotes(st, post);
  if (!votes) return Fail(votes.error());
  return bridgePost(std::move(post), *votes);
}

HandlerResult bridgePostList(const state::Reader& st, std::vector<state::PostData>& posts) {
  json::Value list = json::Value::Array();
  for (state::PostData& post : posts) {
    Result<json::Value> shown = bridgePostWithVotes(st, std::move(post));
    if (!shown) return Fail(shown.error());
    list.Push(*std::move(shown));
  }
  return list;
}

json::Value zeroInt() { return json::Value::Int(0); }

}  // namespace

uint32_t stablePostID(std::string_view author, std::string_view permlink) {
  std::string key;
  key.reserve(author.size() + 1 + permlink.size());
  key.append(author).append("/").append(permlink);
  keycodec::Sha256Digest digest = keycodec::Sha256(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  return (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) | (uint32_t{digest[2]} << 8) |
         uint32_t{digest[3]};
}

json::Value bridgePost(state::PostData post, const std::vector<state::VoteData>& votes_cast) {
  const std::string category = derivedCategory(post);
  const bool reply = !post.parent_author.empty();
  std::string url = "/" + category + "/@";
  if (reply) {
    url +=
        post.parent_author + "/" + post.parent_permlink + "#@" + post.author + "/" + post.permlink;
  } else {
    url += post.author + "/" + post.permlink;
  }

  json::Value votes = json::Value::Array();
  size_t vote_count = 0;
  if (!votes_cast.empty()) {
    vote_count = votes_cast.size();
    for (const state::VoteData& v : votes_cast) {
      votes.Push(json::Value::Object()
                     .Set("rshares", json::Value::Int(v.rshares))
                     .Set("voter", str(v.voter)));
    }
  } else if (post.active_votes) {
    vote_count = post.active_votes->size();
    for (std::string& voter : *post.active_votes) {
      votes.Push(
          json::Value::Object().Set("rshares", zeroInt()).Set("voter", str(std::move(voter))));
    }
  }

  json::Value beneficiaries = json::Value::Array();
  if (post.beneficiaries) {
    for (const state::BeneficiaryData& b : *post.beneficiaries) {
      beneficiaries.Push(json::Value::Object()
                             .Set("account", str(b.account))
                             .Set("weight", json::Value::Uint(b.weight)));
    }
  }

  json::Value stats = json::Value::Object()
                          .Set("flag_weight", zeroInt())
                          .Set("gray", json::Value::Bool(false))
                          .Set("hide", json::Value::Bool(false))
                          .Set("total_votes", json::Value::Uint(vote_count));

  const uint32_t post_id = stablePostID(post.author, post.permlink);
  json::Value out = json::Value::Object();
  out.Set("active_votes", std::move(votes))
      .Set("author", str(post.author))
      .Set("author_payout_value", str("0.000 HBD"))
      .Set("author_reputation", json::Value::Int(25))
      .Set("beneficiaries", std::move(beneficiaries))
      .Set("blacklists", json::Value::Array())
      .Set("body", str(std::move(post.body)))
      .Set("category", str(category))
      .Set("children", zeroInt())
      .Set("created", str(post.created))
      .Set("curator_payout_value", str("0.000 HBD"))
      .Set("depth", json::Value::Int(reply ? 1 : 0))
      .Set("is_paidout", json::Value::Bool(false))
      .Set("json_metadata", parsedMetadata(post.json_metadata))
      .Set("max_accepted_payout",
           str(post.max_accepted_payout.empty() ? std::string("1000000.000 HBD")
                                                : post.max_accepted_payout.Text()))
      .Set("parent_author", str(post.parent_author))
      .Set("parent_permlink", str(post.parent_permlink))
      .Set("payout", zeroInt())
      .Set("pending_payout_value", str("0.000 HBD"))
      .Set("percent_hbd", json::Value::Uint(post.percent_hbd.value_or(10000)))
      .Set("permlink", str(post.permlink))
      .Set("post_id", json::Value::Uint(post_id))
      .Set("reblogs", zeroInt())
      .Set("replies", json::Value::Array())
      .Set("stats", std::move(stats))
      .Set("title", str(std::move(post.title)))
      .Set("updated", str(post.created))
      .Set("url", str(std::move(url)));
  return out;
}

LimitAndTag bridgeLimitAndTag(const json::Value& params) {
  auto limitAndTag = [](const RankedQuery& q) {
    return LimitAndTag{q.limit > 0 ? q.limit : LimitAndTag{}.limit, q.tag};
  };
  LimitAndTag out =
      json::FirstShape<LimitAndTag>(params,
                                    json::As<RankedQuery>(limitAndTag),       // {"limit", "tag"}
                                    json::FrontOf<RankedQuery>(limitAndTag))  // [{...}, ...]
          .value_or(LimitAndTag{});
  return out;
}

std::string bridgeProfileAccount(const json::Value& params) {
  using Q = ProfileQuery;
  return json::FirstShape<std::string>(
             params,
             json::As<Q>(json::NonEmpty(&Q::account)),  // {"account": name}
             json::FrontOf<Q>(&Q::account),             // [{"account": name}, ...]
             json::FrontOf<std::string>())              // [name, ...]
      .value_or("");
}

std::vector<std::string> bridgeProfileAccounts(const json::Value& params) {
  using Q = ProfilesQuery;
  return json::FirstShape<std::vector<std::string>>(
             params,
             json::As<Q>(json::NonEmpty(&Q::accounts)),  // {"accounts": [name, ...]}
             json::FrontOf<Q>(&Q::accounts),             // [{"accounts": [...]}, ...]
             json::FrontOf<std::vector<std::string>>())  // [[name, ...], ...]
      .value_or(std::vector<std::string>{});
}

std::string bridgeCommunityName(const json::Value& params) {
  using Q = CommunityQuery;
  return json::FirstShape<std::string>(params,
                                       json::As<Q>(&Q::effective),  // {"name"|"community": name}
                                       json::FrontOf<Q>(&Q::effective))  // [{...}, ...]
      .value_or("");
}

json::Value bridgeProfile(const state::State& st, const std::string& account) {
  std::string created = NowTimeText();
  if (Result<state::AccountData> stored = st.GetAccount(account)) created = stored->created;
  size_t post_count = 0;
  if (auto posts = st.PostsByAuthor(account, kMaxProfilePostCount)) post_count = posts->size();

  json::Value profile = json::Value::Object()
                            .Set("about", str(""))
                            .Set("blacklist_description", str(""))
                            .Set("cover_image", str(""))
                            .Set("location", str(""))
                            .Set("muted_list_description", str(""))
                            .Set("name", str(account))
                            .Set("profile_image", str(""))
                            .Set("website", str(""));
  json::Value out = json::Value::Object();
  out.Set("active", str(created))
      .Set("blacklists", json::Value::Array())
      .Set("context", json::Value::Object()
                          .Set("followed", json::Value::Bool(false))
                          .Set("muted", json::Value::Bool(false)))
      .Set("created", str(created))
      .Set("id", json::Value::Uint(stablePostID(account, "profile")))
      .Set("metadata", json::Value::Object().Set("profile", std::move(profile)))
      .Set("name", str(account))
      .Set("post_count", json::Value::Uint(post_count))
      .Set("reputation", json::Value::Int(25))
      .Set("stats", json::Value::Object()
                        .Set("followers", zeroInt())
                        .Set("following", zeroInt())
                        .Set("rank", zeroInt()));
  return out;
}

json::Value bridgeCommunity(const std::string& name) {
  const std::string effective = name.empty() ? std::string(kDefaultCommunityName) : name;
  json::Value team = json::Value::Array().Push(
      json::Value::Array().Push(str(effective)).Push(str("owner")).Push(str("")));
  json::Value out = json::Value::Object();
  out.Set("about", str(kCommunityText))
      .Set("admins", json::Value::Array())
      .Set("avatar_url", str(""))
      .Set("context", json::Value::Object()
                          .Set("role", str("guest"))
                          .Set("subscribed", json::Value::Bool(false))
                          .Set("title", str("")))
      .Set("created_at", str("2019-10-27 08:28:51"))
      .Set("description", str(kCommunityText))
      .Set("flag_text", str(""))
      .Set("id", json::Value::Uint(stablePostID(effective, "community")))
      .Set("is_nsfw", json::Value::Bool(false))
      .Set("lang", str("en"))
      .Set("name", str(effective))
      .Set("num_authors", zeroInt())
      .Set("num_pending", zeroInt())
      .Set("settings", json::Value::Object())
      .Set("subscribers", zeroInt())
      .Set("sum_pending", zeroInt())
      .Set("team", std::move(team))
      .Set("title", str(effective))
      .Set("type_id", json::Value::Int(1));
  return out;
}

namespace {

// The community layer's refusal of a post it does not hold.
std::unexpected<rpcError> postMissing(const CommentRef& ref) {
  return rpcFail(kChainError, "Post @" + ref.author + "/" + ref.permlink + " does not exist");
}

}  // namespace

HandlerResult handleBridgePost(const Context& ctx, const json::Value& params) {
  CommentRef ref = parseContentRef(params);
  if (ref.author.empty() || ref.permlink.empty()) return std::unexpected(invalidParams());
  Result<state::PostData> post = ctx.store.GetContent(ref.author, ref.permlink);
  if (post) {
    Result<json::Value> shown = bridgePostWithVotes(ctx.store, *std::move(post));
    if (!shown) return Fail(shown.error());
    return *std::move(shown);
  }
  // Strict mode makes nothing up: a missing post is refused, as the
  // community layer refuses it.
  if (ctx.strict) return postMissing(ref);
  return bridgePost(
      MadeUpPost(ref.author, ref.permlink, "Local Quillfin bridge post for script testing."));
}

HandlerResult handleBridgePostHeader(const Context& ctx, const json::Value& params) {
  HandlerResult post = handleBridgePost(ctx, params);
  if (!post) return post;
  json::Value header = json::Value::Object();
  for (const char* key : {"author", "category", "depth", "permlink"}) {
    const json::Value* member = post->is_absent() ? nullptr : post->Find(key);
    header.Set(key, member ? *member : json::Value::Null());
  }
  return header;
}

HandlerResult handleBridgeDiscussion(const Context& ctx, const json::Value& params) {
  CommentRef ref = parseContentRef(params);
  if (ref.author.empty() || ref.permlink.empty()) return std::unexpected(invalidParams());
  Result<state::PostData> root = ctx.store.GetContent(ref.author, ref.permlink);
  // Strict mode makes nothing up: a discussion of a missing post is refused,
  // as the community layer refuses it.
  if (!root && ctx.strict) return postMissing(ref);
  state::PostData root_post =
      root ? *std::move(root)
           : MadeUpPost(ref.author, ref.permlink, "Local Quillfin bridge discussion root.");

  Result<std::vector<state::PostData>> posts =
      ctx.store.RepliesOf(ref.author, ref.permlink, state::kNoLimit);
  if (!posts) return Fail(posts.error());

  posts->insert(posts->begin(), std::move(root_post));
  json::Value out = json::Value::Object();
  for (state::PostData& post : *posts) {
    std::string key = post.author + "/" + post.permlink;
    Result<json::Value> shown = bridgePostWithVotes(ctx.store, std::move(post));
    if (!shown) return Fail(shown.error());
    out.Set(std::move(key), *std::move(shown));
  }
  return out;
}

HandlerResult handleBridgeAccountPosts(const Context& ctx, const json::Value& params) {
  using Q = AccountPostsQuery;
  auto named = [](const Q& q) { return !q.account.empty(); };
  Q query = *json::FirstShape<Q>(params,
                                 json::As<Q>(json::When(named)),  // {"account", "sort", "limit"}
                                 json::FrontOf<Q>(),              // [{...}, ...]
                                 json::AsFarAsReads<Q>());        // what a failed read did fill
  if (query.account.empty()) return std::unexpected(invalidParams());
  if (query.limit > kMaxBridgeList) return limitRefused(query.limit, kMaxBridgeList);
  if (query.limit <= 0) query.limit = kMaxBridgeList;

  const bool replies_only = query.sort == "replies";
  Result<std::vector<state::PostData>> posts = ctx.store.PostsByAuthor(
      query.account, static_cast<size_t>(query.limit),
      replies_only ? state::AuthorPosts::kReplies : state::AuthorPosts::kAll);
  if (!posts) return Fail(posts.error());
  return bridgePostList(ctx.store, *posts);
}

HandlerResult handleBridgeRankedPosts(const Context& ctx, const json::Value& params) {
  LimitAndTag query = bridgeLimitAndTag(params);
  if (query.limit > kMaxBridgeList) return limitRefused(query.limit, kMaxBridgeList);
  const size_t limit = static_cast<size_t>(query.limit);
  Result<std::vector<state::PostData>> posts =
      query.tag.empty() ? ctx.store.NewestPosts(limit) : ctx.store.PostsTagged(query.tag, limit);
  if (!posts) return Fail(posts.error());
  return bridgePostList(ctx.store, *posts);
}

HandlerResult handleBridgeProfile(const Context& ctx, const json::Value& params) {
  std::string account = bridgeProfileAccount(params);
  if (account.empty()) return std::unexpected(invalidParams());
  return bridgeProfile(ctx.store, account);
}

HandlerResult handleBridgeProfiles(const Context& ctx, const json::Value& params) {
  std::vector<std::string> accounts = bridgeProfileAccounts(params);
  if (accounts.empty()) return std::unexpected(invalidParams());
  json::Value list = json::Value::Array();
  for (const std::string& account : accounts) list.Push(bridgeProfile(ctx.store, account));
  return list;
}

HandlerResult handleBridgeCommunity(const Context&, const json::Value& params) {
  return bridgeCommunity(bridgeCommunityName(params));
}

HandlerResult handleBridgeListCommunities(const Context&, const json::Value& params) {
  // The limit and query are read for the clients' sake; there is only ever
  // one community to list.
  if (LimitAndTag asked = bridgeLimitAndTag(params); asked.limit > kMaxBridgeList) {
    return limitRefused(asked.limit, kMaxBridgeList);
  }
  return json::Value::Array().Push(bridgeCommunity(bridgeCommunityName(params)));
}

HandlerResult handleBridgeListPopCommunities(const Context&, const json::Value& params) {
  json::Value community = bridgeCommunity(bridgeCommunityName(params));
  json::Value pair =
      json::Value::Array().Push(*community.Find("name")).Push(*community.Find("title"));
  return json::Value::Array().Push(std::move(pair));
}

HandlerResult handleBridgeTrendingTopics(const Context& ctx, const json::Value& params) {
  return handleBridgeListPopCommunities(ctx, params);
}

HandlerResult handleBridgePayoutStats(const Context& ctx, const json::Value&) {
  Result<uint64_t> posts = ctx.store.CountPosts();
  if (!posts) return Fail(posts.error());
  Result<uint64_t> authors = ctx.store.CountAuthors();
  if (!authors) return Fail(authors.error());
  json::Value item = json::Value::Array()
                         .Push(str("@local"))
                         .Push(str("@local"))
                         .Push(zeroInt())
                         .Push(json::Value::Uint(*posts))
                         .Push(json::Value::Uint(*authors));
  return json::Value::Object()
      .Set("blogs", zeroInt())
      .Set("items", json::Value::Array().Push(std::move(item)))
      .Set("total", zeroInt());
}

}  // namespace quillfin::rpc
