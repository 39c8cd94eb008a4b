#include "chain/content_mutators.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "base/timetext.h"
#include "chain/balances.h"
#include "chain/community_mutators.h"
#include "chain/held_money.h"
#include "chain/mana.h"
#include "chain/rc_delegation.h"
#include "chain/recovery_mutators.h"
#include "chain/validation_rules.h"
#include "json/parse.h"

namespace quillfin::chain {
namespace {

std::string postName(std::string_view author, std::string_view permlink) {
  return fmt::format("@{}/{}", author, permlink);
}

// The stored post, or nullopt when none is stored; other failures are errors.
Result<std::optional<state::PostData>> findPost(const state::Reader& st, std::string_view author,
                                                std::string_view permlink) {
  Result<state::PostData> post = st.GetContent(author, permlink);
  if (post) return std::optional<state::PostData>(std::move(*post));
  if (post.error().IsNotFound()) return std::optional<state::PostData>();
  return Fail(post.error().Wrap(fmt::format("failed to read post {}", postName(author, permlink))));
}

Status requirePost(const state::Reader& st, std::string_view author, std::string_view permlink) {
  Result<std::optional<state::PostData>> post = findPost(st, author, permlink);
  if (!post) return Fail(post.error());
  if (!*post) return Fail(fmt::format("post {} does not exist", postName(author, permlink)));
  return Ok();
}

// ---- The "follow" custom_json ----

struct FollowPayload {
  std::string follower;
  std::string following;
  std::vector<json::Value> what;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("follower", &FollowPayload::follower),
                        json::F("following", &FollowPayload::following),
                        json::F("what", &FollowPayload::what));
  }
};

struct ReblogPayload {
  std::string account;
  std::string author;
  std::string permlink;
  std::string remove;  // "delete" undoes the reblog
  static constexpr auto JsonFields() {
    return json::Fields(
        json::F("account", &ReblogPayload::account), json::F("author", &ReblogPayload::author),
        json::F("permlink", &ReblogPayload::permlink), json::F("delete", &ReblogPayload::remove));
  }
};

// One parsed "follow" custom_json: exactly one of the two is set.
struct FollowAction {
  std::optional<FollowPayload> follow;
  std::vector<std::string> what;  // the follow's kept kinds
  std::optional<ReblogPayload> reblog;
  const std::string& actor() const { return follow ? follow->follower : reblog->account; }
};

// The kinds of a follow that are kept, each once, in the order given.
std::vector<std::string> keptKinds(const std::vector<json::Value>& what) {
  std::vector<std::string> out;
  for (const json::Value& w : what) {
    if (!w.is_string()) continue;
    std::string kind(w.as_string());
    if ((kind == "blog" || kind == "ignore") &&
        std::find(out.begin(), out.end(), kind) == out.end()) {
      out.push_back(std::move(kind));
    }
  }
  return out;
}

std::optional<FollowAction> followAction(const crypto::CustomJsonBody& op) {
  if (op.id != "follow") return std::nullopt;
  Result<json::Document> doc = json::Parse(op.json);
  if (!doc) return std::nullopt;
  const json::Value& root = doc->root();
  if (!root.is_array() || root.items().size() != 2 || !root.items()[0].is_string()) {
    return std::nullopt;
  }
  const std::string_view kind = root.items()[0].as_string();
  FollowAction action;
  if (kind == "follow") {
    FollowPayload p;
    if (!json::ReadsCleanly(root.items()[1], p) || p.follower.empty() || p.following.empty()) {
      return std::nullopt;
    }
    action.what = keptKinds(p.what);
    action.follow = std::move(p);
  } else if (kind == "reblog") {
    ReblogPayload p;
    if (!json::ReadsCleanly(root.items()[1], p) || p.account.empty() || p.author.empty() ||
        p.permlink.empty()) {
      return std::nullopt;
    }
    action.reblog = std::move(p);
  } else {
    return std::nullopt;
  }
  return action;
}

}  // namespace

namespace {

// Seconds from a post's creation to its cashout.
constexpr int64_t kCashoutWindowSeconds = 7 * 24 * 3600;

// The vote's weight within -100% and 100%.
int32_t voteWeight(const crypto::VoteBody& op) {
  return std::clamp<int32_t>(op.weight, -kHundredPercent, kHundredPercent);
}

// Seconds from `now` to the post's cashout, 7 days after its creation; a
// creation time that does not read leaves the whole window.
int64_t secondsToCashout(const state::PostData& post, int64_t now) {
  Result<int64_t> created = ParseTimeText(post.created);
  if (!created) return kCashoutWindowSeconds;
  return *created + kCashoutWindowSeconds - now;
}

}  // namespace

Status validateVote(const state::Reader& st, const crypto::VoteBody& op) {
  Result<std::optional<state::PostData>> post = findPost(st, op.author, op.permlink);
  if (!post) return Fail(post.error());
  if (!*post) return Fail(fmt::format("post {} does not exist", postName(op.author, op.permlink)));
  Result<std::optional<state::AccountData>> voter = findAccount(st, op.voter);
  if (!voter) return Fail(voter.error());
  if (!*voter) return Fail(fmt::format("voter account {} does not exist", op.voter));
  if (HasDeclinedVoting(**voter)) return Fail("Voter has declined their voting rights.");
  if ((*post)->allow_votes == false) {
    return Fail(fmt::format("votes are not allowed on {}", postName(op.author, op.permlink)));
  }
  Result<int64_t> now = HeadTime(st);
  if (!now) return Fail(now.error());
  const int32_t weight = voteWeight(op);
  const int64_t used = VoteManaCost(EffectiveVests(**voter), weight);
  if (std::optional<std::string> refusal = VoteManaRefusal(**voter, weight, used, *now)) {
    return Fail(std::move(*refusal));
  }
  return Ok();
}

Status mutateVote(state::Writer& st, const crypto::VoteBody& op, MutationLog& log) {
  Result<std::optional<state::AccountData>> voter = findAccount(st, op.voter);
  if (!voter) return Fail(voter.error());
  Result<int64_t> now = HeadTime(st);
  if (!now) return Fail(now.error());
  const std::string now_text = FormatTimeText(*now);
  const int32_t percent = voteWeight(op);
  int64_t used = 0;
  if (*voter) {
    used = VoteManaCost(EffectiveVests(**voter), percent);
    SpendVoteMana(**voter, percent, used, *now);
    (*voter)->last_vote_time = now_text;
    if (Status s = st.SaveAccount(**voter); !s) return s;
  }
  Result<std::optional<state::PostData>> post = findPost(st, op.author, op.permlink);
  if (!post) return Fail(post.error());
  const int64_t to_cashout = *post ? secondsToCashout(**post, *now) : kCashoutWindowSeconds;
  state::VoteData vote;
  vote.voter = op.voter;
  vote.author = op.author;
  vote.permlink = op.permlink;
  vote.percent = percent;
  vote.rshares = VoteRshares(used, percent, to_cashout);
  vote.weight = std::max<int64_t>(0, vote.rshares);
  vote.time = now_text;
  // A vote cast again on the same post replaces the voter's earlier one and
  // counts as one more change of it; an unreadable earlier one counts as none
  // (a store that cannot be read fails the save below).
  if (Result<state::VoteData> earlier = st.GetVote(op.author, op.permlink, op.voter)) {
    vote.num_changes = earlier->num_changes.value_or(0) + 1;
  }
  if (Status s = st.SaveVote(vote); !s) return s;
  log.push_back(fmt::format("State Mutated (Vote): {} on {} ({})", op.voter,
                            postName(op.author, op.permlink), percent));
  return Ok();
}

Status validateCommentOptions(const state::Reader& st, const crypto::CommentOptionsBody& op) {
  return requirePost(st, op.author, op.permlink);
}

Status mutateCommentOptions(state::Writer& st, const crypto::CommentOptionsBody& op,
                            MutationLog& log) {
  Result<std::optional<state::PostData>> post = findPost(st, op.author, op.permlink);
  if (!post) return Fail(post.error());
  if (!*post) return Ok();
  Result<Amount> max_payout = readAmount(op.max_accepted_payout);
  if (!max_payout || max_payout->symbol != AssetSymbol::kHbd) return Ok();
  state::PostData& p = **post;
  p.max_accepted_payout = *max_payout;
  p.percent_hbd = op.percent_hbd;
  p.allow_votes = op.allow_votes;
  p.allow_curation_rewards = op.allow_curation_rewards;
  for (const crypto::CommentOptionsExtension& ext : op.extensions) {
    if (const auto* b = std::get_if<crypto::CommentPayoutBeneficiaries>(&ext.value)) {
      std::vector<state::BeneficiaryData> list;
      for (const crypto::Beneficiary& one : b->beneficiaries) {
        list.push_back(state::BeneficiaryData{one.account, one.weight});
      }
      p.beneficiaries = std::move(list);
    }
  }
  if (Status s = st.SaveContent(p); !s) return s;
  log.push_back(
      fmt::format("State Mutated (Comment Options): {}", postName(op.author, op.permlink)));
  return Ok();
}

Status validateDeleteComment(const state::Reader& st, const crypto::DeleteCommentBody& op) {
  if (Status s = requirePost(st, op.author, op.permlink); !s) return s;
  Result<std::vector<state::PostData>> replies = st.RepliesOf(op.author, op.permlink, 1);
  if (!replies) return Fail(replies.error());
  if (!replies->empty()) {
    return Fail(fmt::format("cannot delete {}: it has replies", postName(op.author, op.permlink)));
  }
  Result<std::vector<state::VoteData>> votes = st.VotesOn(op.author, op.permlink);
  if (!votes) return Fail(votes.error());
  __int128 net = 0;
  for (const state::VoteData& vote : *votes) net += vote.rshares;
  if (net > 0) return Fail("Cannot delete a comment with net positive votes.");
  return Ok();
}

Status mutateDeleteComment(state::Writer& st, const crypto::DeleteCommentBody& op,
                           MutationLog& log) {
  Result<std::optional<state::PostData>> post = findPost(st, op.author, op.permlink);
  if (!post) return Fail(post.error());
  if (!*post) return Ok();
  Result<std::vector<state::PostData>> replies = st.RepliesOf(op.author, op.permlink, 1);
  if (!replies) return Fail(replies.error());
  if (!replies->empty()) return Ok();
  if (Status s = st.DeleteContent(op.author, op.permlink); !s) return s;
  log.push_back(
      fmt::format("State Mutated (Delete Comment): {}", postName(op.author, op.permlink)));
  return Ok();
}

Status validateCustomJson(const state::Reader& st, const crypto::CustomJsonBody& op) {
  if (IsRCJson(op)) return validateRCJson(st, op);
  std::optional<FollowAction> action = followAction(op);
  if (!action) return Ok();
  const std::string& actor = action->actor();
  auto signs = [&](const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), actor) != names.end();
  };
  if (!signs(op.required_posting_auths) && !signs(op.required_auths)) {
    return Fail(fmt::format("follower {} does not sign the operation", actor));
  }
  return Ok();
}

Status mutateCustomJson(state::Writer& st, const crypto::CustomJsonBody& op, MutationLog& log) {
  if (IsCommunityLayerJson(op)) return mutateCommunityLayerJson(st, op, log);
  if (IsRCJson(op)) return mutateRCJson(st, op, log);
  std::optional<FollowAction> action = followAction(op);
  if (!action) return Ok();
  if (action->follow) {
    const FollowPayload& f = *action->follow;
    const std::vector<std::string>& what = action->what;
    if (what.empty()) {
      if (Status s = st.DeleteFollow(f.follower, f.following); !s) return s;
    } else {
      if (Status s = st.SaveFollow(state::FollowData{f.follower, f.following, what}); !s) return s;
    }
    log.push_back(fmt::format("State Mutated (Follow): {} -> {} [{}]", f.follower, f.following,
                              fmt::join(what, ",")));
    return Ok();
  }
  const ReblogPayload& r = *action->reblog;
  if (r.remove == "delete") {
    if (Status s = st.DeleteReblog(r.account, r.author, r.permlink); !s) return s;
  } else {
    Result<std::string> now = HeadTimeText(st);
    if (!now) return Fail(now.error());
    if (Status s = st.SaveReblog(state::ReblogData{r.account, r.author, r.permlink, *now}); !s) {
      return s;
    }
  }
  log.push_back(fmt::format("State Mutated (Reblog): {} {} {}", r.account,
                            r.remove == "delete" ? "removes" : "shares",
                            postName(r.author, r.permlink)));
  return Ok();
}

}  // namespace quillfin::chain
