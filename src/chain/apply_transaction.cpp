#include "chain/apply_transaction.h"

#include "chain/held_money.h"
#include "chain/mana.h"
#include "chain/operation_effects.h"
#include "chain/resource_credits.h"
#include "chain/signers.h"
#include "chain/transaction_checks.h"
#include "chain/validation.h"

namespace quillfin::chain {
namespace {

std::vector<crypto::OperationRef> readableOperations(const crypto::Transaction& tx) {
  std::vector<crypto::OperationRef> ops;
  if (!tx.operations) return ops;
  ops.reserve(tx.operations->size());
  for (const json::Value& raw : *tx.operations) {
    Result<crypto::OperationRef> op = crypto::ReadOperation(raw);
    if (op) ops.push_back(std::move(*op));
  }
  return ops;
}

// The authorities the operations need, in operation order (the operation
// table's rules); a body whose account members do not read is skipped, as it
// is by application.
std::vector<crypto::RequiredAuthority> requiredAuthorities(
    const std::vector<crypto::OperationRef>& ops) {
  std::vector<crypto::RequiredAuthority> out;
  for (const crypto::OperationRef& op : ops) {
    std::vector<crypto::RequiredAuthority> more = crypto::RequiredAuthorities(op.name, *op.body);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

Status refuse(AppliedTransaction& out, std::string why) {
  out.refusal = std::move(why);
  return Fail(*out.refusal);
}

// The payer's RC bar, as the operations left the account, pays the
// transaction's cost at the head time; strict mode refuses what it cannot
// pay. A payer the store does not hold pays nothing.
Status payResourceCredits(state::Txn& txn, const PendingTransaction& pending, bool strict,
                          AppliedTransaction& out) {
  std::optional<std::string> payer = RCPayer(pending.ops);
  if (!payer) return Ok();
  Result<std::optional<state::AccountData>> account = findAccount(txn, *payer);
  if (!account) return Fail(account.error());
  if (!*account) return Ok();
  Result<int64_t> now = HeadTime(txn);
  if (!now) return Fail(now.error());
  const int64_t cost = TransactionRCCost(pending.size, pending.ops);
  const int64_t has = RCAt(**account, *now);
  if (strict && has < cost) return refuse(out, RCRefusal(*payer, has, cost));
  SpendRC(**account, cost, *now);
  return txn.SaveAccount(**account);
}

}  // namespace

Status PrepareTransaction(const crypto::Transaction& tx, const Result<crypto::Bytes>& bytes,
                          std::vector<std::string> signers, std::string id, Mode mode,
                          PendingTransaction& pending) {
  pending.tx = &tx;
  pending.signers = std::move(signers);
  pending.id = std::move(id);
  // What any node refuses, before a signer is looked for. The size comes
  // first of all; the operations' own validation comes, on a chain, after
  // the duplicate, expiration and TaPoS checks, so strict mode keeps its
  // refusal for ApplyTransaction to give in that place.
  const size_t size = SignedTransactionSize(tx, bytes);
  pending.size = size;
  if (Status valid = ValidateTransaction(tx, size); !valid) {
    if (mode == Mode::kPermissive || size > kTransactionSizeLimit) return valid;
    pending.invalid = valid.error().message();
    return Ok();
  }
  pending.ops = readableOperations(tx);
  if (mode == Mode::kPermissive) {
    // Strict mode refuses these after the signatures, with the state's
    // checks (ValidateOperation); here no signature is checked.
    for (const crypto::OperationRef& op : pending.ops) {
      if (std::optional<std::string_view> retired = RetiredKindRefusal(op.name)) {
        return Fail(std::string(*retired));
      }
    }
  }
  if (mode == Mode::kStrict) {
    pending.required = requiredAuthorities(pending.ops);
    if (Status forms = validateSignatureForms(tx, pending.signers); !forms) return forms;
  }
  return Ok();
}

Status ApplyTransaction(state::Txn& txn, const PendingTransaction& pending, Mode mode,
                        AppliedTransaction& out) {
  const crypto::Transaction& tx = *pending.tx;
  const bool strict = mode == Mode::kStrict;
  if (strict) {
    // The transaction as a whole: a stored id, expiration, TaPoS.
    if (Status header = validateTransactionHeader(txn, tx, pending.id); !header) {
      return refuse(out, header.error().message());
    }
    if (pending.invalid) return refuse(out, *pending.invalid);
    // Signatures and authority for the whole transaction, against the
    // accounts as they stand before any of its operations.
    const SignatureCoverage coverage = CoverAuthorities(txn, tx, pending.required, pending.signers);
    if (coverage.duplicate) return refuse(out, "Duplicate Signature detected");
    if (coverage.missing) return refuse(out, *coverage.missing);
  }
  // Then each operation in turn: its checks against the state its
  // predecessors left, and its effects.
  for (const crypto::OperationRef& op : pending.ops) {
    if (strict) {
      if (Status valid = ValidateOperation(txn, op.name, *op.body); !valid) {
        return refuse(out, valid.error().message());
      }
    }
    if (Status applied = ApplyOperation(txn, op.name, *op.body, out.mutations); !applied) {
      // A change the chain cannot make (an overflowing amount) refuses the
      // transaction; any other failure is the store's.
      if (applied.error().IsRefused()) return refuse(out, applied.error().message());
      return applied;
    }
  }
  return payResourceCredits(txn, pending, strict, out);
}

}  // namespace quillfin::chain
