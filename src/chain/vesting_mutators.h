// The operations that move vesting shares, savings and rewards: powering
// up, powering down, delegating, withdrawing from savings and claiming
// rewards. Part of the effects table (chain/operation_effects.h); the same
// rules as chain/mutators.h hold: every function works on the store view it is
// given (one Txn per broadcast), validators only read, mutators fail only
// with a store error and never take a read failure other than "Key not
// found" for a missing account.
//
// Amounts are exact (chain/balances.h): operation amounts read as the chain
// reads them, balances the records' exact amounts, every change
// overflow-checked (an overflow is refused, Error::Refused). Validators fail
// with the texts given below; a body whose amount does not read, or is not
// of the symbol the kind takes, fails validation with
// "invalid amount: <amount text>". Applied, such an amount changes nothing,
// and neither does a negative one (nor a zero one where the kind moves
// money): the operation's validation refuses those first.
//
// Thread safety: as safe as the store view given.
#pragma once

#include "base/result.h"
#include "chain/due_effects.h"
#include "chain/mutators.h"
#include "chain/power_down.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// Seconds from lowering or removing a delegation to the return of its shares.
inline constexpr int64_t kDelegationReturnDelay = 5 * 24 * 3600;

// HIVE of `from` becomes vesting shares of `to` (of `from` when `to` is
// empty) at the head's price, total_vesting_fund_hive /
// total_vesting_shares; both head totals grow by what was added. Refused:
//   "sender account <from> does not exist", "recipient account <to> does not exist",
//   "insufficient funds: active balance has <n> HIVE, required <n> HIVE".
// Applied with a missing `from`, nothing happens; a missing `to` is created.
[[nodiscard]] Status validateTransferToVesting(const state::Reader& st,
                                               const crypto::TransferToVestingBody& op);
[[nodiscard]] Status mutateTransferToVesting(state::Writer& st,
                                             const crypto::TransferToVestingBody& op,
                                             MutationLog& log);

// Starts a power-down in place of any running one: vesting_withdraw_rate =
// PowerDownRate(shares), to_withdraw = shares, withdrawn = 0,
// next_vesting_withdrawal = head time + 7 days, when the installments
// (chain/power_down.h) begin. 0 stops the running one (rate, to_withdraw and
// withdrawn 0, no next installment).
// Refused: "account <name> does not exist",
//   "Cannot withdraw negative VESTS. account: <name>, vests:<n> VESTS",
//   "This operation would not change the vesting withdraw rate." (0 with no
//    power-down running, or the rate of the running one),
//   "insufficient vesting shares: <name> has <n> VESTS of its own, withdrawal
//    is <n> VESTS" (own = vesting_shares - delegated_vesting_shares, so
//    shares a delegation still owes back are not its own yet).
[[nodiscard]] Status validateWithdrawVesting(const state::Reader& st,
                                             const crypto::WithdrawVestingBody& op);
[[nodiscard]] Status mutateWithdrawVesting(state::Writer& st, const crypto::WithdrawVestingBody& op,
                                           MutationLog& log);

// Sets the delegation of `delegator` to `delegatee` to the body's shares (0
// removes it). More shares than before are taken from the delegator at once
// (its delegated_vesting_shares and the delegatee's received_vesting_shares
// grow by the difference). A new delegation's min_delegation_time is the
// head time; a changed one keeps its own. Fewer shares leave the delegatee
// at once, but reach the delegator only when the return is due,
// kDelegationReturnDelay after the head's time (or at min_delegation_time,
// when later): they are held as a DelegationReturnData (what is due, when)
// and stay in the delegator's delegated_vesting_shares, so they can be
// neither delegated nor powered down meanwhile; DelegationReturnsDue pays
// it. The shares' voting mana moves with them (chain::AdjustVotingMana): the
// delegator's bars lose what it lends more, the delegatee's gain it, and the
// delegatee's lose what it is lent less.
// Refused: "delegator account <name> does not exist",
//   "delegatee account <name> does not exist", "cannot delegate to oneself",
//   "insufficient vesting shares: <name> has <n> VESTS available, delegation
//    needs <n> VESTS more" (available = vesting_shares - delegated, less the
//    part of a power-down beyond this week's withdrawal: shares being powered
//    down cannot be lent),
//   "Account <name> does not have enough mana to delegate. required: <n>
//    VESTS available: <n> VESTS" (more lent than the voting bar holds at the
//    head time). A negative delegation is refused by the
//    operation's validation; applied, it changes nothing.
// Applied with a missing delegator or to oneself, nothing happens.
[[nodiscard]] Status validateDelegateVestingShares(const state::Reader& st,
                                                   const crypto::DelegateVestingSharesBody& op);
[[nodiscard]] Status mutateDelegateVestingShares(state::Writer& st,
                                                 const crypto::DelegateVestingSharesBody& op,
                                                 MutationLog& log);

// Moves the claimed reward balances (HIVE, HBD, VESTS) to the liquid balance
// and the vesting shares; claimed VESTS take their share of
// reward_vesting_hive with them, from the head's pending reward totals into
// its vesting totals, and add their mana to the bars
// (chain::AdjustVotingMana). Refused: "account <name> does not exist",
//   "Cannot claim that much <HIVE|HBD|VESTS>. Claim: <claimed> Actual: <held>".
// Applied, each claim is capped at what is held.
[[nodiscard]] Status validateClaimRewardBalance(const state::Reader& st,
                                                const crypto::ClaimRewardBalanceBody& op);
[[nodiscard]] Status mutateClaimRewardBalance(state::Writer& st,
                                              const crypto::ClaimRewardBalanceBody& op,
                                              MutationLog& log);

// The held delegation returns due by `by` (a due source): each, in the
// first block after its due time, takes its shares out of the delegator's
// delegated_vesting_shares, adds their mana back to its bars, and leaves
// return_vesting_delegation {account, vesting_shares}.
[[nodiscard]] Result<std::vector<DueEffect>> DelegationReturnsDue(state::Txn& txn, int64_t by,
                                                                  size_t limit);

}  // namespace quillfin::chain
