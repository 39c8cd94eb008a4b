// Withdrawals from savings, as the chain makes them: transfer_from_savings
// takes the amount out of `from`'s savings at once and holds it as a
// pending withdrawal (state::SavingsWithdrawData) paid to `to` three days
// later by the chain's timed processing (SavingsWithdrawsDue);
// cancel_transfer_from_savings puts a pending one back into savings.
//
// Thread safety: plain functions over the store handed in.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "chain/due_effects.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// How long a savings withdrawal waits: three days.
inline constexpr int64_t kSavingsWithdrawDelay = 3 * 24 * 3600;

// How many withdrawals one account may have pending.
inline constexpr size_t kMaxPendingSavingsWithdraws = 100;

// HBD savings interest: the yearly rate in 1/100 % (the one the head's
// properties show), the seconds of a year it is counted over, and how long
// after a payment the next may come.
inline constexpr int64_t kHbdInterestRate = 1500;
inline constexpr int64_t kSecondsPerYear = 31536000;
inline constexpr int64_t kHbdInterestInterval = 30 * 24 * 3600;

// Adds `delta` (HIVE or HBD, either sign) to `a`'s savings, as the chain
// changes a savings balance: for HBD it first counts the HBD-seconds held
// since the last change (from now when none was counted), up to the head
// time, and when more than 30 days
// have passed since the last payment pays their interest (HBD-seconds / a
// year x the rate, truncated) into the savings, with `interest` {owner,
// interest, is_saved_into_hbd_balance: false} as a virtual operation of the
// operation's block, and starts counting anew. The caller saves `a`.
[[nodiscard]] Status AddSavings(state::Writer& st, state::AccountData& a, const Amount& delta);

// Refused: "sender account <from> does not exist", "recipient account <to>
// does not exist", "insufficient savings: <from> has <n>, required <n>",
// "savings withdrawal <request_id> of <from> is already pending",
// "too many pending savings withdrawals: <from> has 100".
// Applied: the savings fall by the amount at once, and the withdrawal is
// pending until the head time plus three days, with the next withdrawal id;
// `from`'s savings_withdraw_requests counts it until it is paid or
// cancelled. With a missing `from`, nothing happens.
[[nodiscard]] Status validateTransferFromSavings(const state::Reader& st,
                                                 const crypto::TransferFromSavingsBody& op);
[[nodiscard]] Status mutateTransferFromSavings(state::Writer& st,
                                               const crypto::TransferFromSavingsBody& op,
                                               MutationLog& log);

// Refused: "no savings withdrawal <request_id> of <from> is pending".
// Applied: the amount goes back into `from`'s savings and the withdrawal is
// gone.
[[nodiscard]] Status validateCancelTransferFromSavings(
    const state::Reader& st, const crypto::CancelTransferFromSavingsBody& op);
[[nodiscard]] Status mutateCancelTransferFromSavings(
    state::Writer& st, const crypto::CancelTransferFromSavingsBody& op, MutationLog& log);

// The pending savings withdrawals due by `by` (a due source): each, in the
// first block whose time reaches it, pays the amount into the recipient's
// liquid balance and leaves fill_transfer_from_savings
// {from, to, amount, request_id, memo}.
[[nodiscard]] Result<std::vector<DueEffect>> SavingsWithdrawsDue(state::Txn& txn, int64_t by,
                                                                 size_t limit);

}  // namespace quillfin::chain
