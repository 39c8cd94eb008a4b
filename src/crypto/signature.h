// Recovery of signers' public keys from compact recoverable signatures.
//
// A signature is 130 hexadecimal characters (either case) for 65 bytes: a
// header byte (27 + recovery id 0..3, plus 4 when the signer's key is used
// compressed; 27 to 34 accepted), R (32 bytes) and S (32 bytes), big-endian.
// The recovered key is always written from the compressed point, whatever
// the header says. Recovery applies no canonical (low-S) rule;
// IsCanonicalSignature tells a canonical signature.
//
// Thread safety: pure functions over the shared, read-only secp256k1
// context; any number of threads may recover at once.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/transaction.h"

namespace quillfin::crypto {

// The "STM" public-key text that signed `digest` (32 bytes) with the given
// signature. Fails with the hex decoder's message, or exactly:
//   not 65 bytes            "invalid signature length: expected 65, got %d"
//   header outside 27..34   "invalid recovery byte: %d"
// and then, checked in this order:
//   "invalid signature: R >= group order"
//   "invalid signature: R is 0"
//   "invalid signature: S >= group order"
//   "invalid signature: S is 0"
//   "invalid signature: signature R + N >= P"   (recovery id 2 or 3)
//   "invalid signature: not for a valid curve point"
//   "invalid signature: recovered pubkey is the point at infinity"
[[nodiscard]] Result<std::string> RecoverPublicKey(std::string_view signature_hex,
                                                   std::span<const uint8_t, 32> digest);

// The compact recoverable signature (130 lower-case hexadecimal characters,
// header byte 31 + recovery id) of `digest` by the private key in `wif`, in
// the form every Hive node takes: deterministic (RFC 6979, drawing again with
// a counter until it is), low S, and neither R nor S with a high first bit or
// a needless leading zero byte. Fails with "invalid WIF key: <cause>" or
// "signing failed".
[[nodiscard]] Result<std::string> SignDigest(std::span<const uint8_t, 32> digest,
                                             std::string_view wif);

// True when the signature (130 hexadecimal characters) is canonical: its S
// is at most half the group order (the low-S form, the only one a chain
// takes). False for a high S and for text that is not a signature.
bool IsCanonicalSignature(std::string_view signature_hex);

// The public keys that signed `tx`, one per signature in order (a key that
// signed twice appears twice). The signing digest is SHA-256 of the chain id
// bytes and the transaction bytes. The keys are not compared with anything.
// Fails with exactly:
//   no signatures                   "transaction has no signatures"
//   serialization fails             "failed to serialize transaction: <cause>"
//   chain id not hexadecimal        "invalid chain ID hex: <cause>"
//   a signature fails (the first)   "failed to recover public key from signature: <cause>"
[[nodiscard]] Result<std::vector<std::string>> VerifySignatures(
    const Transaction& tx, std::string_view chain_id_hex, AssetForm form = AssetForm::kLegacy);

// The same for a transaction whose bytes were serialized already:
// `tx_bytes` is what tx.Serialize gave, success or failure, so that a
// caller that needs the bytes for more (the transaction id) serializes once.
// Fails exactly as above, in the same order.
[[nodiscard]] Result<std::vector<std::string>> VerifySignatures(const Transaction& tx,
                                                                const Result<Bytes>& tx_bytes,
                                                                std::string_view chain_id_hex);

}  // namespace quillfin::crypto
