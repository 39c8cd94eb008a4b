// Voting mana and resource credits as the chain keeps them: manabars of
// whole mana units (one unit per millionth of a VESTS), regenerating
// linearly over five days of head time, and what a vote spends of them.
// Integer arithmetic only (128-bit intermediates), so a bar reads the same
// on every node and at every read.
//
// An account's bars (state::AccountData) are stored as they were at their
// last use; a bar never stored (nullopt) is full. Every reader takes the
// bar at a head time (BarAt): regenerated from its last use at the rate of
// its full size now, capped at that size, and stamped with that time.
//
// Thread safety: pure functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "state/records.h"

namespace quillfin::chain {

// Seconds an empty bar takes to fill (HIVE_VOTING_MANA_REGENERATION_SECONDS).
inline constexpr int64_t kManaRegenerationSeconds = 432000;
// The share of the voting bar that the downvote bar holds when full, in
// hundredths of a percent (downvote_pool_percent).
inline constexpr int64_t kDownvotePoolPercent = 2500;
// Rshares below this many are dust: a vote's rshares are its mana less it.
inline constexpr int64_t kVoteDustThreshold = 50000000;
// Full-weight votes a full bar's worth of a day's regeneration pays for
// (vote_power_reserve_rate): a 100% vote costs 2% of a full bar.
inline constexpr int64_t kVotePowerReserveRate = 10;
// Seconds before cashout within which a vote's rshares shrink linearly.
inline constexpr int64_t kUpvoteLockoutSeconds = 43200;

// `bar` as it stands at `now` for a bar of `max` when full: grown by
// max × elapsed / 432000 (elapsed capped at 432000 s, and taken as 0 when
// `now` is before the bar's last use), never above `max` (a bar above a
// max that shrank reads as max), never below what it held; stamped `now`.
// A `max` not above zero gives an empty bar.
state::Manabar Regenerate(const state::Manabar& bar, int64_t max, int64_t now);

// The bar at `now`: a stored bar regenerated, a missing one full.
state::Manabar BarAt(const std::optional<state::Manabar>& bar, int64_t max, int64_t now);

// The VESTS (millionths) an account votes with: its own, less what it lends,
// plus what it is lent, less this week's power-down installment (the rate,
// or what is left to withdraw, to_withdraw - withdrawn, when that is less).
// Never below zero.
int64_t EffectiveVests(const state::AccountData& account);

// The full downvote bar for a voting bar of `max`: max × 25%.
int64_t DownvoteMax(int64_t max);

// The full resource-credit bar: the effective vests plus the credit an
// account was given at its creation (rc_adjustment), less the RC it lends
// (delegated_rc), plus the RC it is lent (received_delegated_rc). Never
// below zero.
int64_t MaxRC(const state::AccountData& account);

// The mana a vote of `weight` (-10000..10000) spends of a voting bar of
// `max`: ceil((max × |weight| × 86400 / 10000, truncated) / (10 × 432000)).
// A full-weight vote spends 2% of a full bar.
int64_t VoteManaCost(int64_t max, int32_t weight);

// The rshares a vote that spent `used` mana adds: used less the dust
// threshold (never below zero), scaled by seconds_left / 43200 when fewer
// than 43200 seconds (and more than none) are left before cashout, with the
// weight's sign. A post past its cashout is the payout's business: its
// votes are not scaled here.
int64_t VoteRshares(int64_t used, int32_t weight, int64_t seconds_to_cashout);

// The voting power a condenser account shows: the bar's share of full in
// hundredths of a percent (10000 full), 0 for an empty max.
int64_t VotingPowerPercent(const state::Manabar& bar, int64_t max);

// An account's three bars at `now`, with their full sizes.
struct AccountBars {
  state::Manabar voting;
  int64_t voting_max = 0;
  state::Manabar downvote;
  int64_t downvote_max = 0;
  state::Manabar rc;
  int64_t rc_max = 0;
};
AccountBars BarsAt(const state::AccountData& account, int64_t now);

// Spends `used` mana of a vote of `weight` from `account` at `now` (the bars
// regenerated first and stamped now): an upvote from the voting bar, a
// downvote from the downvote bar first and the rest from the voting bar.
// What a bar does not hold takes it to zero, never below. Refusal texts for
// too little mana are VoteManaRefusal's; this only spends.
void SpendVoteMana(state::AccountData& account, int32_t weight, int64_t used, int64_t now);

// Why the chain refuses a vote of `weight` costing `used` from `account` at
// `now` for its mana, or nullopt when the bars cover it: an upvote needs
// voting mana ≥ used; a downvote needs voting + downvote mana > used.
//   "Account does not have enough mana to vote. voting_mana: <v> required_mana: <r>"
//   "Account does not have enough mana to downvote. voting_mana: <v>
//    downvote_mana: <d> required_mana: <r>"
std::optional<std::string> VoteManaRefusal(const state::AccountData& account, int32_t weight,
                                           int64_t used, int64_t now);

// Adds `delta` mana units (negative: takes) to the voting bar and a quarter
// of it to the downvote bar, after regenerating both at `now` with the bars'
// sizes before the change (`before` is the account before its vests
// changed), as the chain does when shares are lent, returned or claimed.
// A bar never goes below zero.
void AdjustVotingMana(state::AccountData& account, const state::AccountData& before, int64_t delta,
                      int64_t now);

// The resource credits `account` holds at `now`.
int64_t RCAt(const state::AccountData& account, int64_t now);

// Adds `delta` (negative: takes) to the RC bar, after regenerating it at
// `now` with its size before the change (`before` is the account then);
// never below zero.
void AdjustRC(state::AccountData& account, const state::AccountData& before, int64_t delta,
              int64_t now);

// Spends `cost` resource credits of `account` at `now` (regenerated first),
// never below zero.
void SpendRC(state::AccountData& account, int64_t cost, int64_t now);

}  // namespace quillfin::chain
