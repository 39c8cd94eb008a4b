// Escrow, as the chain keeps it: escrow_transfer holds `from`'s HBD, HIVE
// and the agent's fee (state::EscrowData); the recipient and the agent each
// approve it before its ratification deadline, and the fee goes to the agent
// once both have (escrow_approved); a rejection by either, or a deadline
// that passes before both approved (a due source), returns everything to
// `from` (escrow_rejected). Once approved, `from` or `to` may raise a
// dispute before the expiration, and the money is released by the chain's
// rules: while disputed only the agent releases, to either party; otherwise
// `from` releases to `to` and `to` to `from` until the expiration, and after
// it either of them to either. The escrow is gone once it holds nothing.
//
// Refusals are the chain's texts (the validate* comments list them in the
// chain's order). An escrow that is not stored is refused with "Escrow
// <escrow_id> of <from> does not exist".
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

// How many escrows one account may have open.
inline constexpr size_t kMaxOpenEscrows = 255;

// Refused: a party that is not stored ("Account <name> doesn't exist");
// "The escrow ratification deadline must be after head block time."; "The
// escrow expiration must be after head block time."; "Account already has
// the maximum number of open escrow transfers."; from's HIVE or HBD cannot
// pay the amount with the fee (CheckLiquid); an escrow of that escrow_id
// open ("could not insert object, most likely a uniqueness constraint was
// violated"). Applied: the amounts and the fee leave from's balances.
[[nodiscard]] Status validateEscrowTransfer(const state::Reader& st,
                                            const crypto::EscrowTransferBody& op);
[[nodiscard]] Status mutateEscrowTransfer(state::Writer& st, const crypto::EscrowTransferBody& op,
                                          MutationLog& log);

// Refused: "Operation 'to' (<to>) does not match escrow 'to' (<to>).", the
// same of 'agent'; "The escrow ratification deadline has passed. Escrow can
// no longer be ratified."; "Account 'to' (<to>) has already approved the
// escrow." (or 'agent'). Applied as above.
[[nodiscard]] Status validateEscrowApprove(const state::Reader& st,
                                           const crypto::EscrowApproveBody& op);
[[nodiscard]] Status mutateEscrowApprove(state::Writer& st, const crypto::EscrowApproveBody& op,
                                         MutationLog& log);

// Refused: "Disputing the escrow must happen before expiration."; "Escrow
// for '<from>' is not fully approved."; "The escrow is already under
// dispute."; the 'to' and 'agent' texts. Applied: the escrow is disputed.
[[nodiscard]] Status validateEscrowDispute(const state::Reader& st,
                                           const crypto::EscrowDisputeBody& op);
[[nodiscard]] Status mutateEscrowDispute(state::Writer& st, const crypto::EscrowDisputeBody& op,
                                         MutationLog& log);

// Refused: "Release amount exceeds escrow balance. Amount: <a>, Balance:
// <b>" (HIVE, then HBD); the 'to' and 'agent' texts; "Escrow for '<from>' is
// not approved."; "Only 'agent' (<agent>) can release funds in a disputed
// escrow."; "Only 'from' (<from>) and 'to' (<to>) can release funds from a
// non-disputed escrow"; before the expiration "Only 'from' (<from>) can
// release funds to 'to' (<to>)." and "Only 'to' (<to>) can release funds to
// 'from' (<to>)." (the chain names 'to' twice). Applied: the receiver is
// paid, the escrow holds less.
[[nodiscard]] Status validateEscrowRelease(const state::Reader& st,
                                           const crypto::EscrowReleaseBody& op);
[[nodiscard]] Status mutateEscrowRelease(state::Writer& st, const crypto::EscrowReleaseBody& op,
                                         MutationLog& log);

// The escrows not approved by both whose ratification deadline is at or
// before `by` (a due source): each returns everything to `from` and leaves
// escrow_rejected {from, to, agent, escrow_id, hbd_amount, hive_amount, fee}.
[[nodiscard]] Result<std::vector<DueEffect>> EscrowRatificationsDue(state::Txn& txn, int64_t by,
                                                                    size_t limit);

}  // namespace quillfin::chain
