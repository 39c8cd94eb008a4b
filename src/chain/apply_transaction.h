// The chain's one entry point for a broadcast transaction: everything it
// checks and applies, in the chain's order, inside the store update the
// caller runs it in.
//
// The caller (the broadcast pipeline) reads the transaction, recovers its
// signers and makes its id outside the update, where no lock is held; then
// PrepareTransaction gathers what the checks need without the state, and
// ApplyTransaction checks and applies it against the update's view. A
// refusal leaves the update failed, so nothing of the transaction is kept.
//
// Both modes refuse what any node refuses without looking at the state: a
// transaction too large, one without operations, an operation that does not
// validate as its kind (chain/validation.h); permissive mode before the
// update. Strict mode refuses what a chain refuses, in the chain's order:
// a transaction too large and non-canonical or duplicate signatures before
// the update; then inside the update, so that two copies racing each other
// are seen, a stored id, expiration and TaPoS (chain/transaction_checks.h);
// then the operations' validation, found before the update; then the signatures
// against every authority the transaction needs (chain/signers.h), read from
// the state before any operation is applied, refused with "Duplicate
// Signature detected" or the first "missing <level> authority of
// <account>"; and only then each operation's own checks against the state
// and its effects, in order; last, its resource credits: its payer's RC bar
// (chain/mana.h, at the head time) pays its cost (chain/resource_credits.h),
// and a payer holding less refuses it with the chain's text. So an operation
// signed by the wrong account is refused for its authority whatever its own
// checks would say. Signatures beyond those needed are allowed. Permissive
// mode applies the operations that validate as they come and spends RC as
// far as the payer holds them, never refusing for them. In both modes an
// operation whose application is refused (a balance that would overflow)
// refuses the transaction.
//
// Thread safety: PrepareTransaction is pure; ApplyTransaction is as safe as
// the store view it is given (a Txn belongs to one thread).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "chain/mutators.h"
#include "crypto/operations.h"
#include "crypto/transaction.h"
#include "state/state.h"

namespace quillfin::chain {

// How the chain takes transactions: as a real chain does (kStrict) or as
// they come (kPermissive).
enum class Mode { kPermissive, kStrict };

// A transaction on its way in, made ready before the update.
struct PendingTransaction {
  PendingTransaction() = default;
  // Not copied: `ops` point into the transaction the caller keeps.
  PendingTransaction(const PendingTransaction&) = delete;
  PendingTransaction& operator=(const PendingTransaction&) = delete;

  const crypto::Transaction* tx = nullptr;
  // One recovered key per signature, as crypto::VerifySignatures gives them.
  std::vector<std::string> signers;
  // The operations, their bodies by reference into the transaction (every
  // one reads and validates once PrepareTransaction has succeeded).
  std::vector<crypto::OperationRef> ops;
  // The authorities the operations need, in operation order (strict only).
  std::vector<crypto::RequiredAuthority> required;
  // The signed size (SignedTransactionSize) its resource credits are
  // priced by.
  size_t size = 0;
  // Strict mode: why the chain's validation refuses the transaction, given
  // by ApplyTransaction after the header checks, where a chain gives it
  // (`ops` and `required` are then left empty).
  std::optional<std::string> invalid;
  std::string id;
};

// Fills `pending` for `tx` (kept by the caller while `pending` lives),
// given its bytes as tx.Serialize gave them. Refuses here, with the
// refusal's text (without the "transaction validation failed: " prefix), in
// this order: its size; in permissive mode what else any node refuses
// without looking at the state (no operations, an operation that does not
// validate: chain/validation.h; strict mode keeps that refusal in
// `invalid`, for ApplyTransaction); in permissive mode an operation of a retired kind
// (RetiredKindRefusal; strict mode refuses it once the signatures are
// checked); in strict mode signatures of the wrong form.
[[nodiscard]] Status PrepareTransaction(const crypto::Transaction& tx,
                                        const Result<crypto::Bytes>& bytes,
                                        std::vector<std::string> signers, std::string id, Mode mode,
                                        PendingTransaction& pending);

// What applying found.
struct AppliedTransaction {
  // Why the chain refuses the transaction, when it does (the text without
  // the "transaction validation failed: " prefix); the update then fails.
  std::optional<std::string> refusal;
  // Info lines of the applied operations, to print once committed.
  MutationLog mutations;
};

// Checks and applies `pending` in `txn`. Fails with the refusal (also set in
// `out.refusal`) or with a store error; the caller then discards the update.
[[nodiscard]] Status ApplyTransaction(state::Txn& txn, const PendingTransaction& pending, Mode mode,
                                      AppliedTransaction& out);

}  // namespace quillfin::chain
