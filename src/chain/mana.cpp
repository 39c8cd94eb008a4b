#include "chain/mana.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "chain/validation_rules.h"

namespace quillfin::chain {
namespace {

int64_t clampToInt64(__int128 v) {
  return static_cast<int64_t>(std::clamp<__int128>(v, std::numeric_limits<int64_t>::min(),
                                                   std::numeric_limits<int64_t>::max()));
}

// This week's power-down installment: the rate, or what is left to
// withdraw when that is less; 0 when no power-down is running.
int64_t powerDownThisWeek(const state::AccountData& a) {
  if (a.next_vesting_withdrawal.empty() || !a.to_withdraw) return 0;
  const int64_t remaining = std::max<int64_t>(0, *a.to_withdraw - a.withdrawn.value_or(0));
  return std::clamp<int64_t>(a.vesting_withdraw_rate.value().units, 0, remaining);
}

// Takes `amount` of `bar`, never below zero.
void take(state::Manabar& bar, int64_t amount) {
  bar.current_mana = std::max<int64_t>(0, clampToInt64(__int128{bar.current_mana} - amount));
}

}  // namespace

state::Manabar Regenerate(const state::Manabar& bar, int64_t max, int64_t now) {
  if (max <= 0) return state::Manabar{0, now};
  const int64_t elapsed =
      std::clamp<int64_t>(now - bar.last_update_time, 0, kManaRegenerationSeconds);
  const __int128 grown =
      __int128{bar.current_mana} + __int128{max} * elapsed / kManaRegenerationSeconds;
  return state::Manabar{clampToInt64(std::clamp<__int128>(grown, 0, max)), now};
}

state::Manabar BarAt(const std::optional<state::Manabar>& bar, int64_t max, int64_t now) {
  if (!bar) return state::Manabar{std::max<int64_t>(0, max), now};
  return Regenerate(*bar, max, now);
}

int64_t EffectiveVests(const state::AccountData& a) {
  const __int128 shares = __int128{a.vesting_shares.value().units} -
                          a.delegated_vesting_shares.value().units +
                          a.received_vesting_shares.value().units - powerDownThisWeek(a);
  return clampToInt64(std::max<__int128>(0, shares));
}

int64_t DownvoteMax(int64_t max) {
  return clampToInt64(__int128{std::max<int64_t>(0, max)} * kDownvotePoolPercent / kHundredPercent);
}

int64_t MaxRC(const state::AccountData& a) {
  return clampToInt64(std::max<__int128>(
      0, __int128{EffectiveVests(a)} + std::max<int64_t>(0, a.rc_adjustment.value_or(0)) -
             a.delegated_rc.value_or(0) + a.received_delegated_rc.value_or(0)));
}

int64_t VoteManaCost(int64_t max, int32_t weight) {
  if (max <= 0) return 0;
  const int64_t w = std::min<int64_t>(std::abs(int64_t{weight}), kHundredPercent);
  const __int128 day_share = __int128{max} * w * 86400 / kHundredPercent;
  const __int128 denominator = __int128{kVotePowerReserveRate} * kManaRegenerationSeconds;
  return clampToInt64((day_share + denominator - 1) / denominator);
}

int64_t VoteRshares(int64_t used, int32_t weight, int64_t seconds_to_cashout) {
  __int128 rshares = std::max<int64_t>(0, used - kVoteDustThreshold);
  if (seconds_to_cashout > 0 && seconds_to_cashout < kUpvoteLockoutSeconds) {
    rshares = rshares * seconds_to_cashout / kUpvoteLockoutSeconds;
  }
  return clampToInt64(weight < 0 ? -rshares : rshares);
}

int64_t VotingPowerPercent(const state::Manabar& bar, int64_t max) {
  if (max <= 0) return 0;
  return clampToInt64(__int128{bar.current_mana} * kHundredPercent / max);
}

AccountBars BarsAt(const state::AccountData& account, int64_t now) {
  AccountBars b;
  b.voting_max = EffectiveVests(account);
  b.voting = BarAt(account.voting_manabar, b.voting_max, now);
  b.downvote_max = DownvoteMax(b.voting_max);
  b.downvote = BarAt(account.downvote_manabar, b.downvote_max, now);
  b.rc_max = MaxRC(account);
  b.rc = BarAt(account.rc_manabar, b.rc_max, now);
  return b;
}

void SpendVoteMana(state::AccountData& account, int32_t weight, int64_t used, int64_t now) {
  const AccountBars b = BarsAt(account, now);
  state::Manabar voting = b.voting;
  state::Manabar downvote = b.downvote;
  if (weight < 0) {
    const int64_t from_downvote = std::min(used, downvote.current_mana);
    take(downvote, from_downvote);
    take(voting, used - from_downvote);
  } else {
    take(voting, used);
  }
  account.voting_manabar = voting;
  account.downvote_manabar = downvote;
}

std::optional<std::string> VoteManaRefusal(const state::AccountData& account, int32_t weight,
                                           int64_t used, int64_t now) {
  const AccountBars b = BarsAt(account, now);
  if (weight >= 0) {
    if (b.voting.current_mana >= used) return std::nullopt;
    return fmt::format(
        "Account does not have enough mana to vote. voting_mana: {} required_mana: {}",
        b.voting.current_mana, used);
  }
  if (__int128{b.voting.current_mana} + b.downvote.current_mana > used) return std::nullopt;
  return fmt::format(
      "Account does not have enough mana to downvote. voting_mana: {} downvote_mana: {} "
      "required_mana: {}",
      b.voting.current_mana, b.downvote.current_mana, used);
}

void AdjustVotingMana(state::AccountData& account, const state::AccountData& before, int64_t delta,
                      int64_t now) {
  const AccountBars b = BarsAt(before, now);
  state::Manabar voting = b.voting;
  state::Manabar downvote = b.downvote;
  take(voting, -delta);
  take(downvote, clampToInt64(-__int128{delta} * kDownvotePoolPercent / kHundredPercent));
  account.voting_manabar = voting;
  account.downvote_manabar = downvote;
}

int64_t RCAt(const state::AccountData& account, int64_t now) {
  return BarAt(account.rc_manabar, MaxRC(account), now).current_mana;
}

void AdjustRC(state::AccountData& account, const state::AccountData& before, int64_t delta,
              int64_t now) {
  state::Manabar rc = BarAt(before.rc_manabar, MaxRC(before), now);
  take(rc, -delta);
  account.rc_manabar = rc;
}

void SpendRC(state::AccountData& account, int64_t cost, int64_t now) {
  state::Manabar rc = BarAt(account.rc_manabar, MaxRC(account), now);
  take(rc, cost);
  account.rc_manabar = rc;
}

}  // namespace quillfin::chain
