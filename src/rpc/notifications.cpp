#include "rpc/notifications.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "base/timetext.h"
#include "json/bind.h"
#include "rpc/handlers.h"
#include "rpc/post_views.h"
#include "state/social_records.h"

namespace quillfin::rpc {
namespace {

// 2016-03-24T16:00:00, the chain's first block.
constexpr int64_t kGenesisUnix = 1458835200;
constexpr int64_t kWindowSeconds = 90 * 24 * 3600;
constexpr int64_t kVoteRshares = 10000000000;
constexpr int kNeutralScore = 25;

int typeNumber(const std::string& type) {
  static const std::map<std::string, int> kNumbers = {
      {"new_community", 1}, {"set_role", 2},    {"set_props", 3}, {"set_title", 4},
      {"mute_post", 5},     {"unmute_post", 6}, {"pin_post", 7},  {"unpin_post", 8},
      {"flag_post", 9},     {"subscribe", 11},  {"reply", 12},    {"reply_comment", 13},
      {"reblog", 14},       {"follow", 15},     {"mention", 16},  {"vote", 17},
  };
  auto it = kNumbers.find(type);
  return it == kNumbers.end() ? 0 : it->second;
}

int reputationScore(int64_t raw) {
  if (raw == 0) return kNeutralScore;
  const double magnitude = std::log10(std::abs(static_cast<double>(raw)));
  const double x = std::max(magnitude - 9, 0.0) * (raw < 0 ? -1 : 1);
  return static_cast<int>(std::lround(x * 7.5 + 25));
}

// The account names a post's body mentions ("@name"), without its author.
std::set<std::string> mentionedIn(const state::PostData& post) {
  std::set<std::string> names;
  const std::string& body = post.body;
  for (size_t at = body.find('@'); at != std::string::npos; at = body.find('@', at + 1)) {
    // An "@" inside a word (an e-mail address) mentions nobody.
    if (at > 0) {
      const char before = body[at - 1];
      if (std::isalnum(static_cast<unsigned char>(before)) || before == '.' || before == '-' ||
          before == '_' || before == '/') {
        continue;
      }
    }
    size_t end = at + 1;
    while (end < body.size() && (std::islower(static_cast<unsigned char>(body[end])) ||
                                 std::isdigit(static_cast<unsigned char>(body[end])) ||
                                 body[end] == '.' || body[end] == '-')) {
      ++end;
    }
    std::string name = body.substr(at + 1, end - at - 1);
    while (!name.empty() && (name.back() == '.' || name.back() == '-')) name.pop_back();
    if (name.size() >= 3 && name.size() <= 16 && name != post.author) names.insert(name);
  }
  return names;
}

class Collector {
 public:
  Collector(const state::Reader& st, const std::string& account) : st_(st), account_(account) {}

  Status Collect() {
    Result<state::DynamicProperties> head = st_.GetDynamicProperties();
    Result<int64_t> now = head ? ParseTimeText(head->time) : Result<int64_t>(NowUnix());
    now_ = now.value_or(NowUnix());
    head_time_ = FormatTimeText(now_);
    Result<std::vector<state::FollowData>> ignored =
        st_.FollowingOf(account_, "", "ignore", state::kNoLimit);
    if (!ignored) return Fail(ignored.error());
    for (const state::FollowData& f : *ignored) ignored_.insert(f.following);

    Result<std::vector<state::PostData>> own = st_.PostsByAuthor(account_, state::kNoLimit);
    if (!own) return Fail(own.error());
    for (const state::PostData& post : *own) {
      if (Status s = aboutPost(post); !s) return s;
    }
    if (Status s = mentions(); !s) return s;
    Result<std::vector<state::FollowData>> followers =
        st_.FollowersOf(account_, "", "blog", state::kNoLimit);
    if (!followers) return Fail(followers.error());
    for (const state::FollowData& f : *followers) {
      // A follow record keeps no time: it shows at the head's.
      if (Status s = addByReputation("follow", f.follower, head_time_, "@" + f.follower, "",
                                     "@" + f.follower + " followed you");
          !s) {
        return s;
      }
    }
    if (Status s = communityAccount(); !s) return s;
    Result<std::vector<state::CommunityNoticeData>> notices =
        state::CommunityNoticesTo(st_, account_);
    if (!notices) return Fail(notices.error());
    for (state::CommunityNoticeData& n : *notices) {
      std::string url = n.post.empty() ? "c/" + n.community : "@" + n.post;
      add(Notification{0, n.type, n.score, n.date, std::move(n.msg), std::move(url),
                       std::move(n.post)},
          n.src);
    }
    return Ok();
  }

  std::vector<Notification> Sorted() {
    // Counters among those of the same second and type, in a fixed order.
    std::sort(found_.begin(), found_.end(), [](const Notification& a, const Notification& b) {
      return std::tie(a.date, a.type, a.url, a.msg) < std::tie(b.date, b.type, b.url, b.msg);
    });
    std::map<std::pair<int64_t, int>, uint64_t> counters;
    for (Notification& n : found_) {
      const int64_t seconds =
          std::max<int64_t>(0, ParseTimeText(n.date).value_or(0) - kGenesisUnix);
      const int type = typeNumber(n.type);
      const uint64_t counter = counters[{seconds, type}]++;
      n.id = ((static_cast<uint64_t>(seconds) << 6 | static_cast<uint64_t>(type)) << 22) |
             (counter & 0x3FFFFF);
    }
    std::sort(found_.begin(), found_.end(),
              [](const Notification& a, const Notification& b) { return a.id > b.id; });
    return std::move(found_);
  }

 private:
  // Replies to, reblogs of and votes on one of the account's posts.
  Status aboutPost(const state::PostData& post) {
    const std::string key = post.author + "/" + post.permlink;
    const bool root = post.parent_author.empty();
    Result<std::vector<state::PostData>> replies =
        st_.RepliesOf(post.author, post.permlink, state::kNoLimit);
    if (!replies) return Fail(replies.error());
    for (const state::PostData& r : *replies) {
      const std::string type = root ? "reply" : "reply_comment";
      const std::string what = root ? "post" : "comment";
      if (Status s = addByReputation(type, r.author, r.created, "@" + r.author + "/" + r.permlink,
                                     key, "@" + r.author + " replied to your " + what);
          !s) {
        return s;
      }
    }
    if (root) {
      Result<std::vector<std::string>> rebloggers = st_.RebloggedBy(post.author, post.permlink);
      if (!rebloggers) return Fail(rebloggers.error());
      for (const std::string& name : *rebloggers) {
        std::string time = head_time_;
        Result<std::vector<state::ReblogData>> reblogs = st_.ReblogsOf(name);
        if (!reblogs) return Fail(reblogs.error());
        for (const state::ReblogData& r : *reblogs) {
          if (r.author == post.author && r.permlink == post.permlink) time = r.time;
        }
        if (Status s = addByReputation("reblog", name, time, "@" + key, key,
                                       "@" + name + " reblogged your post");
            !s) {
          return s;
        }
      }
    }
    Result<std::vector<state::VoteData>> votes = st_.VotesOn(post.author, post.permlink);
    if (!votes) return Fail(votes.error());
    for (const state::VoteData& v : *votes) {
      if (v.rshares < kVoteRshares) continue;
      add(Notification{0, "vote", kNeutralScore, v.time, "@" + v.voter + " voted on your post",
                       "@" + key, key},
          v.voter);
    }
    return Ok();
  }

  // For a community's own account: its creation and its subscribers.
  Status communityAccount() {
    Result<state::CommunityData> community = state::GetCommunity(st_, account_);
    if (!community) return community.error().IsNotFound() ? Ok() : Fail(community.error());
    const std::string url = "c/" + account_;
    if (Result<state::AccountData> a = st_.GetAccount(account_)) {
      add(Notification{0, "new_community", 35, a->created, "@" + account_ + " was created", url,
                       ""},
          "");
    }
    Result<std::vector<state::SubscriptionData>> subs = state::SubscribersOf(st_, account_);
    if (!subs) return Fail(subs.error());
    for (const state::SubscriptionData& sub : *subs) {
      if (Status s = addByReputation("subscribe", sub.account, sub.created, url, "",
                                     "@" + sub.account + " subscribed to " + community->title);
          !s) {
        return s;
      }
    }
    return Ok();
  }

  Status mentions() {
    std::vector<state::PostData> mentioning;
    Status walked = st_.VisitNewestPosts([&](state::PostData& post) {
      if (post.author != account_ && mentionedIn(post).contains(account_)) {
        mentioning.push_back(std::move(post));
      }
      return true;
    });
    if (!walked) return walked;
    for (const state::PostData& post : mentioning) {
      const size_t others = mentionedIn(post).size() - 1;
      const std::string key = post.author + "/" + post.permlink;
      if (Status s = addByReputation(
              "mention", post.author, post.created, "@" + key, key,
              "@" + post.author + " mentioned you and " + std::to_string(others) + " others");
          !s) {
        return s;
      }
    }
    return Ok();
  }

  Status addByReputation(const std::string& type, const std::string& src, const std::string& date,
                         const std::string& url, const std::string& post, const std::string& msg) {
    Result<int64_t> raw = views_.RawReputation(src);
    if (!raw) return Fail(raw.error());
    const int score = reputationScore(*raw);
    if (score <= 0) return Ok();
    add(Notification{0, type, score, date, msg, url, post}, src);
    return Ok();
  }

  void add(Notification n, const std::string& src) {
    if (src == account_ || ignored_.contains(src)) return;
    Result<int64_t> at = ParseTimeText(n.date);
    if (!at || *at < now_ - kWindowSeconds) return;
    found_.push_back(std::move(n));
  }

  const state::Reader& st_;
  const std::string& account_;
  PostViews views_{st_};
  int64_t now_ = 0;
  std::string head_time_;
  std::set<std::string> ignored_;
  std::vector<Notification> found_;
};

}  // namespace

Result<std::vector<Notification>> NotificationsOf(const state::Reader& st,
                                                  const std::string& account) {
  Collector collector(st, account);
  if (Status s = collector.Collect(); !s) return Fail(s.error());
  return collector.Sorted();
}

}  // namespace quillfin::rpc

namespace quillfin::rpc {
namespace {

constexpr int64_t kMaxNotifications = 100;
constexpr int64_t kDefaultMinScore = 25;

// {"account" | "author" and "permlink", "min_score", "last_id", "limit"}.
struct NotificationsQuery {
  std::string account;
  std::string author;
  std::string permlink;
  std::optional<int64_t> min_score;
  json::Value last_id;  // a number or its text
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    using Q = NotificationsQuery;
    return json::Fields(json::F("account", &Q::account), json::F("author", &Q::author),
                        json::F("permlink", &Q::permlink), json::F("min_score", &Q::min_score),
                        json::F("last_id", &Q::last_id), json::F("limit", &Q::limit));
  }
};

NotificationsQuery notificationsQuery(const json::Value& params) {
  return json::FirstShape<NotificationsQuery>(params, json::As<NotificationsQuery>(),
                                              json::FrontOf<NotificationsQuery>(),
                                              json::AsFarAsReads<NotificationsQuery>())
      .value_or(NotificationsQuery{});
}

// The id below which a page starts: 0 (none) for an absent, empty or
// unreadable last_id.
uint64_t lastID(const json::Value& v) {
  if (v.is_string()) {
    uint64_t id = 0;
    const std::string& text = v.as_string();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    return ec == std::errc() && end == text.data() + text.size() ? id : 0;
  }
  if (v.is_number() && v.as_double() > 0) return static_cast<uint64_t>(v.as_double());
  return 0;
}

// The page of `all` the query asks for, as the community layer lists it
// (null when nothing is listed).
HandlerResult notificationPage(const std::vector<Notification>& all, const NotificationsQuery& q,
                               const std::string& post) {
  if (q.limit > kMaxNotifications) return limitRefused(q.limit, kMaxNotifications);
  const size_t limit = q.limit > 0 ? static_cast<size_t>(q.limit) : kMaxNotifications;
  const int64_t min_score = q.min_score.value_or(kDefaultMinScore);
  const uint64_t below = lastID(q.last_id);
  json::Value list = json::Value::Array();
  for (const Notification& n : all) {
    if (list.items().size() >= limit) break;
    if (n.score < min_score || (below != 0 && n.id >= below)) continue;
    if (!post.empty() && n.post != post) continue;
    list.Push(json::Value::Record()
                  .Set("id", json::Value::String(std::to_string(n.id)))
                  .Set("type", json::Value::String(n.type))
                  .Set("score", json::Value::Int(n.score))
                  .Set("date", json::Value::String(n.date))
                  .Set("msg", json::Value::String(n.msg))
                  .Set("url", json::Value::String(n.url)));
  }
  if (list.items().empty()) return json::Value::Null();
  return list;
}

}  // namespace

HandlerResult handleAccountNotifications(const Context& ctx, const json::Value& params) {
  NotificationsQuery q = notificationsQuery(params);
  if (q.account.empty()) return std::unexpected(invalidParams());
  Result<std::vector<Notification>> all = NotificationsOf(ctx.store, q.account);
  if (!all) return Fail(all.error());
  return notificationPage(*all, q, "");
}

HandlerResult handlePostNotifications(const Context& ctx, const json::Value& params) {
  NotificationsQuery q = notificationsQuery(params);
  if (q.author.empty() || q.permlink.empty()) return std::unexpected(invalidParams());
  Result<std::vector<Notification>> all = NotificationsOf(ctx.store, q.author);
  if (!all) return Fail(all.error());
  return notificationPage(*all, q, q.author + "/" + q.permlink);
}

HandlerResult handleUnreadNotifications(const Context& ctx, const json::Value& params) {
  NotificationsQuery q = notificationsQuery(params);
  if (q.account.empty()) return std::unexpected(invalidParams());
  Result<std::vector<Notification>> all = NotificationsOf(ctx.store, q.account);
  if (!all) return Fail(all.error());
  const int64_t min_score = q.min_score.value_or(kDefaultMinScore);
  // Unread: those after the account's last setLastRead mark (all of them
  // without one).
  Result<state::LastReadData> mark = state::GetLastRead(ctx.store, q.account);
  if (!mark && !mark.error().IsNotFound()) return Fail(mark.error());
  const std::string read_up_to = mark ? mark->date : "";
  const auto unread = std::count_if(all->begin(), all->end(), [&](const Notification& n) {
    return n.score >= min_score && n.date > read_up_to;
  });
  std::string lastread = read_up_to;
  if (lastread.size() > 10 && lastread[10] == 'T') lastread[10] = ' ';
  return json::Value::Record()
      .Set("lastread", mark ? json::Value::String(lastread) : json::Value::Null())
      .Set("unread", json::Value::Int(unread));
}

}  // namespace quillfin::rpc
