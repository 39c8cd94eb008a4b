// The arithmetic of content rewards and inflation, as the chain does it at
// its current hardfork, over plain values (the store side is
// chain/reward_mutators.h). All of it is exact integer arithmetic in HIVE,
// HBD and VESTS units, truncated toward zero where the chain truncates.
//
// Post payout: the claim of a post is its net rshares (the linear curve);
// its reward is reward_balance * claim / recent_claims (recent_claims
// already holding the claim), capped at max_accepted_payout (at the median
// price) and 0 when worth less than 0.020 HBD. Half of it is the curators':
// each positive vote earns curation_tokens * weight / total weight, its
// weight the rshares it gave, halved when cast 24 to 72 hours after the
// post and an eighth from 72 hours on; curation not paid (no votes that
// earn, curation disabled, truncation) stays in the fund. Of the author's
// half each beneficiary gets its weight's share first (the treasury as HBD,
// the others as the author is paid), then the author: percent_hbd / 2 of it
// as HBD (10000 pays half in HBD), the rest as VESTS at the reward price.
//
// Inflation: rate = max(978 - block / 250000, 95) basis points a year; a
// block makes virtual_supply * rate / (10000 * 10512000) new HIVE, 65% to
// the reward fund, 15% to the vesting fund, 10% to the treasury (as HBD),
// the rest to the block's producer as VESTS.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amount.h"

namespace quillfin::chain {

// HIVE in HBD: base HBD units per quote HIVE units.
struct RewardPrice {
  int64_t base = 250;
  int64_t quote = 1000;
  int64_t ToHbd(int64_t hive) const;
  int64_t ToHive(int64_t hbd) const;
};

// VESTS per HIVE as the vesting totals give them.
struct VestingPrice {
  int64_t fund_hive = 0;
  int64_t shares = 0;
  // `hive` as VESTS, at 2000 VESTS per HIVE when either total is not
  // positive; saturating at the largest int64.
  int64_t ToVests(int64_t hive) const;
};

inline constexpr int64_t kVoteFullCurationSeconds = 24 * 3600;
inline constexpr int64_t kVoteHalfCurationSeconds = 72 * 3600;
inline constexpr int64_t kMinPayoutHbd = 20;  // 0.020 HBD

// A vote as the payout reads it.
struct PayoutVote {
  std::string voter;
  int64_t rshares = 0;
  int64_t age = 0;  // seconds from the post's creation to the vote
};

// The curation weight of a vote: its rshares when positive, scaled by age.
int64_t CurationWeight(int64_t rshares, int64_t age);

struct PayoutBeneficiary {
  std::string account;
  uint16_t weight = 0;
};

struct PayoutInput {
  int64_t net_rshares = 0;
  std::vector<PayoutVote> votes;
  int64_t reward_balance = 0;           // HIVE units of the fund
  unsigned __int128 recent_claims = 0;  // with this post's claim added
  RewardPrice price;
  VestingPrice reward_vesting;  // the reward balances' price
  uint16_t percent_hbd = 10000;
  int64_t max_accepted_payout = 1000000000;  // HBD units
  bool allow_curation_rewards = true;
  std::vector<PayoutBeneficiary> beneficiaries;  // ascending by account
};

struct CuratorPayout {
  std::string curator;
  int64_t hive = 0;   // tokens
  int64_t vests = 0;  // as paid
};

struct BeneficiaryPayout {
  std::string account;
  int64_t tokens = 0;  // HIVE tokens
  int64_t hbd = 0;     // paid as HBD
  int64_t vests = 0;   // paid as VESTS
  int64_t vesting_hive = 0;
};

struct PostPayout {
  int64_t reward = 0;                   // HIVE tokens of the whole reward
  int64_t claimed = 0;                  // what leaves the fund
  std::vector<CuratorPayout> curators;  // by weight descending, then name
  int64_t curation_paid = 0;            // HIVE tokens paid to curators
  std::vector<BeneficiaryPayout> beneficiaries;
  int64_t beneficiary_tokens = 0;
  int64_t author_tokens = 0;  // after beneficiaries
  int64_t author_hbd = 0;     // HBD units
  int64_t author_vesting_hive = 0;
  int64_t author_vests = 0;
  int64_t curators_vests = 0;  // the curation paid, as VESTS
};

// The claim a post adds to recent_claims: its net rshares when positive.
int64_t PostClaim(int64_t net_rshares);

// The payout of one post (see above).
PostPayout ComputePostPayout(const PayoutInput& in);

// What a post would be paid now, in HBD units, before it is: reward_balance
// at the median price times its claim over recent_claims (not holding it),
// capped at max_accepted_payout.
int64_t PendingPayoutHbd(int64_t net_rshares, int64_t reward_balance,
                         unsigned __int128 recent_claims, const RewardPrice& price,
                         int64_t max_accepted_payout);

// recent_claims after `seconds` of decay, 1/432000 of it every 3 s block
// (15 days), compounded over the blocks.
unsigned __int128 DecayedClaims(unsigned __int128 claims, int64_t seconds);

// The inflation of one block.
struct BlockInflation {
  int64_t total = 0;
  int64_t content = 0;
  int64_t vesting = 0;
  int64_t treasury = 0;
  int64_t producer = 0;
};

// The rate of block `block` in basis points a year.
int64_t InflationRate(uint32_t block);
// Block `block`'s new HIVE at `virtual_supply` HIVE units.
BlockInflation InflationOf(uint32_t block, int64_t virtual_supply);
// The first block after `block` with another rate, or 0 when none does.
uint32_t NextRateChange(uint32_t block);

// A decimal text of a 128-bit count, and back (nullopt for anything else).
std::string U128Text(unsigned __int128 v);
std::optional<unsigned __int128> ReadU128(std::string_view text);

}  // namespace quillfin::chain
