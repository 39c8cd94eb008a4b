// Strict checks of a transaction as a whole, beside the checks of its
// operations (mutators.h): what a real chain refuses before it looks at what
// the operations do. Used by the broadcast pipeline in strict mode only; the
// permissive mode accepts all of this.
//
// Thread safety: pure functions over the reader they are given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/transaction.h"
#include "state/state.h"

namespace quillfin::chain {

// How far ahead of the head block's time an expiration may lie, in seconds
// (a day since hardfork 28; an hour before).
inline constexpr int64_t kMaxTimeUntilExpiration = 86400;
// How many of the newest blocks a transaction may name as its reference.
inline constexpr uint32_t kTaposWindow = 65536;

// The block that TaPoS fields name when the head is `head`: the newest block
// at or below the head whose number has `ref_block_num` as its low 16 bits;
// 0 when there is none (block numbers start at 1).
uint32_t taposBlock(uint32_t head, uint16_t ref_block_num);

// The ref_block_prefix that names block `n`: bytes 4 to 7 of BlockID(n), read
// as a little-endian 32-bit number.
uint32_t taposPrefix(uint32_t n);

// Refuses a transaction the chain would not take as it stands, checked in
// the chain's order, with exactly:
//   its id already stored          "duplicate transaction"
//   expiration unreadable          "transaction expiration exception: invalid
//                                   expiration time format: <cause>"
//   expiration <= head time        "transaction expiration exception: expiration %s is
//                                   not after the head block time %s"
//   more than 86,400 s ahead       "transaction expiration exception: expiration %s is
//                                   more than 86400 s after the head block time %s"
//   TaPoS names no recent block    "transaction tapos exception: ref_block_num %d and
//                                   ref_block_prefix %d name none of the last 65536 blocks"
// (A chain also stops taking a transaction an hour after it first saw it;
// this node applies a transaction as it arrives, so that never shows.)
// A failure to read the store (other than the id not being found) or the head
// is returned as it is.
[[nodiscard]] Status validateTransactionHeader(const state::Reader& st,
                                               const crypto::Transaction& tx, std::string_view id);

// Refuses signatures the chain would not take, given the keys they recover
// (`signers`, one per signature, as crypto::VerifySignatures gives them):
//   a signature with a high S      "signature is not canonical"
//   two recovering the same key    "Duplicate Signature detected"
[[nodiscard]] Status validateSignatureForms(const crypto::Transaction& tx,
                                            const std::vector<std::string>& signers);

}  // namespace quillfin::chain
