// The views of a stored post that the post answers show: what a post's
// answers derive from the store beyond the record itself (its depth, root,
// descendants, votes, reblogs and its author's reputation), and the three
// shapes a Hive node writes a post in: condenser's (get_content and the
// discussion lists), database_api's (find_comments, list_comments) and the
// community layer's (bridge).
//
// Payouts: before its cashout (a week after its creation) a post shows its
// pending payout, what the reward fund would pay its net rshares now
// (chain/rewards.h PendingPayoutHbd); once paid, what it was paid
// (total_payout_value for the author and beneficiaries, curator_payout_value),
// its last_payout, no rshares and a cashout time of "never".
//
// Reputation: an account's raw reputation is the sum over the votes on its
// posts of the vote's rshares shifted right by 6 (a downvote counts only
// when the voter's reputation from upvotes alone is above the author's);
// accounts without any start at 0. Displayed, it is the 25-based log scale
// of the community layer (DisplayedReputation).
//
// Thread safety: a PostViews is used by one thread (it caches what it read);
// the view builders are pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "chain/reward_mutators.h"
#include "json/value.h"
#include "rpc/communities.h"
#include "state/records.h"
#include "state/state.h"

namespace quillfin::rpc {

// The seconds from a post's creation to its cashout.
inline constexpr int64_t kCashoutSeconds = chain::kCashoutSeconds;

// What the answers about one post show beyond its record.
struct PostFacts {
  state::PostData post;
  std::vector<state::VoteData> votes;  // by voter ascending
  uint32_t depth = 0;                  // 0 for a root post
  uint32_t children = 0;               // every live descendant, each once
  std::string active;                  // the newest creation time in its subtree
  std::string root_author;
  std::string root_permlink;
  std::string root_title;
  std::string root_category;
  uint32_t reblogs = 0;              // accounts that reblogged it
  int64_t author_reputation = 0;     // raw
  std::vector<std::string> replies;  // "author/permlink" of its direct replies, oldest first
  int64_t pending_payout = 0;        // HBD units; 0 once paid
};

// Reads the facts of posts from one store view, remembering the reputations
// and roots it worked out.
class PostViews {
 public:
  explicit PostViews(const state::Reader& st) : st_(st) {}

  // The facts of `post`. A parent that is not stored ends the walk to the
  // root: that parent counts as the root (with an empty title), the post as
  // its descendant at the depth walked. Fails with the store's error.
  [[nodiscard]] Result<PostFacts> Facts(state::PostData post);
  // The facts of each post, in the order given.
  [[nodiscard]] Result<std::vector<PostFacts>> Facts(std::vector<state::PostData> posts);
  // `account`'s raw reputation (0 for an account without votes on its posts).
  [[nodiscard]] Result<int64_t> RawReputation(const std::string& account);

 private:
  [[nodiscard]] Result<int64_t> upvoteReputation(const std::string& account);
  // Counts the descendants of author/permlink into `facts`, each once
  // (`seen` holds those counted, and the post itself).
  [[nodiscard]] Status countDescendants(std::string_view author, std::string_view permlink,
                                        PostFacts& facts, bool direct,
                                        std::set<std::string, std::less<>>& seen);

  // The pending payout of net rshares `net` under max payout `max_hbd`.
  [[nodiscard]] Result<int64_t> pendingPayout(int64_t net, int64_t max_hbd);

  const state::Reader& st_;
  struct Fund {
    int64_t balance = 0;
    unsigned __int128 claims = 0;
    int64_t price_base = 0;
    int64_t price_quote = 0;
  };
  std::optional<Fund> fund_;
  std::map<std::string, int64_t, std::less<>> upvote_reputation_;
  std::map<std::string, int64_t, std::less<>> reputation_;
};

// The community layer's displayed reputation of raw reputation `raw`: 25
// for 0; else from the first four digits of |raw| and its digit count n,
// x = max(n - 1 + frac(log10(first four digits)) - 9, 0), negated for a
// negative raw, shown as round(x * 9 + 25, 2).
double DisplayedReputation(int64_t raw);

// A 64-bit integer as a Hive node writes rshares: a number within ±2^53-1,
// else its decimal text.
json::Value BigInteger(int64_t n);

// How a condenser post writes its votes' percent: get_content and
// get_content_replies write a number, the discussion lists a text.
enum class VotePercent { kNumber, kText };

// The post as condenser_api.get_content answers it: id, author, permlink,
// category, parent_author, parent_permlink, title, body, json_metadata
// (text), last_update, created, active, last_payout, depth, children,
// net_rshares, abs_rshares, vote_rshares, children_abs_rshares,
// cashout_time, max_cashout_time, total_vote_weight, reward_weight,
// total_payout_value, curator_payout_value, author_rewards, net_votes,
// root_author, root_permlink, max_accepted_payout, percent_hbd,
// allow_replies, allow_votes, allow_curation_rewards, beneficiaries, url,
// root_title, pending_payout_value, total_pending_payout_value,
// active_votes, replies ([]), author_reputation (raw), promoted,
// body_length, reblogged_by (`reblogged_by`, the feed's rebloggers).
json::Value CondenserPost(const PostFacts& facts, VotePercent percent,
                          const std::vector<std::string>& reblogged_by = {});

// The post as database_api answers it: the members of CondenserPost from id
// to beneficiaries without active, with NAI assets.
json::Value DatabasePost(const PostFacts& facts);

// What a bridge post shows beyond its facts.
struct BridgeExtras {
  bool list_replies = false;                             // replies listed (get_discussion), else []
  std::vector<std::string> reblogged_by;                 // shown when not empty
  std::optional<PostCommunity> community;                // the community it is in
  bool show_pinned = false;                              // stats.is_pinned shown when pinned
  bool observer_muted = false;                           // the observer muted its author: gray
  const std::set<std::string>* hidden_voters = nullptr;  // votes left out (muted by the observer)
};

// Why the community layer grays the post, ascending: 0 a moderator muted
// it, 1 the community's type does not let its author post it, 2 its
// thread's root is muted, 3 its author's displayed reputation is
// below 1, 4 its author's role in the community is muted.
std::vector<int> MutedReasons(const PostFacts& facts, const std::optional<PostCommunity>& c);

// The post as the community layer answers it: post_id, author, permlink,
// category (the root's), title ("RE: <root title>" below the root), body,
// json_metadata (parsed: an object stays one, null stays null, anything
// else is {}), created, updated, depth, children, net_rshares, is_paidout,
// payout_at, payout, pending_payout_value, author_payout_value,
// curator_payout_value, promoted, replies, active_votes [{rshares, voter}],
// author_reputation (displayed), stats {hide, gray, total_votes,
// flag_weight}, url, beneficiaries, max_accepted_payout, percent_hbd,
// reblogs, blacklists; then, for a post in a community with a title,
// community, community_title, author_role and author_title; then
// parent_author and parent_permlink below the root, and reblogged_by when
// given. stats.gray is set for an author of displayed reputation below 1,
// a post muted in its community (or under a muted root), an author of role
// muted there, and an author the observer muted; stats.is_pinned (only
// when true and asked for) and stats.muted_reasons (only when some: 0 muted
// by a moderator, 2 a muted root, 3 low reputation, 4 a muted role) follow.
json::Value BridgePost(const PostFacts& facts, const BridgeExtras& extras = {});

// The time text `seconds` after time text `time` (`time` itself when it
// does not read).
std::string TimeAfter(std::string_view time, int64_t seconds);

}  // namespace quillfin::rpc
