// Base58 text for the transaction serializer and signature recovery, and the
// binary and text forms of public keys.
//
// Base58Encode is the same encoder as keycodec's. base58Decode is the strict
// decoder: it names the first character outside the alphabet instead of
// giving an empty result.
//
// Thread safety: pure functions without shared state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/hex.h"

namespace quillfin::crypto {

// The Base58 text of `data` (the Bitcoin alphabet); empty input gives the
// empty text, each leading zero byte one "1".
std::string Base58Encode(std::span<const uint8_t> data);

// The bytes of a Base58 text, stepping through it by UTF-8 characters. Fails
// on the first character outside the alphabet with "invalid base58
// character: 'c'" (the character single-quoted with escapes; a malformed
// UTF-8 sequence counts as U+FFFD). The empty text gives no bytes.
[[nodiscard]] Result<Bytes> base58Decode(std::string_view text);

// Appends the 33 bytes of the compressed key in a public-key text to `out`.
// A leading "STM" or "TST" is dropped; any other text is read whole as
// Base58. Fails with base58Decode's error, or with "invalid public key
// length: %d" when the Base58 part does not decode to exactly 37 bytes;
// nothing is appended on failure. The 4 checksum bytes are not compared and
// the point is not checked to lie on the curve.
[[nodiscard]] Status serializePublicKey(Bytes& out, std::string_view public_key);

// The "STM" text of a 33-byte compressed public key: the prefix, then the
// Base58 text of the key followed by the first 4 bytes of its RIPEMD-160.
std::string PublicKeyText(std::span<const uint8_t, 33> compressed);

}  // namespace quillfin::crypto
