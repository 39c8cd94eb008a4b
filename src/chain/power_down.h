// Power-downs as the chain pays them: withdraw_vesting (chain/vesting_mutators.h)
// sets a weekly rate and a total; every seven days of chain time one
// installment leaves the account's vesting shares, split over its withdraw
// vesting routes (state::WithdrawRouteData), the rest paid to the account
// itself as HIVE at the vesting price, until the total is withdrawn or the
// shares are gone. The installments are a due source (chain/due_effects.h).
//
// Thread safety: plain functions over the values or the update handed in.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "chain/due_effects.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// Seconds from a power-down request to its first installment, and between
// installments; the number of installments a power-down is spread over.
inline constexpr int64_t kVestingWithdrawInterval = 7 * 24 * 3600;
inline constexpr int64_t kVestingWithdrawIntervals = 13;

// The weekly rate of a power-down of `shares` (VESTS in millionths, > 0):
// shares / 13 rounded up, so that 13 installments withdraw it all.
int64_t PowerDownRate(int64_t shares);

// What one installment withdraws, as the chain computes it: the rate while
// at least a rate remains (to_withdraw - withdrawn), else to_withdraw % rate
// (the last, smaller installment); never more than `vesting`. 0 for a rate
// of 0 or less.
int64_t InstallmentShares(int64_t rate, int64_t to_withdraw, int64_t withdrawn, int64_t vesting);

// One part of an installment that a route takes.
struct RoutedShare {
  std::string to_account;
  bool auto_vest = false;
  int64_t vests = 0;  // > 0
  friend bool operator==(const RoutedShare&, const RoutedShare&) = default;
};

// An installment of `shares` split over `routes` (in their stored order):
// each route takes shares x percent / 10000, truncated; those of the
// auto_vest routes come first, then the others, each in route order, and a
// route whose part truncates to 0 takes nothing. `kept` is what is left to
// the account itself.
struct InstallmentSplit {
  std::vector<RoutedShare> routed;
  int64_t kept = 0;
};
InstallmentSplit SplitInstallment(int64_t shares, std::span<const state::WithdrawRouteData> routes);

// The most withdraw vesting routes one account may have.
inline constexpr size_t kMaxWithdrawRoutes = 10;

// set_withdraw_vesting_route: makes, changes or (percent 0) removes the route
// from `from_account` to `to_account`, as the chain does. Refused, in this
// order: "account <from> does not exist", "destination account <to> does
// not exist", "Cannot withdraw vesting to hive.fund" (the treasury),
// "Cannot create a 0% destination." (a new route of 0 %), "Account already
// has the maximum number of routes." (a new route beyond 10), "More than
// 100% of vesting withdrawals allocated to destinations." (the account's
// routes would add up to more). A new route gets the next route id and the
// account's withdraw_routes count grows; a removed one lowers it. Applied
// with a missing from account, nothing happens.
[[nodiscard]] Status validateSetWithdrawVestingRoute(const state::Reader& st,
                                                     const crypto::SetWithdrawVestingRouteBody& op);
[[nodiscard]] Status mutateSetWithdrawVestingRoute(state::Writer& st,
                                                   const crypto::SetWithdrawVestingRouteBody& op,
                                                   MutationLog& log);

// Files the next installment of `account`'s power-down under `due` (a time
// text), taking it off `before` (the one it was filed under; empty for
// none). An empty `due` files none.
[[nodiscard]] Status SchedulePowerDown(state::Writer& st, std::string_view account,
                                       std::string_view before, std::string_view due);

// The installments due by `by` (a due source). Each, in the first block
// whose time reaches it, takes InstallmentShares from the account's vesting
// shares and pays it out by SplitInstallment: an auto_vest route's part is
// added to the destination's vesting shares, another route's part is paid
// to the destination as HIVE, and the rest to the account as HIVE, the HIVE
// leaving total_vesting_fund_hive and its shares total_vesting_shares. Each
// part leaves fill_vesting_withdraw {from_account, to_account, withdrawn,
// deposited} (the account's own one always, even of 0). withdrawn grows by
// the installment; when it reaches to_withdraw or the shares are gone the
// power-down ends (rate 0, no next installment), otherwise the next is due
// seven days after this one. An entry the account no longer holds (a
// power-down replaced or stopped) is dropped.
[[nodiscard]] Result<std::vector<DueEffect>> PowerDownsDue(state::Txn& txn, int64_t by,
                                                           size_t limit);

}  // namespace quillfin::chain
