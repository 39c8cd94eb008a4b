// The content rewards in the store: the reward fund, post payouts at
// cashout (a due source, chain/due_effects.h), inflation over each head move
// with its producer rewards, and what the post answers read of them. The
// arithmetic is chain/rewards.h.
//
// The reward fund starts, when none is stored, at 812,345.678 HIVE with
// recent claims of 10^15 (sized so that a seeded account's full vote earns
// a payout of some HBD). Inflation fills it block by block, recent claims
// decay with head time, each payout adds its claim and takes its reward.
//
// Inflation over a head move is closed form, never block by block: every
// block of one move makes the new HIVE of the virtual supply the move starts
// from (at the rate of its own block number), so a move of one block (the
// producer's) is the chain's rule exactly and a jump of many blocks leaves
// out the compounding within the jump. The producer's share of each block
// becomes VESTS (at the vesting price the move starts from) of the witness
// scheduled for it (chain/witness_schedule.h); the move stores one
// state::ProducerRewardSpan and the virtual-operation readers give each
// block its producer_reward from it. The treasury's share is HBD at the
// median price in hive.fund's balance (left unmade when no such account is
// stored), as is a producer share with no scheduled witness.
//
// Payouts during one move see the vesting price and virtual supply of the
// move's start; comments due in one block are paid one after another, each
// seeing the fund the one before left.
//
// Thread safety: plain functions over the update handed in.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "chain/due_effects.h"
#include "chain/rewards.h"
#include "state/state.h"

namespace quillfin::chain {

// The seconds from a post's creation to its cashout.
inline constexpr int64_t kCashoutSeconds = 7 * 24 * 3600;

// The reward fund when none is stored.
inline constexpr int64_t kDefaultRewardBalance = 812345678;  // HIVE units
inline constexpr char kDefaultRecentClaims[] = "1000000000000000";

// The fund as stored, or the default one as of the head `props` describes.
[[nodiscard]] Result<state::RewardFundData> CurrentRewardFund(
    const state::Reader& st, const state::DynamicProperties& props);

// The median price (the seeded 0.250 HBD per HIVE without feeds).
[[nodiscard]] Result<RewardPrice> MedianRewardPrice(const state::Reader& st);

// Posts whose cashout is at or before `by`, paid as the chain pays them
// (chain/rewards.h) into the receivers' reward balances, with curation_reward,
// comment_benefactor_reward, author_reward, comment_reward and
// comment_payout_update; the post keeps its payout members.
[[nodiscard]] Result<std::vector<DueEffect>> PostPayoutsDue(state::Txn& txn, int64_t by,
                                                            size_t limit);

// Stores the default fund as of the head, when none is, so that a move
// accrues from where it starts.
[[nodiscard]] Status KeepRewardFund(state::Txn& txn);

// The inflation of blocks old_head+1 .. new_head: the fund, supplies and
// vesting fund grow, producers get their VESTS, the span of producer rewards
// is stored. `start` is the head before the move.
[[nodiscard]] Status ApplyInflation(state::Txn& txn, const state::DynamicProperties& start,
                                    uint32_t new_head);

}  // namespace quillfin::chain
