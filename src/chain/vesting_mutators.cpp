#include "chain/vesting_mutators.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "base/timetext.h"
#include "chain/asset_units.h"

namespace quillfin::chain {
namespace {

constexpr std::string_view kHive = "HIVE";
constexpr std::string_view kHbd = "HBD";

// The amount a stored balance text holds, in units of `symbol`.
int64_t held(std::string_view text, std::string_view symbol) {
  if (std::optional<int64_t> units = assetUnits(text, symbol)) return *units;
  const double scale = symbol == kVests ? 1e6 : 1e3;
  return std::llround(leadingNumber(text).value_or(0) * scale);
}

// The symbol of an operation amount, when it is one of `allowed`.
std::optional<std::string_view> symbolOf(std::string_view text,
                                         std::initializer_list<std::string_view> allowed) {
  std::vector<std::string_view> fields = SplitFields(text);
  if (fields.size() != 2) return std::nullopt;
  for (std::string_view s : allowed) {
    if (fields[1] == s && assetUnits(text, s)) return s;
  }
  return std::nullopt;
}

// The named account, failing "<role> account <name> does not exist".
Result<state::AccountData> existing(const state::Reader& st, std::string_view name,
                                    std::string_view role) {
  Result<std::optional<state::AccountData>> account = findAccount(st, name);
  if (!account) return Fail(account.error());
  if (!*account) {
    if (role.empty()) return Fail(fmt::format("account {} does not exist", name));
    return Fail(fmt::format("{} account {} does not exist", role, name));
  }
  return std::move(**account);
}

// The stored account, or a fresh one (none stored).
Result<state::AccountData> accountOrFresh(const state::Reader& st, std::string_view name) {
  Result<std::optional<state::AccountData>> account = findAccount(st, name);
  if (!account) return Fail(account.error());
  if (*account) return std::move(**account);
  return state::FreshAccount(name, "0.000 HIVE", "0.000 HBD", "0.000000 VESTS", NowTimeText());
}

std::string* liquid(state::AccountData& a, std::string_view symbol) {
  return symbol == kHive ? &a.balance : &a.hbd_balance;
}

std::string* savings(state::AccountData& a, std::string_view symbol) {
  return symbol == kHive ? &a.savings_balance : &a.savings_hbd_balance;
}

void add(std::string& balance, std::string_view symbol, int64_t delta) {
  balance = formatUnits(held(balance, symbol) + delta, symbol);
}

// Vesting shares the account may still delegate or power down.
int64_t ownShares(const state::AccountData& a) {
  return held(a.vesting_shares, kVests) - held(a.delegated_vesting_shares, kVests);
}

}  // namespace

Status validateTransferToVesting(const state::Reader& st, const crypto::TransferToVestingBody& op) {
  Result<state::AccountData> from = existing(st, op.from, "sender");
  if (!from) return Fail(from.error());
  if (!op.to.empty()) {
    if (Result<state::AccountData> to = existing(st, op.to, "recipient"); !to) {
      return Fail(to.error());
    }
  }
  if (!symbolOf(op.amount.String(), {kHive})) {
    return Fail(fmt::format("invalid amount: {}", op.amount.String()));
  }
  const int64_t amount = *assetUnits(op.amount.String(), kHive);
  const int64_t balance = held(from->balance, kHive);
  if (amount > balance) {
    return Fail(fmt::format("insufficient funds: active balance has {}, required {}",
                            formatUnits(balance, kHive), formatUnits(amount, kHive)));
  }
  return Ok();
}

Status mutateTransferToVesting(state::Writer& st, const crypto::TransferToVestingBody& op,
                               MutationLog& log) {
  if (!symbolOf(op.amount.String(), {kHive})) return Ok();
  const int64_t amount = *assetUnits(op.amount.String(), kHive);
  Result<std::optional<state::AccountData>> from = findAccount(st, op.from);
  if (!from) return Fail(from.error());
  if (!*from) return Ok();
  Result<state::DynamicProperties> props = st.GetDynamicProperties();
  if (!props) return Fail(props.error());
  const int64_t fund = held(props->total_vesting_fund_hive, kHive);
  const int64_t total = held(props->total_vesting_shares, kVests);
  const int64_t vests = hiveToVests(amount, fund, total);

  add((*from)->balance, kHive, -amount);
  if (Status s = st.SaveAccount(**from); !s) return s;
  const std::string_view to_name = op.to.empty() ? std::string_view(op.from) : op.to;
  Result<state::AccountData> to = accountOrFresh(st, to_name);
  if (!to) return Fail(to.error());
  add(to->vesting_shares, kVests, vests);
  if (Status s = st.SaveAccount(*to); !s) return s;
  props->total_vesting_fund_hive = formatUnits(fund + amount, kHive);
  props->total_vesting_shares = formatUnits(total + vests, kVests);
  if (Status s = st.SaveDynamicProperties(*props); !s) return s;

  log.push_back(fmt::format("State Mutated (Power Up): {} -> {} ({} = {})", op.from, to_name,
                            op.amount.String(), formatUnits(vests, kVests)));
  return Ok();
}

Status validateWithdrawVesting(const state::Reader& st, const crypto::WithdrawVestingBody& op) {
  Result<state::AccountData> account = existing(st, op.account, "");
  if (!account) return Fail(account.error());
  if (!symbolOf(op.vesting_shares.String(), {kVests})) {
    return Fail(fmt::format("invalid amount: {}", op.vesting_shares.String()));
  }
  const int64_t shares = *assetUnits(op.vesting_shares.String(), kVests);
  const int64_t own = ownShares(*account);
  if (shares > own) {
    return Fail(fmt::format("insufficient vesting shares: {} has {} of its own, withdrawal is {}",
                            op.account, formatUnits(own, kVests), formatUnits(shares, kVests)));
  }
  return Ok();
}

Status mutateWithdrawVesting(state::Writer& st, const crypto::WithdrawVestingBody& op,
                             MutationLog& log) {
  if (!symbolOf(op.vesting_shares.String(), {kVests})) return Ok();
  const int64_t shares = std::max<int64_t>(0, *assetUnits(op.vesting_shares.String(), kVests));
  Result<std::optional<state::AccountData>> account = findAccount(st, op.account);
  if (!account) return Fail(account.error());
  if (!*account) return Ok();
  state::AccountData& a = **account;
  if (shares == 0) {
    a.vesting_withdraw_rate.clear();
    a.to_withdraw.reset();
    a.next_vesting_withdrawal.clear();
  } else {
    Result<state::DynamicProperties> props = st.GetDynamicProperties();
    if (!props) return Fail(props.error());
    const int64_t head = ParseTimeText(props->time).value_or(NowUnix());
    a.vesting_withdraw_rate = formatUnits(shares / kVestingWithdrawIntervals, kVests);
    a.to_withdraw = shares;
    a.next_vesting_withdrawal = FormatTimeText(head + kVestingWithdrawInterval);
  }
  if (Status s = st.SaveAccount(a); !s) return s;
  log.push_back(
      fmt::format("State Mutated (Power Down): {} ({})", op.account, formatUnits(shares, kVests)));
  return Ok();
}

Status validateDelegateVestingShares(const state::Reader& st,
                                     const crypto::DelegateVestingSharesBody& op) {
  Result<state::AccountData> delegator = existing(st, op.delegator, "delegator");
  if (!delegator) return Fail(delegator.error());
  if (Result<state::AccountData> delegatee = existing(st, op.delegatee, "delegatee"); !delegatee) {
    return Fail(delegatee.error());
  }
  if (op.delegator == op.delegatee) return Fail("cannot delegate to oneself");
  if (!symbolOf(op.vesting_shares.String(), {kVests})) {
    return Fail(fmt::format("invalid amount: {}", op.vesting_shares.String()));
  }
  const int64_t shares = *assetUnits(op.vesting_shares.String(), kVests);
  int64_t before = 0;
  if (Result<state::DelegationData> d = st.GetDelegation(op.delegator, op.delegatee)) {
    before = held(d->vesting_shares, kVests);
  } else if (!d.error().IsNotFound()) {
    return Fail(d.error());
  }
  const int64_t more = shares - before;
  const int64_t available = ownShares(*delegator);
  if (more > available) {
    return Fail(
        fmt::format("insufficient vesting shares: {} has {} available, delegation needs {} more",
                    op.delegator, formatUnits(available, kVests), formatUnits(more, kVests)));
  }
  return Ok();
}

Status mutateDelegateVestingShares(state::Writer& st, const crypto::DelegateVestingSharesBody& op,
                                   MutationLog& log) {
  if (!symbolOf(op.vesting_shares.String(), {kVests})) return Ok();
  if (op.delegator == op.delegatee) return Ok();
  const int64_t shares = std::max<int64_t>(0, *assetUnits(op.vesting_shares.String(), kVests));
  Result<std::optional<state::AccountData>> delegator = findAccount(st, op.delegator);
  if (!delegator) return Fail(delegator.error());
  if (!*delegator) return Ok();
  int64_t before = 0;
  if (Result<state::DelegationData> d = st.GetDelegation(op.delegator, op.delegatee)) {
    before = held(d->vesting_shares, kVests);
  } else if (!d.error().IsNotFound()) {
    return Fail(d.error());
  }
  const int64_t delta = shares - before;

  add((*delegator)->delegated_vesting_shares, kVests, delta);
  if (Status s = st.SaveAccount(**delegator); !s) return s;
  Result<state::AccountData> delegatee = accountOrFresh(st, op.delegatee);
  if (!delegatee) return Fail(delegatee.error());
  add(delegatee->received_vesting_shares, kVests, delta);
  if (Status s = st.SaveAccount(*delegatee); !s) return s;
  if (shares == 0) {
    if (Status s = st.DeleteDelegation(op.delegator, op.delegatee); !s) return s;
  } else {
    state::DelegationData d{op.delegator, op.delegatee, formatUnits(shares, kVests), NowTimeText()};
    if (Status s = st.SaveDelegation(d); !s) return s;
  }

  log.push_back(fmt::format("State Mutated (Delegation): {} -> {} ({})", op.delegator, op.delegatee,
                            formatUnits(shares, kVests)));
  return Ok();
}

Status validateTransferFromSavings(const state::Reader& st,
                                   const crypto::TransferFromSavingsBody& op) {
  Result<state::AccountData> from = existing(st, op.from, "sender");
  if (!from) return Fail(from.error());
  if (Result<state::AccountData> to = existing(st, op.to, "recipient"); !to) {
    return Fail(to.error());
  }
  std::optional<std::string_view> symbol = symbolOf(op.amount.String(), {kHive, kHbd});
  if (!symbol) return Fail(fmt::format("invalid amount: {}", op.amount.String()));
  const int64_t amount = *assetUnits(op.amount.String(), *symbol);
  const int64_t saved = held(*savings(*from, *symbol), *symbol);
  if (amount > saved) {
    return Fail(fmt::format("insufficient savings: {} has {}, required {}", op.from,
                            formatUnits(saved, *symbol), formatUnits(amount, *symbol)));
  }
  return Ok();
}

Status mutateTransferFromSavings(state::Writer& st, const crypto::TransferFromSavingsBody& op,
                                 MutationLog& log) {
  std::optional<std::string_view> symbol = symbolOf(op.amount.String(), {kHive, kHbd});
  if (!symbol) return Ok();
  const int64_t amount = *assetUnits(op.amount.String(), *symbol);
  Result<std::optional<state::AccountData>> from = findAccount(st, op.from);
  if (!from) return Fail(from.error());
  if (!*from) return Ok();
  add(*savings(**from, *symbol), *symbol, -amount);
  if (Status s = st.SaveAccount(**from); !s) return s;
  Result<state::AccountData> to = accountOrFresh(st, op.to);
  if (!to) return Fail(to.error());
  add(*liquid(*to, *symbol), *symbol, amount);
  if (Status s = st.SaveAccount(*to); !s) return s;
  log.push_back(fmt::format("State Mutated (Transfer from Savings): {} -> {} ({})", op.from, op.to,
                            op.amount.String()));
  return Ok();
}

namespace {

struct Claim {
  std::string_view symbol;
  int64_t amount;
  std::string* reward;
  std::string* target;
};

// The three claims of a body against the account, or nullopt when an amount
// is not of its symbol.
std::optional<std::vector<Claim>> claimsOf(const crypto::ClaimRewardBalanceBody& op,
                                           state::AccountData& a) {
  std::optional<int64_t> hive = assetUnits(op.reward_hive.String(), kHive);
  std::optional<int64_t> hbd = assetUnits(op.reward_hbd.String(), kHbd);
  std::optional<int64_t> vests = assetUnits(op.reward_vests.String(), kVests);
  if (!hive || !hbd || !vests) return std::nullopt;
  return std::vector<Claim>{{kHive, *hive, &a.reward_hive_balance, &a.balance},
                            {kHbd, *hbd, &a.reward_hbd_balance, &a.hbd_balance},
                            {kVests, *vests, &a.reward_vesting_balance, &a.vesting_shares}};
}

}  // namespace

Status validateClaimRewardBalance(const state::Reader& st,
                                  const crypto::ClaimRewardBalanceBody& op) {
  Result<state::AccountData> account = existing(st, op.account, "");
  if (!account) return Fail(account.error());
  std::optional<std::vector<Claim>> claims = claimsOf(op, *account);
  if (!claims) return Fail("invalid amount: reward balances must be HIVE, HBD and VESTS");
  for (const Claim& c : *claims) {
    const int64_t has = held(*c.reward, c.symbol);
    if (c.amount > has) {
      return Fail(fmt::format("insufficient reward balance: {} has {}, claims {}", op.account,
                              formatUnits(has, c.symbol), formatUnits(c.amount, c.symbol)));
    }
  }
  return Ok();
}

Status mutateClaimRewardBalance(state::Writer& st, const crypto::ClaimRewardBalanceBody& op,
                                MutationLog& log) {
  Result<std::optional<state::AccountData>> account = findAccount(st, op.account);
  if (!account) return Fail(account.error());
  if (!*account) return Ok();
  std::optional<std::vector<Claim>> claims = claimsOf(op, **account);
  if (!claims) return Ok();
  for (const Claim& c : *claims) {
    const int64_t has = held(*c.reward, c.symbol);
    const int64_t moved = std::clamp<int64_t>(c.amount, 0, std::max<int64_t>(0, has));
    if (moved == 0) continue;
    *c.reward = formatUnits(has - moved, c.symbol);
    add(*c.target, c.symbol, moved);
  }
  if (Status s = st.SaveAccount(**account); !s) return s;
  log.push_back(fmt::format("State Mutated (Claim Rewards): {}", op.account));
  return Ok();
}

}  // namespace quillfin::chain
