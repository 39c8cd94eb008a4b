// The operations on posts and on the follow graph: votes, payout options,
// deletions, and the "follow" custom_json (follows, mutes, reblogs). Part of
// the effects table (chain/operation_effects.h), under the rules of
// chain/mutators.h: validators only read; mutators fail only with a store
// error, never taking a read failure other than "Key not found" for absence.
//
// Thread safety: as safe as the store view given.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// Stores (or replaces) the voter's vote on the post: {voter, weight,
// rshares, percent, reputation 0, time}, at the head time. The vote spends
// the voter's mana as the chain's does (chain/mana.h: VoteManaCost of its
// effective vests, an upvote from the voting bar, a downvote from the
// downvote bar first), and its rshares are VoteRshares of the mana spent
// (the dust threshold off, shrunk in the last 12 h before cashout, 7 days
// after the post's creation). weight is rshares for an upvote and 0
// otherwise, and a vote of 0 keeps its entry with 0. The voter's
// last_vote_time becomes the head time. A missing voter votes with no shares.
// Applied without the strict check, a vote the bars do not cover still
// spends: the bars go to zero, never below.
// Refused: "post @<author>/<permlink> does not exist",
//   "voter account <name> does not exist",
//   "Voter has declined their voting rights.",
//   "votes are not allowed on @<author>/<permlink>" (allow_votes false),
//   and for too little mana the chain's texts (VoteManaRefusal).
[[nodiscard]] Status validateVote(const state::Reader& st, const crypto::VoteBody& op);
[[nodiscard]] Status mutateVote(state::Writer& st, const crypto::VoteBody& op, MutationLog& log);

// Sets the post's max_accepted_payout, percent_hbd, allow_votes,
// allow_curation_rewards and (from the extension) beneficiaries. A missing
// post, or a max_accepted_payout that does not read as an HBD amount,
// changes nothing. Refused: "post @<author>/<permlink> does not exist".
[[nodiscard]] Status validateCommentOptions(const state::Reader& st,
                                            const crypto::CommentOptionsBody& op);
[[nodiscard]] Status mutateCommentOptions(state::Writer& st, const crypto::CommentOptionsBody& op,
                                          MutationLog& log);

// Removes the post and the votes on it, unless it has replies (as on the
// chain, a post with replies stays). Refused:
//   "post @<author>/<permlink> does not exist",
//   "cannot delete @<author>/<permlink>: it has replies",
//   "Cannot delete a comment with net positive votes." (the rshares of the
//    votes on it sum to more than zero).
[[nodiscard]] Status validateDeleteComment(const state::Reader& st,
                                           const crypto::DeleteCommentBody& op);
[[nodiscard]] Status mutateDeleteComment(state::Writer& st, const crypto::DeleteCommentBody& op,
                                         MutationLog& log);

// custom_json with id "follow" and json
//   ["follow", {"follower", "following", "what": ["blog"] | ["ignore"] | []}]
//   ["reblog", {"account", "author", "permlink"}] (with "delete": "delete" undone)
// keeps a follow record per follower and followed account (what [] removes
// it; only "blog" and "ignore" are kept) and a reblog record per account and
// post. The community layer's ids ("community", "notify") are applied as
// chain/community_mutators.h says, the RC layer's ("rc": delegate_rc) as
// chain/rc_delegation.h says; other ids and json shapes change nothing.
// Refused:
//   "follower <name> does not sign the operation" (the follower, or the
//   reblogging account, is not among required_posting_auths or
//   required_auths).
[[nodiscard]] Status validateCustomJson(const state::Reader& st, const crypto::CustomJsonBody& op);
[[nodiscard]] Status mutateCustomJson(state::Writer& st, const crypto::CustomJsonBody& op,
                                      MutationLog& log);

}  // namespace quillfin::chain
