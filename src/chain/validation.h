// What the chain checks of a transaction without looking at any state: its
// size, that it carries operations, and each operation as its kind's own
// validation sees it (names, amounts and their symbols, texts, JSON,
// percentages, authorities ...). Any node refuses a transaction that fails
// here, so both modes run these checks, before authorities are computed and
// before the store is touched.
//
// Each kind of the operation table (crypto/operations.h) has one validator
// here, bound to its body record (crypto/operation_bodies.h), the same
// convention as the effects table (chain/operation_effects.h); the
// validators are in chain/validation_kinds.h, the checks they are made of
// in chain/validation_rules.h.
//
// Refusal texts are the chain's (without the "transaction validation
// failed: " prefix the broadcast pipeline adds).
//
// Thread safety: pure functions; the table is constant.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "crypto/hex.h"
#include "crypto/transaction.h"
#include "json/value.h"

namespace quillfin::chain {

// The block size the witnesses vote for, as this node reports it
// (maximum_block_size), and the largest transaction the chain takes: a
// block's size less 256 bytes, in bytes of the transaction's binary form
// with its signatures.
inline constexpr size_t kMaximumBlockSize = 65536;
inline constexpr size_t kTransactionSizeLimit = kMaximumBlockSize - 256;

// The size of `tx` in binary with its signatures (65 bytes each, after
// their count): `bytes` when tx.Serialize gave them, else the header, the
// operations that serialize and the extensions byte.
size_t SignedTransactionSize(const crypto::Transaction& tx, const Result<crypto::Bytes>& bytes);

// Validates one operation's body as the chain's validation of kind `name`
// (without "_operation") does. Fails, in this order, with
//   a kind the chain does not know (outside the operation table, or
//   report_over_production, which the chain has replaced)
//                               "Invalid operation name: <name>"
//   a body that does not read   "<name> operation does not read: <cause>"
//     as the kind's record      (a member of the wrong JSON kind, an
//                               authority entry of the wrong shape)
//   an asset that does not read Amount::Parse's error ("invalid asset ...")
//   then the kind's own checks, in the chain's order (validation_kinds.h).
[[nodiscard]] Status ValidateOperationBody(std::string_view name, const json::Value& body);

// Validates `tx` as a whole, given its size (SignedTransactionSize). Fails,
// in this order, with
//   over 65,280 bytes     "Transaction too large - size = <size>, limit 65280"
//   no operations         "A transaction must have at least one operation"
//   an operation of neither shape
//                         "invalid operation format (expected [name, body] or {type, value})"
//   then the first operation that ValidateOperationBody refuses, with its text.
[[nodiscard]] Status ValidateTransaction(const crypto::Transaction& tx, size_t size);

// The refusal of kinds whose every operation the chain refuses when it
// applies it, though their bodies validate (retired kinds):
//   pow                             "pow is deprecated. Use pow2 instead"
//   pow2                            "mining is now disabled"
//   custom_binary                   "Operation disallowed."
//   account_create_with_delegation  "Account creation with delegation is
//                                    deprecated as of Hardfork 20"
// nullopt for every other kind. A real node refuses these after the
// signatures are checked, so strict mode refuses them where it checks the
// state (chain/operation_effects.h) and permissive mode, which checks no
// signature, with the other checks of this file.
std::optional<std::string_view> RetiredKindRefusal(std::string_view name);

}  // namespace quillfin::chain
