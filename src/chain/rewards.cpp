#include "chain/rewards.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "chain/proposal_mutators.h"

namespace quillfin::chain {
namespace {

using u128 = unsigned __int128;

constexpr int64_t kPercent = 10000;
constexpr int64_t kCurationPercent = 5000;
constexpr int64_t kContentPercent = 6500;
constexpr int64_t kVestingPercent = 1500;
constexpr int64_t kTreasuryPercent = 1000;
constexpr int64_t kBlocksPerYear = 10512000;
constexpr int64_t kRateStart = 978;
constexpr int64_t kRateFloor = 95;
constexpr uint32_t kRateStep = 250000;
constexpr int64_t kClaimsDecayBlocks = 432000;  // 1,296,000 s of 3 s blocks

int64_t clampToInt64(__int128 v) {
  if (v > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (v < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// a * b / c in 256 bits' worth of care: a and b below 2^64 each, c > 0.
int64_t mulDiv(u128 a, u128 b, u128 c) {
  if (c == 0) return 0;
  // a * b fits in 128 bits when both are below 2^64.
  const u128 product = a * b;
  const u128 q = product / c;
  return q > static_cast<u128>(std::numeric_limits<int64_t>::max())
             ? std::numeric_limits<int64_t>::max()
             : static_cast<int64_t>(q);
}

}  // namespace

int64_t RewardPrice::ToHbd(int64_t hive) const {
  if (quote <= 0) return 0;
  return clampToInt64(static_cast<__int128>(hive) * base / quote);
}

int64_t RewardPrice::ToHive(int64_t hbd) const {
  if (base <= 0) return 0;
  return clampToInt64(static_cast<__int128>(hbd) * quote / base);
}

int64_t VestingPrice::ToVests(int64_t hive) const {
  if (fund_hive <= 0 || shares <= 0) return clampToInt64(static_cast<__int128>(hive) * 2000);
  return clampToInt64(static_cast<__int128>(hive) * shares / fund_hive);
}

int64_t CurationWeight(int64_t rshares, int64_t age) {
  if (rshares <= 0) return 0;
  if (age < kVoteFullCurationSeconds) return rshares;
  if (age < kVoteHalfCurationSeconds) return rshares / 2;
  return rshares / 8;
}

int64_t PostClaim(int64_t net_rshares) { return std::max<int64_t>(0, net_rshares); }

PostPayout ComputePostPayout(const PayoutInput& in) {
  PostPayout out;
  const int64_t claim = PostClaim(in.net_rshares);
  if (claim == 0 || in.recent_claims == 0 || in.reward_balance <= 0) return out;
  // reward_balance and claim are below 2^63 each, so their product fits.
  const u128 product = static_cast<u128>(in.reward_balance) * static_cast<u128>(claim);
  u128 reward = product / in.recent_claims;
  const int64_t max_hive = in.price.ToHive(std::max<int64_t>(0, in.max_accepted_payout));
  reward = std::min<u128>(reward, static_cast<u128>(max_hive));
  const int64_t tokens = static_cast<int64_t>(reward);
  if (in.price.ToHbd(tokens) < kMinPayoutHbd) return out;
  out.reward = tokens;

  const int64_t curation_tokens = tokens * kCurationPercent / kPercent;
  int64_t author_tokens = tokens - curation_tokens;

  if (in.allow_curation_rewards) {
    struct Weighted {
      const PayoutVote* vote;
      int64_t weight;
    };
    std::vector<Weighted> weighted;
    u128 total = 0;
    for (const PayoutVote& v : in.votes) {
      const int64_t w = CurationWeight(v.rshares, v.age);
      if (w <= 0) continue;
      weighted.push_back({&v, w});
      total += static_cast<u128>(w);
    }
    std::stable_sort(weighted.begin(), weighted.end(), [](const Weighted& a, const Weighted& b) {
      if (a.weight != b.weight) return a.weight > b.weight;
      return a.vote->voter < b.vote->voter;
    });
    for (const Weighted& w : weighted) {
      const int64_t share =
          mulDiv(static_cast<u128>(curation_tokens), static_cast<u128>(w.weight), total);
      if (share <= 0) continue;
      out.curators.push_back({w.vote->voter, share, in.reward_vesting.ToVests(share)});
      out.curation_paid += share;
    }
  }

  for (const PayoutBeneficiary& b : in.beneficiaries) {
    BeneficiaryPayout pay;
    pay.account = b.account;
    pay.tokens = author_tokens * b.weight / kPercent;
    if (b.account == kTreasuryAccount) {
      pay.hbd = in.price.ToHbd(pay.tokens);
    } else {
      const int64_t hbd_hive = pay.tokens * in.percent_hbd / (2 * kPercent);
      pay.vesting_hive = pay.tokens - hbd_hive;
      pay.hbd = in.price.ToHbd(hbd_hive);
      pay.vests = in.reward_vesting.ToVests(pay.vesting_hive);
    }
    out.beneficiary_tokens += pay.tokens;
    out.beneficiaries.push_back(std::move(pay));
  }
  out.claimed = author_tokens + out.curation_paid;
  author_tokens -= out.beneficiary_tokens;
  out.author_tokens = author_tokens;
  const int64_t hbd_hive = author_tokens * in.percent_hbd / (2 * kPercent);
  out.author_vesting_hive = author_tokens - hbd_hive;
  out.author_hbd = in.price.ToHbd(hbd_hive);
  out.author_vests = in.reward_vesting.ToVests(out.author_vesting_hive);
  out.curators_vests = in.reward_vesting.ToVests(out.curation_paid);
  return out;
}

int64_t PendingPayoutHbd(int64_t net_rshares, int64_t reward_balance, u128 recent_claims,
                         const RewardPrice& price, int64_t max_accepted_payout) {
  const int64_t claim = PostClaim(net_rshares);
  if (claim == 0 || reward_balance <= 0) return 0;
  const u128 total = recent_claims + static_cast<u128>(claim);
  const int64_t hive = mulDiv(static_cast<u128>(reward_balance), static_cast<u128>(claim), total);
  return std::min(price.ToHbd(hive), std::max<int64_t>(0, max_accepted_payout));
}

u128 DecayedClaims(u128 claims, int64_t seconds) {
  if (seconds <= 0 || claims == 0) return claims;
  const long double blocks = static_cast<long double>(seconds / 3);
  const long double factor =
      std::pow(1.0L - 1.0L / static_cast<long double>(kClaimsDecayBlocks), blocks);
  const long double left = static_cast<long double>(claims) * factor;
  if (left <= 0) return 0;
  return static_cast<u128>(left);
}

int64_t InflationRate(uint32_t block) {
  return std::max<int64_t>(kRateStart - static_cast<int64_t>(block / kRateStep), kRateFloor);
}

BlockInflation InflationOf(uint32_t block, int64_t virtual_supply) {
  BlockInflation b;
  b.total = clampToInt64(static_cast<__int128>(std::max<int64_t>(0, virtual_supply)) *
                         InflationRate(block) / (kPercent * kBlocksPerYear));
  b.content = b.total * kContentPercent / kPercent;
  b.vesting = b.total * kVestingPercent / kPercent;
  b.treasury = b.total * kTreasuryPercent / kPercent;
  b.producer = b.total - b.content - b.vesting - b.treasury;
  return b;
}

uint32_t NextRateChange(uint32_t block) {
  if (InflationRate(block) == kRateFloor) return 0;
  const uint64_t next = (static_cast<uint64_t>(block) / kRateStep + 1) * kRateStep;
  return next > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(next);
}

std::string U128Text(u128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<u128> ReadU128(std::string_view text) {
  if (text.empty() || text.size() > 39) return std::nullopt;
  u128 v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const u128 next = v * 10 + static_cast<u128>(c - '0');
    if (next / 10 != v) return std::nullopt;
    v = next;
  }
  return v;
}

}  // namespace quillfin::chain
