#include "chain/vesting_mutators.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/timetext.h"
#include "chain/balances.h"
#include "chain/held_money.h"
#include "chain/mana.h"
#include "chain/validation_rules.h"
#include "state/money_requests.h"

namespace quillfin::chain {
namespace {

constexpr AssetSymbol kHive = AssetSymbol::kHive;
constexpr AssetSymbol kVests = AssetSymbol::kVests;

// The amount of an operation when it reads and is of one of `allowed`.
std::optional<Amount> amountOf(const crypto::Asset& asset,
                               std::initializer_list<AssetSymbol> allowed) {
  Result<Amount> amount = readAmount(asset);
  if (!amount) return std::nullopt;
  for (AssetSymbol s : allowed) {
    if (amount->symbol == s) return *amount;
  }
  return std::nullopt;
}

// The stored account, or a fresh one created at the head time (none stored).
Result<state::AccountData> accountOrFresh(const state::Reader& st, std::string_view name) {
  Result<std::optional<state::AccountData>> account = findAccount(st, name);
  if (!account) return Fail(account.error());
  if (*account) return std::move(**account);
  Result<int64_t> head = HeadTime(st);
  if (!head) return Fail(head.error());
  return state::FreshAccount(name, Amount::Hive(0), Amount::Hbd(0), Amount::Vests(0),
                             FormatTimeText(*head));
}

// Vesting shares the account may still delegate or power down.
int64_t ownShares(const state::AccountData& a) {
  return a.vesting_shares.value().units - a.delegated_vesting_shares.value().units;
}

}  // namespace

Status validateTransferToVesting(const state::Reader& st, const crypto::TransferToVestingBody& op) {
  Result<state::AccountData> from = existingAccount(st, op.from, "sender");
  if (!from) return Fail(from.error());
  if (!op.to.empty()) {
    if (Result<state::AccountData> to = existingAccount(st, op.to, "recipient"); !to) {
      return Fail(to.error());
    }
  }
  std::optional<Amount> amount = amountOf(op.amount, {kHive});
  if (!amount) return Fail(fmt::format("invalid amount: {}", op.amount.String()));
  const Amount balance = from->balance.value();
  if (amount->units > balance.units) {
    return Fail(fmt::format("insufficient funds: active balance has {}, required {}",
                            balance.String(), amount->String()));
  }
  return Ok();
}

Status mutateTransferToVesting(state::Writer& st, const crypto::TransferToVestingBody& op,
                               MutationLog& log) {
  std::optional<Amount> amount = amountOf(op.amount, {kHive});
  if (!amount || amount->units <= 0) return Ok();
  Result<std::optional<state::AccountData>> from = findAccount(st, op.from);
  if (!from) return Fail(from.error());
  if (!*from) return Ok();
  Result<state::DynamicProperties> props = st.GetDynamicProperties();
  if (!props) return Fail(props.error());
  Result<Amount> vests = HiveToVests(*amount, *props);
  if (!vests) return Fail(vests.error());

  if (Status s = AddTo((*from)->balance, Amount::Hive(-amount->units)); !s) return s;
  if (Status s = st.SaveAccount(**from); !s) return s;
  const std::string_view to_name = op.to.empty() ? std::string_view(op.from) : op.to;
  Result<state::AccountData> to = accountOrFresh(st, to_name);
  if (!to) return Fail(to.error());
  if (Status s = AddTo(to->vesting_shares, *vests); !s) return s;
  if (Status s = st.SaveAccount(*to); !s) return s;
  if (Status s = AddTo(props->total_vesting_fund_hive, *amount); !s) return s;
  if (Status s = AddTo(props->total_vesting_shares, *vests); !s) return s;
  if (Status s = st.SaveDynamicProperties(*props); !s) return s;

  log.push_back(fmt::format("State Mutated (Power Up): {} -> {} ({} = {})", op.from, to_name,
                            op.amount.String(), vests->String()));
  return Ok();
}

Status validateWithdrawVesting(const state::Reader& st, const crypto::WithdrawVestingBody& op) {
  Result<state::AccountData> account = existingAccount(st, op.account, "");
  if (!account) return Fail(account.error());
  std::optional<Amount> shares = amountOf(op.vesting_shares, {kVests});
  if (!shares) return Fail(fmt::format("invalid amount: {}", op.vesting_shares.String()));
  if (shares->IsNegative()) {
    return Fail(fmt::format("Cannot withdraw negative VESTS. account: {}, vests:{}", op.account,
                            shares->String()));
  }
  const Amount own = Amount::Vests(ownShares(*account));
  if (shares->units > own.units) {
    return Fail(fmt::format("insufficient vesting shares: {} has {} of its own, withdrawal is {}",
                            op.account, own.String(), shares->String()));
  }
  const int64_t rate = account->vesting_withdraw_rate.value().units;
  if ((shares->units == 0 && rate == 0) ||
      (shares->units > 0 && PowerDownRate(shares->units) == rate)) {
    return Fail("This operation would not change the vesting withdraw rate.");
  }
  return Ok();
}

Status mutateWithdrawVesting(state::Writer& st, const crypto::WithdrawVestingBody& op,
                             MutationLog& log) {
  std::optional<Amount> shares = amountOf(op.vesting_shares, {kVests});
  if (!shares || shares->units < 0) return Ok();
  Result<std::optional<state::AccountData>> account = findAccount(st, op.account);
  if (!account) return Fail(account.error());
  if (!*account) return Ok();
  state::AccountData& a = **account;
  const std::string before = a.next_vesting_withdrawal;
  if (shares->units == 0) {
    a.vesting_withdraw_rate = Amount::Vests(0);
    a.to_withdraw.reset();
    a.withdrawn.reset();
    a.next_vesting_withdrawal.clear();
  } else {
    Result<state::DynamicProperties> props = st.GetDynamicProperties();
    if (!props) return Fail(props.error());
    const int64_t head = ParseTimeText(props->time).value_or(NowUnix());
    a.vesting_withdraw_rate = Amount::Vests(PowerDownRate(shares->units));
    a.to_withdraw = shares->units;
    a.withdrawn = 0;
    a.next_vesting_withdrawal = FormatTimeText(head + kVestingWithdrawInterval);
  }
  if (Status s = st.SaveAccount(a); !s) return s;
  if (Status s = SchedulePowerDown(st, op.account, before, a.next_vesting_withdrawal); !s) {
    return s;
  }
  log.push_back(fmt::format("State Mutated (Power Down): {} ({})", op.account, shares->String()));
  return Ok();
}

namespace {

// The shares of the delegation from `delegator` to `delegatee`, zero when
// there is none.
Result<Amount> delegatedNow(const state::Reader& st, std::string_view delegator,
                            std::string_view delegatee) {
  Result<std::optional<state::DelegationData>> d =
      FoundOrNone(st.GetDelegation(delegator, delegatee));
  if (!d) return Fail(d.error());
  return *d ? (*d)->vesting_shares.value() : Amount::Vests(0);
}

// The shares an account may delegate: its own, less what a running
// power-down still takes after this week's installment.
int64_t delegatableShares(const state::AccountData& a) {
  const int64_t own = ownShares(a);
  if (a.next_vesting_withdrawal.empty() || !a.to_withdraw) return own;
  const int64_t remaining = std::max<int64_t>(0, *a.to_withdraw - a.withdrawn.value_or(0));
  const int64_t weekly = std::clamp<int64_t>(a.vesting_withdraw_rate.value().units, 0, remaining);
  return own - (remaining - weekly);
}

// Holds `shares` as owed back to `delegator` at `due`, with what is owed
// back to it at that second already.
Status holdReturn(state::Writer& st, std::string_view delegator, Amount shares,
                  const std::string& due) {
  state::DelegationReturnData owed;
  if (Result<state::DelegationReturnData> earlier = st.GetDelegationReturn(due, delegator)) {
    owed = std::move(*earlier);
  } else if (!earlier.error().IsNotFound()) {
    return Fail(earlier.error());
  }
  owed.delegator = std::string(delegator);
  owed.due = due;
  if (!owed.id) {
    Result<uint64_t> id = state::TakeMoneyRequestId(st, "dret");
    if (!id) return Fail(id.error());
    owed.id = *id;
  }
  if (Status s = AddTo(owed.vesting_shares, shares); !s) return s;
  return st.SaveDelegationReturn(owed);
}

}  // namespace

Status validateDelegateVestingShares(const state::Reader& st,
                                     const crypto::DelegateVestingSharesBody& op) {
  Result<state::AccountData> delegator = existingAccount(st, op.delegator, "delegator");
  if (!delegator) return Fail(delegator.error());
  if (Result<state::AccountData> delegatee = existingAccount(st, op.delegatee, "delegatee");
      !delegatee) {
    return Fail(delegatee.error());
  }
  if (op.delegator == op.delegatee) return Fail("cannot delegate to oneself");
  std::optional<Amount> shares = amountOf(op.vesting_shares, {kVests});
  if (!shares) return Fail(fmt::format("invalid amount: {}", op.vesting_shares.String()));
  Result<Amount> before = delegatedNow(st, op.delegator, op.delegatee);
  if (!before) return Fail(before.error());
  const Amount more = Amount::Vests(shares->units - before->units);
  const Amount available = Amount::Vests(delegatableShares(*delegator));
  if (more.units > available.units) {
    return Fail(
        fmt::format("insufficient vesting shares: {} has {} available, delegation needs {} more",
                    op.delegator, available.String(), more.String()));
  }
  if (more.units > 0) {
    // The lent shares take their mana along: the bar must hold it now.
    Result<int64_t> head = HeadTime(st);
    if (!head) return Fail(head.error());
    const int64_t mana = BarsAt(*delegator, *head).voting.current_mana;
    if (mana < more.units) {
      return Fail(fmt::format(
          "Account {} does not have enough mana to delegate. required: {} available: {}",
          op.delegator, more.String(), Amount::Vests(mana).String()));
    }
  }
  return Ok();
}

Status mutateDelegateVestingShares(state::Writer& st, const crypto::DelegateVestingSharesBody& op,
                                   MutationLog& log) {
  std::optional<Amount> shares = amountOf(op.vesting_shares, {kVests});
  if (!shares || shares->units < 0) return Ok();
  if (op.delegator == op.delegatee) return Ok();
  Result<std::optional<state::AccountData>> delegator = findAccount(st, op.delegator);
  if (!delegator) return Fail(delegator.error());
  if (!*delegator) return Ok();
  Result<Amount> before = delegatedNow(st, op.delegator, op.delegatee);
  if (!before) return Fail(before.error());
  Result<Amount> delta = Subtract(*shares, *before);
  if (!delta) return Fail(Error::Refused(delta.error().message()));

  Result<state::AccountData> delegatee = accountOrFresh(st, op.delegatee);
  if (!delegatee) return Fail(delegatee.error());
  Result<int64_t> head = HeadTime(st);
  if (!head) return Fail(head.error());
  Result<std::optional<state::DelegationData>> existing =
      FoundOrNone(st.GetDelegation(op.delegator, op.delegatee));
  if (!existing) return Fail(existing.error());
  // The shares' mana moves with them (chain/mana.h).
  const state::AccountData delegatee_before = *delegatee;
  if (Status s = AddTo(delegatee->received_vesting_shares, *delta); !s) return s;
  AdjustVotingMana(*delegatee, delegatee_before, delta->units, *head);
  if (delta->units > 0) {
    // More is lent: the delegator's shares are taken at once.
    const state::AccountData delegator_before = **delegator;
    if (Status s = AddTo((*delegator)->delegated_vesting_shares, *delta); !s) return s;
    AdjustVotingMana(**delegator, delegator_before, -delta->units, *head);
    if (Status s = st.SaveAccount(**delegator); !s) return s;
  } else if (delta->units < 0) {
    // Less is lent: the delegatee loses the shares at once, the delegator
    // gets them back only when the return is due, five days on but never
    // before the delegation's minimum time.
    int64_t due = *head + kDelegationReturnDelay;
    if (*existing) {
      due = std::max(due, ParseTimeText((*existing)->min_delegation_time).value_or(due));
    }
    if (Status s = holdReturn(st, op.delegator, Amount::Vests(-delta->units), FormatTimeText(due));
        !s) {
      return s;
    }
  }
  if (Status s = st.SaveAccount(*delegatee); !s) return s;
  if (shares->units == 0) {
    if (Status s = st.DeleteDelegation(op.delegator, op.delegatee); !s) return s;
  } else {
    // A new delegation's minimum time is the head's; a changed one keeps its own.
    state::DelegationData d{op.delegator, op.delegatee, state::StoredAmount(kVests),
                            *existing ? (*existing)->min_delegation_time : FormatTimeText(*head)};
    d.vesting_shares = *shares;
    if (Status s = st.SaveDelegation(d); !s) return s;
  }

  log.push_back(fmt::format("State Mutated (Delegation): {} -> {} ({})", op.delegator, op.delegatee,
                            shares->String()));
  return Ok();
}

namespace {

struct Claim {
  Amount amount;
  state::StoredAmount* reward;
  state::StoredAmount* target;
  std::string_view name;  // the symbol's name in the refusal
};

// The three claims of a body against the account, or nullopt when an amount
// does not read as its symbol.
std::optional<std::vector<Claim>> claimsOf(const crypto::ClaimRewardBalanceBody& op,
                                           state::AccountData& a) {
  std::optional<Amount> hive = amountOf(op.reward_hive, {kHive});
  std::optional<Amount> hbd = amountOf(op.reward_hbd, {AssetSymbol::kHbd});
  std::optional<Amount> vests = amountOf(op.reward_vests, {kVests});
  if (!hive || !hbd || !vests) return std::nullopt;
  return std::vector<Claim>{{*hive, &a.reward_hive_balance, &a.balance, "HIVE"},
                            {*hbd, &a.reward_hbd_balance, &a.hbd_balance, "HBD"},
                            {*vests, &a.reward_vesting_balance, &a.vesting_shares, "VESTS"}};
}

int64_t unitsOf(const state::StoredAmount& a) { return a.empty() ? 0 : a.value().units; }

}  // namespace

Status validateClaimRewardBalance(const state::Reader& st,
                                  const crypto::ClaimRewardBalanceBody& op) {
  Result<state::AccountData> account = existingAccount(st, op.account, "");
  if (!account) return Fail(account.error());
  std::optional<std::vector<Claim>> claims = claimsOf(op, *account);
  if (!claims) return Fail("invalid amount: reward balances must be HIVE, HBD and VESTS");
  for (const Claim& c : *claims) {
    const Amount has = c.reward->empty() ? Amount{0, c.amount.symbol} : c.reward->value();
    if (c.amount.units > has.units) {
      return Fail(fmt::format("Cannot claim that much {}. Claim: {} Actual: {}", c.name,
                              c.amount.String(), has.String()));
    }
  }
  return Ok();
}

Status mutateClaimRewardBalance(state::Writer& st, const crypto::ClaimRewardBalanceBody& op,
                                MutationLog& log) {
  Result<std::optional<state::AccountData>> account = findAccount(st, op.account);
  if (!account) return Fail(account.error());
  if (!*account) return Ok();
  state::AccountData& a = **account;
  const state::AccountData before = a;
  // The HIVE behind the claimed VESTS, their share of reward_vesting_hive.
  const int64_t reward_vests = unitsOf(a.reward_vesting_balance);
  const int64_t reward_hive = unitsOf(a.reward_vesting_hive);
  std::optional<std::vector<Claim>> claims = claimsOf(op, a);
  if (!claims) return Ok();
  int64_t claimed_vests = 0;
  for (const Claim& c : *claims) {
    const int64_t has = c.reward->empty() ? 0 : c.reward->value().units;
    const int64_t moved = std::clamp<int64_t>(c.amount.units, 0, std::max<int64_t>(0, has));
    if (moved == 0) continue;
    *c.reward = Amount{has - moved, c.amount.symbol};
    if (Status s = AddTo(*c.target, Amount{moved, c.amount.symbol}); !s) return s;
    if (c.amount.symbol == kVests) {
      claimed_vests = moved;
      // Claimed shares come with their mana, as on the chain.
      Result<int64_t> head = HeadTime(st);
      if (!head) return Fail(head.error());
      AdjustVotingMana(a, before, moved, *head);
    }
  }
  if (Status s = st.SaveAccount(a); !s) return s;
  if (claimed_vests > 0) {
    const int64_t hive = reward_vests == claimed_vests
                             ? reward_hive
                             : static_cast<int64_t>(static_cast<__int128>(reward_hive) *
                                                    claimed_vests / reward_vests);
    a.reward_vesting_hive = Amount::Hive(reward_hive - hive);
    if (Status s = st.SaveAccount(a); !s) return s;
    // The claimed VESTS leave the pending reward totals for the vesting ones.
    Result<state::DynamicProperties> props = st.GetDynamicProperties();
    if (!props) return Fail(props.error());
    auto shift = [](state::StoredAmount& from, state::StoredAmount& to, Amount delta) -> Status {
      if (from.empty()) from = Amount{0, delta.symbol};
      if (Status s = AddTo(from, Amount{-delta.units, delta.symbol}); !s) return s;
      return AddTo(to, delta);
    };
    if (Status s = shift(props->pending_rewarded_vesting_shares, props->total_vesting_shares,
                         Amount::Vests(claimed_vests));
        !s) {
      return s;
    }
    if (Status s = shift(props->pending_rewarded_vesting_hive, props->total_vesting_fund_hive,
                         Amount::Hive(hive));
        !s) {
      return s;
    }
    if (Status s = st.SaveDynamicProperties(*props); !s) return s;
  }
  log.push_back(fmt::format("State Mutated (Claim Rewards): {}", op.account));
  return Ok();
}

namespace {

Status payDelegationReturn(state::Txn& txn, const DueBlock& at,
                           const state::DelegationReturnData& owed) {
  Result<std::optional<state::AccountData>> delegator = findAccount(txn, owed.delegator);
  if (!delegator) return Fail(delegator.error());
  if (*delegator) {
    const Amount shares = owed.vesting_shares.value();
    const state::AccountData before = **delegator;
    if (Status s = AddTo((*delegator)->delegated_vesting_shares, Amount::Vests(-shares.units));
        !s) {
      return s;
    }
    AdjustVotingMana(**delegator, before, shares.units, at.time);
    if (Status s = txn.SaveAccount(**delegator); !s) return s;
  }
  if (Status s = txn.DeleteDelegationReturn(owed.due, owed.delegator); !s) return s;
  return RecordVirtualOp(
      txn, at, "return_vesting_delegation",
      json::Value::Record()
          .Set("account", json::Value::String(owed.delegator))
          .Set("vesting_shares", json::Value::String(owed.vesting_shares.Text())));
}

}  // namespace

Result<std::vector<DueEffect>> DelegationReturnsDue(state::Txn& txn, int64_t by, size_t limit) {
  Result<std::vector<state::DelegationReturnData>> returns =
      txn.DelegationReturnsDueBy(FormatTimeText(by), limit);
  if (!returns) return Fail(returns.error());
  return DueEffectsOf(std::move(*returns), by, &state::DelegationReturnData::due,
                      &payDelegationReturn);
}

}  // namespace quillfin::chain
