// The community layer ("bridge" methods): post views, discussions, account
// and ranked post lists, profiles, communities and payout statistics. Posts,
// votes, follows and reblogs come from the store; the node keeps no payouts
// or communities, so those figures are what a fresh post and an empty
// community show.
#include "rpc/bridge.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <span>
#include <tuple>

#include "base/timetext.h"
#include "json/bind.h"
#include "json/parse.h"
#include "keycodec/digest.h"
#include "rpc/blogs.h"
#include "rpc/communities.h"
#include "rpc/content_params.h"
#include "rpc/handlers.h"
#include "rpc/made_up_post.h"
#include "rpc/post_views.h"
#include "rpc/post_votes.h"
#include "state/social_records.h"

namespace quillfin::rpc {
namespace {

constexpr int64_t kMaxBridgeList = 100;

// The posts of a page a front end asks for in this many when it names no limit.
constexpr int64_t kDefaultPostsPage = 20;

struct LimitTagQuery {
  int64_t limit = 0;
  std::string tag;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("limit", &LimitTagQuery::limit),
                        json::F("tag", &LimitTagQuery::tag));
  }
};

// bridge.get_ranked_posts: {"sort", "tag", "observer", "start_author",
// "start_permlink", "limit"}.
struct RankedQuery {
  std::string sort;
  std::string tag;
  std::string observer;
  std::string start_author;
  std::string start_permlink;
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    using Q = RankedQuery;
    return json::Fields(json::F("sort", &Q::sort), json::F("tag", &Q::tag),
                        json::F("observer", &Q::observer),
                        json::F("start_author", &Q::start_author),
                        json::F("start_permlink", &Q::start_permlink), json::F("limit", &Q::limit));
  }
};

struct AccountPostsQuery {
  std::string account;
  std::string sort;
  std::string start_author;
  std::string start_permlink;
  std::string observer;
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    using Q = AccountPostsQuery;
    return json::Fields(json::F("account", &Q::account), json::F("sort", &Q::sort),
                        json::F("start_author", &Q::start_author),
                        json::F("start_permlink", &Q::start_permlink),
                        json::F("observer", &Q::observer), json::F("limit", &Q::limit));
  }
};

// Where a page of posts starts (after the start post, when one is named)
// and how many it holds.
struct PostsPage {
  std::string start_author;
  std::string start_permlink;
  size_t limit = 0;
};

// The ranked-posts query of {...} or [{...}, ...], read as far as it reads:
// a member of the wrong kind leaves it and the members after it unset.
RankedQuery bridgeRankedQuery(const json::Value& params) {
  return json::FirstShape<RankedQuery>(params, json::As<RankedQuery>(),
                                       json::FrontOf<RankedQuery>(),
                                       json::AsFarAsReads<RankedQuery>())
      .value_or(RankedQuery{});
}

bool newerPost(const state::PostData& a, const state::PostData& b) {
  return std::tie(a.created, a.author, a.permlink) > std::tie(b.created, b.author, b.permlink);
}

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

// Callers may send the community under either key, so both are read and effective() picks one.
// Both may be empty, in which case bridgeCommunity falls back to its default name.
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

json::Value zeroInt() { return json::Value::Int(0); }

}  // namespace

// The "/" keeps the two parts apart, so ("ab", "c") and ("a", "bc") hash different text.
// bridgeProfile and bridgeCommunity use it too, with a fixed word as the second part, so changing
// the key format changes the ids of posts, profiles and communities alike.
uint32_t stablePostID(std::string_view author, std::string_view permlink) {
  std::string key;
  key.reserve(author.size() + 1 + permlink.size());
  key.append(author).append("/").append(permlink);
  keycodec::Sha256Digest digest = keycodec::Sha256(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  // Each byte is widened to uint32_t before shifting; left alone it would be promoted to a signed
  // int, and a first byte of 0x80 or more would land in the sign bit. Digest bytes 12 34 56 78
  // (hex) give 0x12345678.
  return (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) | (uint32_t{digest[2]} << 8) |
         uint32_t{digest[3]};
}

LimitAndTag bridgeLimitAndTag(const json::Value& params) {
  auto limitAndTag = [](const LimitTagQuery& q) {
    return LimitAndTag{q.limit > 0 ? q.limit : LimitAndTag{}.limit, q.tag};
  };
  LimitAndTag out =
      json::FirstShape<LimitAndTag>(params,
                                    json::As<LimitTagQuery>(limitAndTag),       // {"limit", "tag"}
                                    json::FrontOf<LimitTagQuery>(limitAndTag))  // [{...}, ...]
          .value_or(LimitAndTag{});
  return out;
}

// The shapes are tried in order, and the first that fits decides. NonEmpty makes the object form
// decline when its account is empty. The "" fallback is what handleBridgeProfile turns into an
// invalid parameters error.
std::string bridgeProfileAccount(const json::Value& params) {
  using Q = ProfileQuery;
  return json::FirstShape<std::string>(
             params,
             json::As<Q>(json::NonEmpty(&Q::account)),  // {"account": name}
             json::FrontOf<Q>(&Q::account),             // [{"account": name}, ...]
             json::FrontOf<std::string>())              // [name, ...]
      .value_or("");
}

// The plural counterpart of bridgeProfileAccount: the last form expects the list of names as the
// first element, so [["alice","bob"]] gives two accounts. An empty result makes
// handleBridgeProfiles refuse the call.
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

namespace {

// The "profile" object of an account's posting metadata (else of its
// metadata), or null.
json::Value storedProfile(const state::AccountData& account) {
  for (const std::string* text : {&account.posting_json_metadata, &account.json_metadata}) {
    Result<json::Value> meta = json::ParseValue(*text);
    if (!meta || !meta->is_object()) continue;
    if (const json::Value* profile = meta->Find("profile"); profile && profile->is_object()) {
      return *profile;
    }
  }
  return json::Value::Null();
}

// The number of follows of `account` (`followers`: of others following it)
// of kind "blog"; 0 when they cannot be read.
size_t followCount(const state::Reader& st, const std::string& account, bool followers) {
  Result<std::vector<state::FollowData>> follows =
      followers ? st.FollowersOf(account, "", "blog", state::kNoLimit)
                : st.FollowingOf(account, "", "blog", state::kNoLimit);
  return follows ? follows->size() : 0;
}

}  // namespace

json::Value bridgeProfile(const state::State& st, const std::string& account,
                          const std::string& observer) {
  std::string created = NowTimeText();
  json::Value stored_profile = json::Value::Null();
  if (Result<state::AccountData> stored = st.GetAccount(account)) {
    created = stored->created;
    stored_profile = storedProfile(*stored);
  }
  size_t post_count = 0;
  if (auto posts = st.PostsByAuthor(account, state::kNoLimit)) post_count = posts->size();
  PostViews views(st);
  const double reputation = DisplayedReputation(views.RawReputation(account).value_or(0));

  json::Value profile = json::Value::Object();
  for (const char* key : {"about", "blacklist_description", "cover_image", "location",
                          "muted_list_description", "name", "profile_image", "website"}) {
    const json::Value* given = stored_profile.is_object() ? stored_profile.Find(key) : nullptr;
    profile.Set(key, str(given && given->is_string() ? given->as_string() : ""));
  }
  json::Value out = json::Value::Object();
  out.Set("active", str(created)).Set("blacklists", json::Value::Array());
  if (!observer.empty()) {
    auto observerFollows = [&](std::string_view what) {
      Result<state::FollowData> f = st.GetFollow(observer, account);
      return f && std::find(f->what.begin(), f->what.end(), what) != f->what.end();
    };
    out.Set("context", json::Value::Object()
                           .Set("followed", json::Value::Bool(observerFollows("blog")))
                           .Set("muted", json::Value::Bool(observerFollows("ignore"))));
  }
  out.Set("created", str(created))
      .Set("id", json::Value::Uint(stablePostID(account, "profile")))
      .Set("metadata", json::Value::Object().Set("profile", std::move(profile)))
      .Set("name", str(account))
      .Set("post_count", json::Value::Uint(post_count))
      .Set("reputation", json::Value::Double(reputation))
      .Set("stats", json::Value::Object()
                        .Set("followers", json::Value::Uint(followCount(st, account, true)))
                        .Set("following", json::Value::Uint(followCount(st, account, false)))
                        .Set("rank", zeroInt()));
  return out;
}

namespace {

// The community layer's refusal of a post it does not hold.
std::unexpected<rpcError> postMissing(const CommentRef& ref) {
  return rpcFail(kChainError, "Post @" + ref.author + "/" + ref.permlink + " does not exist");
}

// The "observer" of {...} or [{...}, ...]; empty when none is named.
std::string observerOf(const json::Value& params) {
  const json::Value* p = params.is_object()                             ? &params
                         : params.is_array() && !params.items().empty() ? &params.items()[0]
                                                                        : nullptr;
  const json::Value* v = p && p->is_object() ? p->Find("observer") : nullptr;
  return v && v->is_string() ? v->as_string() : "";
}

// The accounts `observer` muted (none for an empty observer).
Result<std::set<std::string>> mutedBy(const state::Reader& st, const std::string& observer) {
  std::set<std::string> out;
  if (observer.empty()) return out;
  Result<std::vector<state::FollowData>> muted =
      st.FollowingOf(observer, "", "ignore", state::kNoLimit);
  if (!muted) return Fail(muted.error());
  for (state::FollowData& f : *muted) out.insert(std::move(f.following));
  return out;
}

// The bridge views of posts for one observer: each with its community, and
// without the votes of the accounts the observer muted.
class ObserverViews {
 public:
  ObserverViews(const state::Reader& st, std::set<std::string> muted)
      : posts(st), communities_(st), muted_(std::move(muted)) {}

  bool Muted(const std::string& account) const { return muted_.contains(account); }
  Result<std::optional<PostCommunity>> CommunityOf(const PostFacts& f) {
    return communities_.Of(f);
  }
  Result<json::Value> View(const PostFacts& f, BridgeExtras extras = {}) {
    Result<std::optional<PostCommunity>> c = communities_.Of(f);
    if (!c) return Fail(c.error());
    extras.community = *std::move(c);
    extras.hidden_voters = &muted_;
    return BridgePost(f, extras);
  }

  PostViews posts;

 private:
  CommunityViews communities_;
  std::set<std::string> muted_;
};

// The views for the observer named in `params`.
Result<ObserverViews> observerViews(const state::Reader& st, const std::string& observer) {
  Result<std::set<std::string>> muted = mutedBy(st, observer);
  if (!muted) return Fail(muted.error());
  return ObserverViews(st, *std::move(muted));
}

}  // namespace

HandlerResult handleBridgePost(const Context& ctx, const json::Value& params) {
  CommentRef ref = parseContentRef(params);
  if (ref.author.empty() || ref.permlink.empty()) return std::unexpected(invalidParams());
  Result<state::PostData> post = ctx.store.GetContent(ref.author, ref.permlink);
  if (!post) {
    // Strict mode makes nothing up: a missing post is refused, as the
    // community layer refuses it.
    if (ctx.strict) return postMissing(ref);
    post = MadeUpPost(ref.author, ref.permlink, "Local Quillfin bridge post for script testing.");
  }
  Result<ObserverViews> views = observerViews(ctx.store, observerOf(params));
  if (!views) return Fail(views.error());
  Result<PostFacts> facts = views->posts.Facts(*std::move(post));
  if (!facts) return Fail(facts.error());
  return views->View(*facts);
}

HandlerResult handleBridgeNormalizePost(const Context& ctx, const json::Value& params) {
  // {"post": {...}}: the post given names the stored one; other forms name
  // it as get_post's do.
  const json::Value* post = params.is_object() ? params.Find("post") : nullptr;
  return handleBridgePost(ctx, post && post->is_object() ? *post : params);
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

namespace {

// Every live descendant of author/permlink, into `out`: each reply before
// its own replies, replies to the same post oldest first, each once (`seen`
// holds the keys collected, and the thread's root).
Status collectThread(const state::Reader& st, const std::string& author,
                     const std::string& permlink, std::vector<state::PostData>& out,
                     std::set<std::string>& seen) {
  Result<std::vector<state::PostData>> replies = st.RepliesOf(author, permlink, state::kNoLimit);
  if (!replies) return Fail(replies.error());
  std::reverse(replies->begin(), replies->end());
  for (state::PostData& reply : *replies) {
    if (!seen.insert(reply.author + "/" + reply.permlink).second) continue;
    std::string reply_author = reply.author, reply_permlink = reply.permlink;
    out.push_back(std::move(reply));
    if (Status s = collectThread(st, reply_author, reply_permlink, out, seen); !s) return s;
  }
  return Ok();
}

// The descendants of `root` (as collectThread lists them) in creation
// order, each after its parent however the times of a store read: the
// oldest post whose parent is already listed comes next, posts of the same
// second in the walk's order.
std::vector<state::PostData> inCreationOrder(const CommentRef& root,
                                             std::vector<state::PostData> thread) {
  std::set<std::string> listed = {root.author + "/" + root.permlink};
  std::vector<bool> taken(thread.size(), false);
  std::vector<state::PostData> out;
  out.reserve(thread.size());
  while (out.size() < thread.size()) {
    size_t next = thread.size();
    for (size_t i = 0; i < thread.size(); ++i) {
      if (taken[i] || !listed.contains(thread[i].parent_author + "/" + thread[i].parent_permlink)) {
        continue;
      }
      if (next == thread.size() || thread[i].created < thread[next].created) next = i;
    }
    // Every post of the walk descends from the root, so one is always ready.
    if (next == thread.size()) break;
    taken[next] = true;
    listed.insert(thread[next].author + "/" + thread[next].permlink);
    out.push_back(std::move(thread[next]));
  }
  return out;
}

}  // namespace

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

  std::vector<state::PostData> posts;
  std::set<std::string> seen = {ref.author + "/" + ref.permlink};
  if (Status s = collectThread(ctx.store, ref.author, ref.permlink, posts, seen); !s) {
    return Fail(s.error());
  }
  posts = inCreationOrder(ref, std::move(posts));
  posts.insert(posts.begin(), std::move(root_post));
  Result<ObserverViews> views = observerViews(ctx.store, observerOf(params));
  if (!views) return Fail(views.error());
  // A post by an account the observer muted goes with its whole subtree.
  std::set<std::string> dropped;
  for (const state::PostData& post : posts) {
    if (views->Muted(post.author) ||
        dropped.contains(post.parent_author + "/" + post.parent_permlink)) {
      dropped.insert(post.author + "/" + post.permlink);
    }
  }
  json::Value out = json::Value::Record();
  for (state::PostData& post : posts) {
    std::string key = post.author + "/" + post.permlink;
    if (dropped.contains(key)) continue;
    Result<PostFacts> facts = views->posts.Facts(std::move(post));
    if (!facts) return Fail(facts.error());
    std::erase_if(facts->replies, [&](const std::string& r) { return dropped.contains(r); });
    Result<json::Value> view =
        views->View(*facts, BridgeExtras{.list_replies = true, .show_pinned = true});
    if (!view) return Fail(view.error());
    out.Set(std::move(key), *std::move(view));
  }
  return out;
}

namespace {

// The bridge views of the page of `items` after the start post; the posts
// of accounts the observer muted are gray when `gray_muted`.
template <class Item, class PostOf, class ExtrasOf>
HandlerResult bridgePage(ObserverViews& views, std::vector<Item>& items, const PostsPage& page,
                         PostOf post_of, ExtrasOf extras_of, bool gray_muted) {
  std::optional<size_t> first = AfterStart(items, page.start_author, page.start_permlink, post_of);
  if (!first) {
    return rpcFail(kInvalidParams,
                   "Post " + page.start_author + "/" + page.start_permlink + " does not exist");
  }
  json::Value list = json::Value::Array();
  for (size_t i = *first; i < items.size() && list.items().size() < page.limit; ++i) {
    Result<PostFacts> facts = views.posts.Facts(post_of(items[i]));
    if (!facts) return Fail(facts.error());
    BridgeExtras extras = extras_of(items[i]);
    extras.observer_muted = gray_muted && views.Muted(facts->post.author);
    Result<json::Value> view = views.View(*facts, std::move(extras));
    if (!view) return Fail(view.error());
    list.Push(*std::move(view));
  }
  return list;
}

const state::PostData& postItself(const state::PostData& p) { return p; }
const state::PostData& entryPost(const BlogEntry& e) { return e.post; }
BridgeExtras noExtras(const state::PostData&) { return {}; }
BridgeExtras repliesExtras(const state::PostData&) { return BridgeExtras{.show_pinned = true}; }
BridgeExtras entryExtras(const BlogEntry& e) {
  return BridgeExtras{.list_replies = false, .reblogged_by = e.reblogged_by};
}

// The replies others wrote to any post of `account`, newest first.
Result<std::vector<state::PostData>> repliesTo(const state::Reader& st,
                                               const std::string& account) {
  Result<std::vector<state::PostData>> own = st.PostsByAuthor(account, state::kNoLimit);
  if (!own) return Fail(own.error());
  std::vector<state::PostData> out;
  for (const state::PostData& post : *own) {
    Result<std::vector<state::PostData>> replies =
        st.RepliesOf(post.author, post.permlink, state::kNoLimit);
    if (!replies) return Fail(replies.error());
    for (state::PostData& reply : *replies) {
      if (reply.author != account) out.push_back(std::move(reply));
    }
  }
  std::stable_sort(out.begin(), out.end(), newerPost);
  return out;
}

// The time text a month before the chain head's (empty when the head does
// not read).
std::string monthBeforeHead(const state::Reader& st) {
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return "";
  Result<int64_t> at = ParseTimeText(head->time);
  if (!at) return "";
  return FormatTimeText(*at - 30 * 24 * 3600);
}

}  // namespace

HandlerResult handleBridgeAccountPosts(const Context& ctx, const json::Value& params) {
  using Q = AccountPostsQuery;
  auto named = [](const Q& q) { return !q.account.empty(); };
  Q query = *json::FirstShape<Q>(params,
                                 json::As<Q>(json::When(named)),  // {"account", "sort", "limit"}
                                 json::FrontOf<Q>(),              // [{...}, ...]
                                 json::AsFarAsReads<Q>());        // what a failed read did fill
  if (query.account.empty()) return std::unexpected(invalidParams());
  if (query.limit > kMaxBridgeList) return limitRefused(query.limit, kMaxBridgeList);
  if (query.limit <= 0) query.limit = kDefaultPostsPage;
  const PostsPage page{query.start_author, query.start_permlink, static_cast<size_t>(query.limit)};
  const std::string& sort = query.sort;
  Result<ObserverViews> views = observerViews(ctx.store, query.observer);
  if (!views) return Fail(views.error());

  if (sort == "blog" || sort == "feed") {
    Result<std::vector<BlogEntry>> entries =
        sort == "blog" ? BlogOf(ctx.store, query.account)
                       : FeedOf(ctx.store, query.account, monthBeforeHead(ctx.store));
    if (!entries) return Fail(entries.error());
    if (sort == "blog") {
      // The owner's own posts in communities are not on its blog unless
      // it reblogged them.
      std::erase_if(*entries, [&](const BlogEntry& e) {
        return e.post.author == query.account && e.reblogged_by.empty() &&
               state::IsCommunityName(e.post.category);
      });
    } else {
      std::erase_if(*entries, [&](const BlogEntry& e) { return views->Muted(e.post.author); });
    }
    return bridgePage(*views, *entries, page, entryPost, entryExtras, sort == "blog");
  }
  Result<std::vector<state::PostData>> posts = std::vector<state::PostData>{};
  if (sort == "posts") {
    posts = ctx.store.PostsByAuthor(query.account, state::kNoLimit, state::AuthorPosts::kTopLevel);
  } else if (sort == "comments") {
    posts = ctx.store.PostsByAuthor(query.account, state::kNoLimit, state::AuthorPosts::kReplies);
  } else if (sort == "replies") {
    posts = repliesTo(ctx.store, query.account);
  } else if (sort == "payout" || sort.empty()) {
    // Nothing is paid out and nothing pending: every post and comment,
    // newest first.
    posts = ctx.store.PostsByAuthor(query.account, state::kNoLimit);
  } else {
    return rpcFail(kInvalidParams,
                   "Unsupported sort, valid sorts: blog, feed, posts, comments, replies, payout");
  }
  if (!posts) return Fail(posts.error());
  if (sort == "replies") {
    std::erase_if(*posts, [&](const state::PostData& p) { return views->Muted(p.author); });
    return bridgePage(*views, *posts, page, postItself, repliesExtras, false);
  }
  return bridgePage(*views, *posts, page, postItself, noExtras, true);
}

namespace {

// The ranking of a post by its votes and creation time: the log10 of its
// net rshares in units of ten million, signed, plus its creation time in
// units of `seconds_per_unit`.
double rankScore(const PostFacts& f, double seconds_per_unit) {
  int64_t net = 0;
  for (const state::VoteData& v : f.votes) net += v.rshares;
  const double m = static_cast<double>(net) / 10000000.0;
  const double s = std::log10(std::max(std::abs(m), 1.0)) * (m > 0 ? 1 : -1);
  Result<int64_t> t = ParseTimeText(f.post.created);
  return s + static_cast<double>(t.value_or(0)) / seconds_per_unit;
}

// Whether `post` is in the pool of `tag`: every post for "" and "all", the
// posts of a category or carrying the tag (in json_metadata.tags or as the
// category) otherwise; `category_only` for the payout sorts.
bool inPool(const state::PostData& post, const std::string& tag, bool category_only) {
  if (tag.empty() || tag == "all") return true;
  const std::string category = post.category.empty() ? post.parent_permlink : post.category;
  if (category == tag) return true;
  if (category_only) return false;
  Result<json::Value> meta = json::ParseValue(post.json_metadata);
  if (!meta || !meta->is_object()) return false;
  const json::Value* tags = meta->Find("tags");
  if (!tags || !tags->is_array()) return false;
  for (const json::Value& t : tags->items()) {
    if (t.is_string() && t.as_string() == tag) return true;
  }
  return false;
}

}  // namespace

namespace {

// The reasons of "muted_reasons_filter" in {...} or [{...}, ...]: the posts
// carrying any of them are left out.
std::set<int> mutedReasonsFilter(const json::Value& params) {
  const json::Value* p = params.is_object()                             ? &params
                         : params.is_array() && !params.items().empty() ? &params.items()[0]
                                                                        : nullptr;
  const json::Value* list = p && p->is_object() ? p->Find("muted_reasons_filter") : nullptr;
  std::set<int> out;
  if (!list || !list->is_array()) return out;
  for (const json::Value& v : list->items()) {
    if (std::optional<int64_t> n = v.as_int64()) out.insert(static_cast<int>(*n));
  }
  return out;
}

// One post of a ranked list with its community.
struct RankedPost {
  PostFacts facts;
  std::optional<PostCommunity> community;
  bool pinned = false;  // led the list as a pinned post
};

}  // namespace

HandlerResult handleBridgeRankedPosts(const Context& ctx, const json::Value& params) {
  RankedQuery query = bridgeRankedQuery(params);
  if (query.limit > kMaxBridgeList) return limitRefused(query.limit, kMaxBridgeList);
  if (query.limit <= 0) query.limit = kDefaultPostsPage;
  const std::string sort = query.sort.empty() ? "created" : query.sort;
  const bool by_payout = sort == "payout" || sort == "payout_comments" || sort == "muted";
  if (!by_payout && sort != "trending" && sort != "hot" && sort != "created") {
    return rpcFail(kInvalidParams,
                   "Unsupported sort, valid sorts: trending, hot, created, payout, "
                   "payout_comments, muted");
  }
  // The pool: one community's posts, those of the observer's communities
  // ("my"), a tag's, or all.
  std::set<std::string> communities;
  if (query.tag == "my") {
    if (query.observer.empty()) return rpcFail(kInvalidParams, "observer is required for tag my");
    Result<std::vector<state::SubscriptionData>> subs =
        state::SubscriptionsOf(ctx.store, query.observer);
    if (!subs) return Fail(subs.error());
    for (const state::SubscriptionData& sub : *subs) communities.insert(sub.community);
    if (communities.empty()) return json::Value::Array();
  } else if (state::IsCommunityName(query.tag)) {
    Result<state::CommunityData> c = state::GetCommunity(ctx.store, query.tag);
    if (!c && !c.error().IsNotFound()) return Fail(c.error());
    if (c) communities.insert(query.tag);
  }
  const bool in_communities = !communities.empty();

  // Which posts the sort lists: root posts, comments alone for
  // payout_comments, both for payout and muted; only root posts in
  // communities.
  const bool roots = sort != "payout_comments" || in_communities;
  const bool comments = by_payout && !in_communities;
  std::string payout_from, payout_to;
  if (sort == "payout") {
    Result<state::DynamicProperties> head = ctx.store.GetDynamicProperties();
    Result<int64_t> now = head ? ParseTimeText(head->time) : Result<int64_t>(NowUnix());
    const int64_t at = now.value_or(NowUnix());
    payout_from = FormatTimeText(at + 12 * 3600);
    payout_to = FormatTimeText(at + 36 * 3600);
  }
  std::vector<state::PostData> pool;
  Status walked = ctx.store.VisitNewestPosts([&](state::PostData& post) {
    const bool root = post.parent_author.empty();
    if (root ? !roots : !comments) return true;
    if (in_communities ? !communities.contains(post.category)
                       : !inPool(post, query.tag, by_payout)) {
      return true;
    }
    if (!payout_from.empty()) {
      const std::string payout_at = TimeAfter(post.created, kCashoutSeconds);
      if (payout_at <= payout_from || payout_at >= payout_to) return true;
    }
    pool.push_back(std::move(post));
    return true;
  });
  if (!walked) return Fail(walked.error());

  Result<ObserverViews> views = observerViews(ctx.store, query.observer);
  if (!views) return Fail(views.error());
  Result<std::vector<PostFacts>> facts = views->posts.Facts(std::move(pool));
  if (!facts) return Fail(facts.error());
  const std::set<int> drop_reasons = mutedReasonsFilter(params);
  std::vector<RankedPost> ranked;
  for (PostFacts& f : *facts) {
    Result<std::optional<PostCommunity>> c = views->CommunityOf(f);
    if (!c) return Fail(c.error());
    const std::vector<int> reasons = MutedReasons(f, *c);
    // Nothing is paid or pending on this node, so the muted sort lists the
    // gray posts themselves; the others leave out the observer's mutes,
    // and created the authors of low reputation.
    if (sort == "muted" ? reasons.empty() : views->Muted(f.post.author)) continue;
    if (sort == "created" && DisplayedReputation(f.author_reputation) < 1) continue;
    if (std::any_of(reasons.begin(), reasons.end(),
                    [&](int r) { return drop_reasons.contains(r); })) {
      continue;
    }
    ranked.push_back(RankedPost{std::move(f), *std::move(c)});
  }
  if (sort == "trending" || sort == "hot") {
    const double unit = sort == "trending" ? 240000 : 10000;
    std::vector<std::pair<double, size_t>> scores;
    for (size_t i = 0; i < ranked.size(); ++i) {
      scores.emplace_back(rankScore(ranked[i].facts, unit), i);
    }
    // Ties keep the newest first (the walk's order).
    std::stable_sort(scores.begin(), scores.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<RankedPost> sorted;
    sorted.reserve(ranked.size());
    for (const auto& [score, i] : scores) sorted.push_back(std::move(ranked[i]));
    ranked = std::move(sorted);
  }
  // In one community, trending and created lead with its pinned posts,
  // newest first.
  if (communities.size() == 1 && query.tag != "my" && (sort == "trending" || sort == "created")) {
    std::vector<RankedPost> pinned, rest;
    for (RankedPost& r : ranked) {
      r.pinned = r.community && r.community->pinned;
      (r.pinned ? pinned : rest).push_back(std::move(r));
    }
    std::stable_sort(pinned.begin(), pinned.end(), [](const RankedPost& a, const RankedPost& b) {
      return newerPost(a.facts.post, b.facts.post);
    });
    for (RankedPost& r : rest) pinned.push_back(std::move(r));
    ranked = std::move(pinned);
  }
  std::optional<size_t> first =
      AfterStart(ranked, query.start_author, query.start_permlink,
                 [](const RankedPost& r) -> const state::PostData& { return r.facts.post; });
  if (!first) {
    return rpcFail(kInvalidParams,
                   "Post " + query.start_author + "/" + query.start_permlink + " does not exist");
  }
  json::Value list = json::Value::Array();
  for (size_t i = *first; i < ranked.size() && list.items().size() < size_t(query.limit); ++i) {
    BridgeExtras extras{.show_pinned = ranked[i].pinned};
    extras.community = ranked[i].community;
    Result<json::Value> view = views->View(ranked[i].facts, std::move(extras));
    if (!view) return Fail(view.error());
    list.Push(*std::move(view));
  }
  return list;
}

namespace {

// bridge.get_account_posts_by_tag: {"account", "tag", "start_author",
// "start_permlink", "limit", "observer"}.
struct AccountTagQuery {
  std::string account;
  std::string tag;
  std::string start_author;
  std::string start_permlink;
  std::string observer;
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    using Q = AccountTagQuery;
    return json::Fields(json::F("account", &Q::account), json::F("tag", &Q::tag),
                        json::F("start_author", &Q::start_author),
                        json::F("start_permlink", &Q::start_permlink),
                        json::F("observer", &Q::observer), json::F("limit", &Q::limit));
  }
};

}  // namespace

HandlerResult handleBridgeAccountPostsByTag(const Context& ctx, const json::Value& params) {
  using Q = AccountTagQuery;
  Q query =
      *json::FirstShape<Q>(params, json::As<Q>(), json::FrontOf<Q>(), json::AsFarAsReads<Q>());
  if (query.account.empty()) return std::unexpected(invalidParams());
  if (query.limit > kMaxBridgeList) return limitRefused(query.limit, kMaxBridgeList);
  if (query.limit <= 0) query.limit = kDefaultPostsPage;
  Result<std::vector<state::PostData>> posts =
      ctx.store.PostsByAuthor(query.account, state::kNoLimit, state::AuthorPosts::kTopLevel);
  if (!posts) return Fail(posts.error());
  std::erase_if(*posts, [&](const state::PostData& p) { return !inPool(p, query.tag, false); });
  Result<ObserverViews> views = observerViews(ctx.store, query.observer);
  if (!views) return Fail(views.error());
  const PostsPage page{query.start_author, query.start_permlink, static_cast<size_t>(query.limit)};
  return bridgePage(*views, *posts, page, postItself, noExtras, true);
}

HandlerResult handleBridgeProfile(const Context& ctx, const json::Value& params) {
  std::string account = bridgeProfileAccount(params);
  if (account.empty()) return std::unexpected(invalidParams());
  return bridgeProfile(ctx.store, account, observerOf(params));
}

HandlerResult handleBridgeProfiles(const Context& ctx, const json::Value& params) {
  std::vector<std::string> accounts = bridgeProfileAccounts(params);
  if (accounts.empty()) return std::unexpected(invalidParams());
  json::Value list = json::Value::Array();
  const std::string observer = observerOf(params);
  for (const std::string& account : accounts) {
    list.Push(bridgeProfile(ctx.store, account, observer));
  }
  return list;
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
