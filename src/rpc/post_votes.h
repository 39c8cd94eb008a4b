// The votes of a post as the post answers show them: the stored vote
// records, and the voter names kept inside posts of stores written before
// votes had records of their own (shown as votes of no strength).
//
// Thread safety: reads the store view given; otherwise plain functions.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "state/state.h"

namespace quillfin::rpc {

// The votes on `post`, by voter ascending, then the older names not among
// them. Fails with the store's error.
[[nodiscard]] Result<std::vector<state::VoteData>> PostVotes(const state::Reader& st,
                                                             const state::PostData& post);

// Upvotes less downvotes (votes of 0 count for neither).
int64_t NetVotes(const std::vector<state::VoteData>& votes);

// [{voter, weight, rshares, percent, reputation, time}, ...].
json::Value ActiveVoteList(const std::vector<state::VoteData>& votes);

// The vote objects database_api answers, members in this order: [{id, voter,
// author, permlink, weight, rshares, vote_percent, last_update, num_changes},
// ...]. id is stablePostID over (author + "/" + permlink, voter): the same
// for the same vote across restarts and stores.
json::Value DatabaseVoteList(const std::vector<state::VoteData>& votes);

}  // namespace quillfin::rpc
