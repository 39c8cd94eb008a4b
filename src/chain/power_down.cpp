#include "chain/power_down.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/timetext.h"
#include "chain/balances.h"
#include "chain/mutators.h"
#include "chain/validation_rules.h"
#include "state/money_requests.h"

namespace quillfin::chain {

int64_t PowerDownRate(int64_t shares) {
  const int64_t rate = shares / kVestingWithdrawIntervals;
  return rate * kVestingWithdrawIntervals < shares || rate == 0 ? rate + 1 : rate;
}

int64_t InstallmentShares(int64_t rate, int64_t to_withdraw, int64_t withdrawn, int64_t vesting) {
  if (rate <= 0) return 0;
  const int64_t share = to_withdraw - withdrawn < rate ? to_withdraw % rate : rate;
  return std::clamp<int64_t>(std::min(share, vesting), 0, std::max<int64_t>(vesting, 0));
}

InstallmentSplit SplitInstallment(int64_t shares,
                                  std::span<const state::WithdrawRouteData> routes) {
  InstallmentSplit out;
  out.kept = shares;
  for (bool auto_vest : {true, false}) {
    for (const state::WithdrawRouteData& r : routes) {
      if (r.auto_vest != auto_vest) continue;
      const int64_t part =
          static_cast<int64_t>(static_cast<__int128>(shares) * r.percent / kHundredPercent);
      if (part <= 0) continue;
      out.routed.push_back(RoutedShare{r.to_account, r.auto_vest, part});
      out.kept -= part;
    }
  }
  return out;
}

namespace {

constexpr std::string_view kTreasury = "hive.fund";

}  // namespace

Status validateSetWithdrawVestingRoute(const state::Reader& st,
                                       const crypto::SetWithdrawVestingRouteBody& op) {
  if (Result<state::AccountData> from = existingAccount(st, op.from_account, ""); !from) {
    return Fail(from.error());
  }
  if (Result<state::AccountData> to = existingAccount(st, op.to_account, "destination"); !to) {
    return Fail(to.error());
  }
  if (op.to_account == kTreasury) {
    return Fail(fmt::format("Cannot withdraw vesting to {}", op.to_account));
  }
  Result<std::vector<state::WithdrawRouteData>> routes = st.WithdrawRoutesOf(op.from_account);
  if (!routes) return Fail(routes.error());
  int64_t total = op.percent;
  bool exists = false;
  for (const state::WithdrawRouteData& r : *routes) {
    if (r.to_account == op.to_account) {
      exists = true;
    } else {
      total += r.percent;
    }
  }
  if (!exists) {
    if (op.percent == 0) return Fail("Cannot create a 0% destination.");
    if (routes->size() >= kMaxWithdrawRoutes) {
      return Fail("Account already has the maximum number of routes.");
    }
  }
  if (total > kHundredPercent) {
    return Fail("More than 100% of vesting withdrawals allocated to destinations.");
  }
  return Ok();
}

Status mutateSetWithdrawVestingRoute(state::Writer& st,
                                     const crypto::SetWithdrawVestingRouteBody& op,
                                     MutationLog& log) {
  Result<std::optional<state::AccountData>> from = findAccount(st, op.from_account);
  if (!from) return Fail(from.error());
  if (!*from) return Ok();
  Result<std::optional<state::WithdrawRouteData>> route =
      FoundOrNone(st.GetWithdrawRoute(op.from_account, op.to_account));
  if (!route) return Fail(route.error());
  state::AccountData& a = **from;
  const uint16_t count = a.withdraw_routes.value_or(0);
  if (!*route && op.percent == 0) return Ok();
  if (op.percent == 0) {
    if (Status s = st.DeleteWithdrawRoute(op.from_account, op.to_account); !s) return s;
    a.withdraw_routes = static_cast<uint16_t>(count > 0 ? count - 1 : 0);
    if (*a.withdraw_routes == 0) a.withdraw_routes.reset();
  } else {
    state::WithdrawRouteData r;
    if (*route) {
      r = std::move(**route);
    } else {
      Result<uint64_t> id = state::TakeMoneyRequestId(st, "wdr");
      if (!id) return Fail(id.error());
      r.id = *id;
      r.from_account = op.from_account;
      r.to_account = op.to_account;
      a.withdraw_routes = static_cast<uint16_t>(count + 1);
    }
    r.percent = op.percent;
    r.auto_vest = op.auto_vest;
    if (Status s = st.SaveWithdrawRoute(r); !s) return s;
  }
  if (Status s = st.SaveAccount(a); !s) return s;
  log.push_back(fmt::format("State Mutated (Withdraw Route): {} -> {} ({}%, auto_vest {})",
                            op.from_account, op.to_account, op.percent / 100.0, op.auto_vest));
  return Ok();
}

Status SchedulePowerDown(state::Writer& st, std::string_view account, std::string_view before,
                         std::string_view due) {
  if (!before.empty()) {
    if (Status s = st.DeletePowerDownDue(before, account); !s) return s;
  }
  if (due.empty()) return Ok();
  return st.SavePowerDownDue(due, account);
}

namespace {

Status recordFill(state::Txn& txn, const DueBlock& at, std::string_view from, std::string_view to,
                  Amount withdrawn, Amount deposited) {
  return RecordVirtualOp(txn, at, "fill_vesting_withdraw",
                         json::Value::Record()
                             .Set("from_account", json::Value::String(std::string(from)))
                             .Set("to_account", json::Value::String(std::string(to)))
                             .Set("withdrawn", json::Value::String(withdrawn.String()))
                             .Set("deposited", json::Value::String(deposited.String())));
}

// Pays one routed part: as vesting shares to an auto_vest destination, else
// as HIVE taken out of the vesting totals. A destination that is gone gets
// nothing, and the part stays in the totals.
Status payRouted(state::Txn& txn, const DueBlock& at, std::string_view from,
                 const RoutedShare& part, state::DynamicProperties& props) {
  const Amount vests = Amount::Vests(part.vests);
  Amount deposited = vests;
  if (!part.auto_vest) {
    Result<Amount> hive = VestsToHive(vests, props);
    if (!hive) return Fail(hive.error());
    deposited = *hive;
  }
  Result<std::optional<state::AccountData>> to = findAccount(txn, part.to_account);
  if (!to) return Fail(to.error());
  if (*to) {
    state::StoredAmount& target = part.auto_vest ? (*to)->vesting_shares : (*to)->balance;
    if (Status s = AddTo(target, deposited); !s) return s;
    if (Status s = txn.SaveAccount(**to); !s) return s;
    if (!part.auto_vest) {
      if (Status s = AddTo(props.total_vesting_fund_hive, Amount::Hive(-deposited.units)); !s) {
        return s;
      }
      if (Status s = AddTo(props.total_vesting_shares, Amount::Vests(-vests.units)); !s) return s;
    }
  }
  return recordFill(txn, at, from, part.to_account, vests, deposited);
}

// One installment of `name`'s power-down filed under `due`; the time of the
// next one, or nullopt when the power-down ended or the entry is stale.
Result<std::optional<int64_t>> payInstallment(state::Txn& txn, const DueBlock& at,
                                              const state::PowerDownDueEntry& entry) {
  const std::string& due = entry.due;
  const std::string& name = entry.account;
  Result<std::optional<state::AccountData>> found = findAccount(txn, name);
  if (!found) return Fail(found.error());
  if (!*found || (*found)->next_vesting_withdrawal != due) {
    if (Status s = txn.DeletePowerDownDue(due, name); !s) return Fail(s.error());
    return std::optional<int64_t>{};
  }
  const state::AccountData& before = **found;
  const int64_t withdrawn_before = before.withdrawn.value_or(0);
  const int64_t to_withdraw = before.to_withdraw.value_or(0);
  const int64_t shares = InstallmentShares(before.vesting_withdraw_rate.value().units, to_withdraw,
                                           withdrawn_before, before.vesting_shares.value().units);
  Result<std::vector<state::WithdrawRouteData>> routes = txn.WithdrawRoutesOf(name);
  if (!routes) return Fail(routes.error());
  const InstallmentSplit split = SplitInstallment(shares, *routes);

  Result<state::DynamicProperties> props = txn.GetDynamicProperties();
  if (!props) return Fail(props.error());
  // The account's shares leave first, so that a route back to the account
  // itself adds to what is left.
  state::AccountData a = before;
  if (Status s = AddTo(a.vesting_shares, Amount::Vests(-shares)); !s) return Fail(s.error());
  if (Status s = txn.SaveAccount(a); !s) return Fail(s.error());
  for (const RoutedShare& part : split.routed) {
    if (Status s = payRouted(txn, at, name, part, *props); !s) return Fail(s.error());
  }
  const Amount kept = Amount::Vests(split.kept);
  Result<Amount> hive = VestsToHive(kept, *props);
  if (!hive) return Fail(hive.error());
  if (Status s = AddTo(props->total_vesting_fund_hive, Amount::Hive(-hive->units)); !s) {
    return Fail(s.error());
  }
  if (Status s = AddTo(props->total_vesting_shares, Amount::Vests(-kept.units)); !s) {
    return Fail(s.error());
  }
  if (Status s = txn.SaveDynamicProperties(*props); !s) return Fail(s.error());
  if (Status s = recordFill(txn, at, name, name, kept, *hive); !s) return Fail(s.error());

  Result<std::optional<state::AccountData>> after = findAccount(txn, name);
  if (!after) return Fail(after.error());
  state::AccountData& b = **after;
  if (Status s = AddTo(b.balance, *hive); !s) return Fail(s.error());
  b.withdrawn = withdrawn_before + shares;
  std::optional<int64_t> next;
  if (*b.withdrawn >= to_withdraw || b.vesting_shares.value().units <= 0) {
    b.vesting_withdraw_rate = Amount::Vests(0);
    b.next_vesting_withdrawal.clear();
  } else {
    next = ParseTimeText(due).value_or(at.time) + kVestingWithdrawInterval;
    b.next_vesting_withdrawal = FormatTimeText(*next);
  }
  if (Status s = txn.SaveAccount(b); !s) return Fail(s.error());
  if (Status s = SchedulePowerDown(txn, name, due, b.next_vesting_withdrawal); !s) {
    return Fail(s.error());
  }
  return next;
}

}  // namespace

Result<std::vector<DueEffect>> PowerDownsDue(state::Txn& txn, int64_t by, size_t limit) {
  Result<std::vector<state::PowerDownDueEntry>> due =
      txn.PowerDownsDueBy(FormatTimeText(by), limit);
  if (!due) return Fail(due.error());
  return DueEffectsOf(std::move(*due), by, &state::PowerDownDueEntry::due, &payInstallment);
}

}  // namespace quillfin::chain
