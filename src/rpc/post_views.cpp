#include "rpc/post_views.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <utility>

#include "base/timetext.h"
#include "chain/reward_mutators.h"
#include "chain/rewards.h"
#include "json/parse.h"
#include "rpc/api_form.h"
#include "rpc/bridge.h"
#include "rpc/post_votes.h"

namespace quillfin::rpc {
namespace {

using json::Value;

constexpr char kZeroHbd[] = "0.000 HBD";
constexpr char kDefaultMaxPayout[] = "1000000.000 HBD";
// The time a Hive node writes for "never".
constexpr char kNever[] = "1969-12-31T23:59:59";
constexpr char kEpoch[] = "1970-01-01T00:00:00";
// The largest integer a JSON number carries exactly.
constexpr int64_t kExactNumber = 9007199254740991;

Value str(std::string s) { return Value::String(std::move(s)); }

// The category a post files under: its own, else its parent permlink (a
// root post's first tag), else "blog".
std::string categoryOf(const state::PostData& post) {
  if (!post.category.empty()) return post.category;
  if (!post.parent_permlink.empty()) return post.parent_permlink;
  return "blog";
}

Value parsedMetadata(const std::string& text) {
  if (text.empty()) return Value::Object();
  // Stored metadata is whatever the client sent; anything that is not an
  // object (or null) is shown as an empty object rather than an error.
  Result<Value> parsed = json::ParseValue(text);
  if (!parsed) return Value::Object();
  if (parsed->is_null()) return Value::Null();
  if (parsed->is_object()) return *std::move(parsed);
  return Value::Object();
}

std::string maxAcceptedPayout(const state::PostData& post) {
  return post.max_accepted_payout.empty() ? std::string(kDefaultMaxPayout)
                                          : post.max_accepted_payout.Text();
}

std::string url(const PostFacts& f) {
  std::string out = "/" + f.root_category + "/@" + f.root_author + "/" + f.root_permlink;
  if (f.depth > 0) out += "#@" + f.post.author + "/" + f.post.permlink;
  return out;
}

struct VoteSums {
  int64_t net = 0;
  int64_t abs = 0;
  int64_t up = 0;
  int64_t weight = 0;
  uint64_t effective = 0;  // votes that moved rshares
  int64_t down = 0;        // the sum of |rshares| of downvotes
};

// The vote sums of a post; a paid post has none left (its votes stay).
VoteSums sums(const PostFacts& f) {
  VoteSums s;
  if (f.post.paid_out()) {
    for (const state::VoteData& v : f.votes) {
      if (v.rshares != 0) ++s.effective;
    }
    return s;
  }
  const std::vector<state::VoteData>& votes = f.votes;
  for (const state::VoteData& v : votes) {
    s.net += v.rshares;
    s.abs += std::llabs(v.rshares);
    if (v.rshares > 0) s.up += v.rshares;
    if (v.rshares < 0) s.down -= v.rshares;
    s.weight += v.weight;
    if (v.rshares != 0) ++s.effective;
  }
  return s;
}

Value beneficiaries(const state::PostData& post) {
  Value out = Value::Array();
  if (!post.beneficiaries) return out;
  for (const state::BeneficiaryData& b : *post.beneficiaries) {
    out.Push(Value::Record().Set("account", str(b.account)).Set("weight", Value::Uint(b.weight)));
  }
  return out;
}

// The community layer's cheap log10 of the downvotes' weight.
double flagWeight(int64_t down) {
  if (down <= 0) return 0;
  const int64_t half = -(down / 2);
  const int64_t digits = static_cast<int64_t>(std::to_string(half).size()) - 11;
  return digits > 0 ? static_cast<double>(digits) : 0.0;
}

// A paid amount as its HBD text (zero for a post not paid).
std::string paidHbd(const state::StoredAmount& amount) {
  return amount.empty() ? std::string(kZeroHbd) : amount.Text();
}

std::string hbdText(int64_t units) { return Amount::Hbd(units).String(); }

// "Never" once paid, else a week after its creation.
std::string cashoutTime(const state::PostData& p) {
  return p.paid_out() ? std::string(kNever) : TimeAfter(p.created, kCashoutSeconds);
}

int64_t hbdUnits(const state::StoredAmount& amount) {
  return amount.empty() ? 0 : amount.value().units;
}

Value stringList(const std::vector<std::string>& names) {
  Value out = Value::Array();
  for (const std::string& n : names) out.Push(str(n));
  return out;
}

// The members condenser and database_api share, from id to beneficiaries;
// `form` decides the assets' form, `with_active` whether "active" is shown.
Value commentObject(const PostFacts& f, ApiForm form, bool with_active) {
  const state::PostData& p = f.post;
  const VoteSums s = sums(f);
  const std::string cashout = cashoutTime(p);
  Value out = Value::Record();
  out.Set("id", Value::Uint(stablePostID(p.author, p.permlink)))
      .Set("author", str(p.author))
      .Set("permlink", str(p.permlink))
      .Set("category", str(f.root_category))
      .Set("parent_author", str(p.parent_author))
      .Set("parent_permlink", str(p.parent_permlink))
      .Set("title", str(p.title))
      .Set("body", str(p.body))
      .Set("json_metadata", str(p.json_metadata))
      .Set("last_update", str(p.last_update.empty() ? p.created : p.last_update))
      .Set("created", str(p.created));
  if (with_active) out.Set("active", str(f.active));
  out.Set("last_payout", str(p.paid_out() ? p.last_payout : kEpoch))
      .Set("depth", Value::Uint(f.depth))
      .Set("children", Value::Uint(f.children))
      .Set("net_rshares", BigInteger(s.net))
      .Set("abs_rshares", BigInteger(s.abs))
      .Set("vote_rshares", BigInteger(s.up))
      .Set("children_abs_rshares", Value::Int(0))
      .Set("cashout_time", str(cashout))
      .Set("max_cashout_time", str(kNever))
      .Set("total_vote_weight", BigInteger(s.weight))
      .Set("reward_weight", Value::Int(10000))
      .Set("total_payout_value", AssetMember(paidHbd(p.total_payout_value), form))
      .Set("curator_payout_value", AssetMember(paidHbd(p.curator_payout_value), form))
      .Set("author_rewards", Value::Int(p.author_rewards.value_or(0)))
      .Set("net_votes", Value::Int(NetVotes(f.votes)))
      .Set("root_author", str(f.root_author))
      .Set("root_permlink", str(f.root_permlink))
      .Set("max_accepted_payout", AssetMember(maxAcceptedPayout(p), form))
      .Set("percent_hbd", Value::Uint(p.percent_hbd.value_or(10000)))
      .Set("allow_replies", Value::Bool(true))
      .Set("allow_votes", Value::Bool(p.allow_votes.value_or(true)))
      .Set("allow_curation_rewards", Value::Bool(p.allow_curation_rewards.value_or(true)))
      .Set("beneficiaries", beneficiaries(p));
  return out;
}

}  // namespace

std::string TimeAfter(std::string_view time, int64_t seconds) {
  Result<int64_t> at = ParseTimeText(time);
  if (!at) return std::string(time);
  return FormatTimeText(*at + seconds);
}

Value BigInteger(int64_t n) {
  if (n > kExactNumber || n < -kExactNumber) return Value::String(std::to_string(n));
  return Value::Int(n);
}

double DisplayedReputation(int64_t raw) {
  if (raw == 0) return 25;
  const bool negative = raw < 0;
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  const std::string digits = std::to_string(magnitude);
  const double lead = std::stod(digits.substr(0, 4));
  const double mantissa = std::log10(lead);
  double x = static_cast<double>(digits.size() - 1) + (mantissa - std::floor(mantissa));
  x = std::max(x - 9, 0.0);
  if (negative) x = -x;
  return std::round((x * 9 + 25) * 100) / 100;
}

Result<int64_t> PostViews::pendingPayout(int64_t net, int64_t max_hbd) {
  if (net <= 0) return int64_t{0};
  if (!fund_) {
    Result<state::DynamicProperties> props = st_.GetDynamicProperties();
    if (!props) return Fail(props.error());
    Result<state::RewardFundData> fund = chain::CurrentRewardFund(st_, *props);
    if (!fund) return Fail(fund.error());
    Result<chain::RewardPrice> price = chain::MedianRewardPrice(st_);
    if (!price) return Fail(price.error());
    fund_ = Fund{fund->reward_balance.empty() ? 0 : fund->reward_balance.value().units,
                 chain::ReadU128(fund->recent_claims).value_or(0), price->base, price->quote};
  }
  return chain::PendingPayoutHbd(net, fund_->balance, fund_->claims,
                                 chain::RewardPrice{fund_->price_base, fund_->price_quote},
                                 max_hbd);
}

Result<int64_t> PostViews::upvoteReputation(const std::string& account) {
  if (auto known = upvote_reputation_.find(account); known != upvote_reputation_.end()) {
    return known->second;
  }
  Result<std::vector<state::PostData>> posts = st_.PostsByAuthor(account, state::kNoLimit);
  if (!posts) return Fail(posts.error());
  int64_t rep = 0;
  for (const state::PostData& post : *posts) {
    Result<std::vector<state::VoteData>> votes = st_.VotesOn(post.author, post.permlink);
    if (!votes) return Fail(votes.error());
    for (const state::VoteData& v : *votes) {
      if (v.rshares > 0) rep += v.rshares >> 6;
    }
  }
  upvote_reputation_.emplace(account, rep);
  return rep;
}

Result<int64_t> PostViews::RawReputation(const std::string& account) {
  if (auto known = reputation_.find(account); known != reputation_.end()) return known->second;
  Result<int64_t> up = upvoteReputation(account);
  if (!up) return up;
  int64_t rep = *up;
  Result<std::vector<state::PostData>> posts = st_.PostsByAuthor(account, state::kNoLimit);
  if (!posts) return Fail(posts.error());
  for (const state::PostData& post : *posts) {
    Result<std::vector<state::VoteData>> votes = st_.VotesOn(post.author, post.permlink);
    if (!votes) return Fail(votes.error());
    for (const state::VoteData& v : *votes) {
      if (v.rshares >= 0) continue;
      Result<int64_t> voter = upvoteReputation(v.voter);
      if (!voter) return voter;
      if (*voter > *up) rep += v.rshares >> 6;
    }
  }
  reputation_.emplace(account, rep);
  return rep;
}

Status PostViews::countDescendants(std::string_view author, std::string_view permlink,
                                   PostFacts& facts, bool direct,
                                   std::set<std::string, std::less<>>& seen) {
  Result<std::vector<state::PostData>> replies = st_.RepliesOf(author, permlink, state::kNoLimit);
  if (!replies) return Fail(replies.error());
  // The store lists them newest first.
  for (auto it = replies->rbegin(); it != replies->rend(); ++it) {
    if (!seen.insert(it->author + "/" + it->permlink).second) continue;
    ++facts.children;
    if (it->created > facts.active) facts.active = it->created;
    if (direct) facts.replies.push_back(it->author + "/" + it->permlink);
    if (Status s = countDescendants(it->author, it->permlink, facts, false, seen); !s) return s;
  }
  return Ok();
}

Result<PostFacts> PostViews::Facts(state::PostData post) {
  PostFacts f;
  Result<std::vector<state::VoteData>> votes = PostVotes(st_, post);
  if (!votes) return Fail(votes.error());
  f.votes = *std::move(votes);
  f.root_author = post.author;
  f.root_permlink = post.permlink;
  f.root_title = post.title;
  f.root_category = categoryOf(post);
  std::string parent_author = post.parent_author;
  std::string parent_permlink = post.parent_permlink;
  // A store can hold a loop of parents (an edit may move a post under its
  // own reply); the walk ends where it would come round again.
  std::set<std::string, std::less<>> seen = {post.author + "/" + post.permlink};
  while (!parent_author.empty() && seen.insert(parent_author + "/" + parent_permlink).second) {
    ++f.depth;
    f.root_author = parent_author;
    f.root_permlink = parent_permlink;
    Result<state::PostData> parent = st_.GetContent(parent_author, parent_permlink);
    if (!parent) {
      if (!parent.error().IsNotFound()) return Fail(parent.error());
      f.root_title.clear();
      break;
    }
    f.root_title = parent->title;
    f.root_category = categoryOf(*parent);
    parent_author = std::move(parent->parent_author);
    parent_permlink = std::move(parent->parent_permlink);
  }
  f.active = post.created;
  std::set<std::string, std::less<>> counted = {post.author + "/" + post.permlink};
  if (Status s = countDescendants(post.author, post.permlink, f, true, counted); !s) {
    return Fail(s.error());
  }
  Result<std::vector<std::string>> reblogged = st_.RebloggedBy(post.author, post.permlink);
  if (!reblogged) return Fail(reblogged.error());
  f.reblogs = static_cast<uint32_t>(reblogged->size());
  Result<int64_t> rep = RawReputation(post.author);
  if (!rep) return Fail(rep.error());
  f.author_reputation = *rep;
  if (!post.paid_out()) {
    int64_t net = 0;
    for (const state::VoteData& v : f.votes) net += v.rshares;
    const int64_t max_hbd = post.max_accepted_payout.empty()
                                ? int64_t{1000000000}
                                : post.max_accepted_payout.value().units;
    Result<int64_t> pending = pendingPayout(net, max_hbd);
    if (!pending) return Fail(pending.error());
    f.pending_payout = *pending;
  }
  f.post = std::move(post);
  return f;
}

Result<std::vector<PostFacts>> PostViews::Facts(std::vector<state::PostData> posts) {
  std::vector<PostFacts> out;
  out.reserve(posts.size());
  for (state::PostData& post : posts) {
    Result<PostFacts> f = Facts(std::move(post));
    if (!f) return Fail(f.error());
    out.push_back(*std::move(f));
  }
  return out;
}

Value CondenserPost(const PostFacts& f, VotePercent percent,
                    const std::vector<std::string>& reblogged_by) {
  Value out = commentObject(f, ApiForm::kLegacy, true);
  Value votes = Value::Array();
  for (const state::VoteData& v : f.votes) {
    votes.Push(Value::Record()
                   .Set("voter", str(v.voter))
                   .Set("weight", Value::Int(v.weight))
                   .Set("rshares", BigInteger(v.rshares))
                   .Set("percent", percent == VotePercent::kText ? str(std::to_string(v.percent))
                                                                 : Value::Int(v.percent))
                   .Set("reputation", Value::Int(v.reputation))
                   .Set("time", str(v.time)));
  }
  out.Set("url", str(url(f)))
      .Set("root_title", str(f.root_title))
      .Set("pending_payout_value", str(hbdText(f.pending_payout)))
      .Set("total_pending_payout_value", str(hbdText(f.pending_payout)))
      .Set("active_votes", std::move(votes))
      .Set("replies", Value::Array())
      .Set("author_reputation", BigInteger(f.author_reputation))
      .Set("promoted", str(kZeroHbd))
      .Set("body_length", Value::Uint(f.post.body.size()))
      .Set("reblogged_by", stringList(reblogged_by));
  return out;
}

Value DatabasePost(const PostFacts& f) { return commentObject(f, ApiForm::kAppbase, false); }

std::vector<int> MutedReasons(const PostFacts& f, const std::optional<PostCommunity>& c) {
  std::vector<int> out;
  if (c && c->muted) out.push_back(0);
  if (c && c->type_muted) out.push_back(1);
  if (c && c->parent_muted) out.push_back(2);
  if (DisplayedReputation(f.author_reputation) < 1) out.push_back(3);
  if (c && c->role_muted) out.push_back(4);
  return out;
}

Value BridgePost(const PostFacts& f, const BridgeExtras& extras) {
  const state::PostData& p = f.post;
  const VoteSums s = sums(f);
  Value votes = Value::Array();
  for (const state::VoteData& v : f.votes) {
    if (extras.hidden_voters && extras.hidden_voters->contains(v.voter)) continue;
    votes.Push(Value::Record().Set("rshares", BigInteger(v.rshares)).Set("voter", str(v.voter)));
  }
  const double reputation = DisplayedReputation(f.author_reputation);
  const std::optional<PostCommunity>& c = extras.community;
  Value reasons = Value::Array();
  for (int reason : MutedReasons(f, c)) reasons.Push(Value::Int(reason));
  const bool gray = !reasons.items().empty() || extras.observer_muted;
  Value stats = Value::Record()
                    .Set("hide", Value::Bool(false))
                    .Set("gray", Value::Bool(gray))
                    .Set("total_votes", Value::Uint(s.effective))
                    .Set("flag_weight", Value::Double(flagWeight(s.down)));
  if (c && c->pinned && extras.show_pinned) stats.Set("is_pinned", Value::Bool(true));
  if (!reasons.items().empty()) stats.Set("muted_reasons", std::move(reasons));
  Value blacklists = Value::Array();
  if (reputation < 1) {
    blacklists.Push(str("reputation-0"));
  } else if (reputation == 1) {
    blacklists.Push(str("reputation-1"));
  }
  Value out = Value::Record();
  out.Set("post_id", Value::Uint(stablePostID(p.author, p.permlink)))
      .Set("author", str(p.author))
      .Set("permlink", str(p.permlink))
      .Set("category", str(f.root_category))
      .Set("title", str(f.depth > 0 ? "RE: " + f.root_title : p.title))
      .Set("body", str(p.body))
      .Set("json_metadata", parsedMetadata(p.json_metadata))
      .Set("created", str(p.created))
      .Set("updated", str(p.last_update.empty() ? p.created : p.last_update))
      .Set("depth", Value::Uint(f.depth))
      .Set("children", Value::Uint(f.children))
      .Set("net_rshares", BigInteger(s.net))
      .Set("is_paidout", Value::Bool(p.paid_out()))
      .Set("payout_at", str(TimeAfter(p.created, kCashoutSeconds)))
      .Set("payout",
           Value::Double(static_cast<double>(f.pending_payout + hbdUnits(p.total_payout_value) +
                                             hbdUnits(p.curator_payout_value)) /
                         1000.0))
      .Set("pending_payout_value", str(hbdText(f.pending_payout)))
      .Set("author_payout_value", str(paidHbd(p.total_payout_value)))
      .Set("curator_payout_value", str(paidHbd(p.curator_payout_value)))
      .Set("promoted", str(kZeroHbd))
      .Set("replies", extras.list_replies ? stringList(f.replies) : Value::Array())
      .Set("active_votes", std::move(votes))
      .Set("author_reputation", Value::Double(reputation))
      .Set("stats", std::move(stats))
      .Set("url", str(url(f)))
      .Set("beneficiaries", beneficiaries(p))
      .Set("max_accepted_payout", str(maxAcceptedPayout(p)))
      .Set("percent_hbd", Value::Uint(p.percent_hbd.value_or(10000)))
      .Set("reblogs", Value::Uint(f.reblogs))
      .Set("blacklists", std::move(blacklists));
  if (c && !c->title.empty()) {
    out.Set("community", str(c->name))
        .Set("community_title", str(c->title))
        .Set("author_role", str(c->author_role))
        .Set("author_title", str(c->author_title));
  }
  if (f.depth > 0) {
    out.Set("parent_author", str(p.parent_author)).Set("parent_permlink", str(p.parent_permlink));
  }
  if (!extras.reblogged_by.empty()) out.Set("reblogged_by", stringList(extras.reblogged_by));
  return out;
}

}  // namespace quillfin::rpc
