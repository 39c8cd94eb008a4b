// Recurrent transfers, as the chain keeps them (state::RecurrentTransferData):
// recurrent_transfer creates one (from, to, pair_id) that moves `amount`
// every `recurrence` hours, `executions` times, the first at once (in the
// block of the operation); a later one of the same key replaces the amount,
// memo and executions left (and, with another recurrence, moves the next
// execution to a recurrence from now); an amount of 0 removes it.
//
// Each execution (a due source) either pays (fill_recurrent_transfer
// {from, to, amount, memo, remaining_executions}) or, when `from` cannot
// pay, fails (failed_recurrent_transfer {from, to, amount, memo,
// consecutive_failures, remaining_executions, deleted}); either way one
// execution is spent. It is removed after its last execution or its tenth
// failure in a row. (The chain's limit of 1,000 executions per block is not
// modelled: every execution due is done in its block.)
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "chain/due_effects.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// How many recurrent transfers one account may have.
inline constexpr size_t kMaxOpenRecurrentTransfers = 255;
// The longest a recurrent transfer may run, in days.
inline constexpr int64_t kMaxRecurrentTransferDays = 730;
// Failures in a row that remove a recurrent transfer.
inline constexpr uint32_t kMaxConsecutiveRecurrentFailures = 10;

// The pair id of the operation's recurrent_transfer_pair_id extension, 0
// without one.
uint8_t RecurrentPairId(const crypto::RecurrentTransferBody& op);

// Refused, in the chain's order and texts: a party that is not stored
// ("Account <name> doesn't exist"); "Account does not have enough tokens for
// the first transfer, has <balance> needs <amount>"; for a new one "Account
// can't have more than 255 recurrent transfers" and "Cannot create a
// recurrent transfer with 0 amount"; "Cannot set a transfer that would last
// for longer than 730 days" (recurrence × (executions − 1) hours).
[[nodiscard]] Status validateRecurrentTransfer(const state::Reader& st,
                                               const crypto::RecurrentTransferBody& op);
[[nodiscard]] Status mutateRecurrentTransfer(state::Writer& st,
                                             const crypto::RecurrentTransferBody& op,
                                             MutationLog& log);

// The executions due by `by` (a due source), done as described above; one
// that goes on schedules its next execution a recurrence later.
[[nodiscard]] Result<std::vector<DueEffect>> RecurrentTransfersDue(state::Txn& txn, int64_t by,
                                                                   size_t limit);

}  // namespace quillfin::chain
