// Wallet import format (WIF) private keys and "STM" public-key texts.
//
// A WIF text is the Base58 text of: the version byte 0x80, the 32-byte
// private key, optionally the byte 0x01 (the compressed-public-key marker),
// and 4 checksum bytes (the first 4 bytes of SHA-256 applied twice to all
// preceding bytes). The form without the marker is 51 characters and begins
// with "5"; the form with it is 52 characters and begins with "K" or "L".
// Both are read; Hive wallets and client libraries write (and some only
// accept) the 51-character form, so that is the one written here.
//
// A public-key text is "STM" followed by the 50-character Base58 text of the
// 33-byte compressed secp256k1 point and its 4-byte RIPEMD-160 checksum.
//
// Thread safety: pure functions; the shared secp256k1 context is read-only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillfin::keycodec {

using PrivateKey = std::array<uint8_t, 32>;
using PublicKey = std::array<uint8_t, 33>;  // a compressed secp256k1 point

// The first 4 bytes of RIPEMD-160 of `data`.
std::array<uint8_t, 4> ripemd160Checksum(std::span<const uint8_t> data);

// The 32-byte private key inside a WIF text. Checks, in this order, failing
// with exactly:
//   fewer than 5 decoded bytes (also any text with a character outside the
//     Base58 alphabet, and the empty text)        "invalid WIF length"
//   checksum differs                              "WIF checksum mismatch"
//   version byte not 0x80   "invalid WIF version byte: expected 0x80, got 0x%02x"
//   key length not 32 (a 38-byte form whose byte 33 is not 0x01 counts 33)
//                       "invalid private key length inside WIF: expected 32, got %d"
// Accepts the 37-byte form (no marker) and the 38-byte form (marker 0x01).
[[nodiscard]] Result<PrivateKey> DecodeWIF(std::string_view wif);

// The WIF text of a 32-byte private key: 51 characters without the
// compression marker (the default), 52 with it.
std::string EncodeWIF(std::span<const uint8_t, 32> key, bool with_compression_marker = false);

// The "STM" public-key text of the key inside a WIF text. A DecodeWIF error E
// fails with "invalid WIF key: E". A key not below the group order is
// reduced modulo the order first; a key that is then zero has no public key
// and fails with "invalid WIF key: private key is zero modulo the secp256k1
// group order".
[[nodiscard]] Result<std::string> WIFToPublicKey(std::string_view wif);

// The "STM" text of a 33-byte compressed public key (prefix, then Base58 of
// the key and its ripemd160Checksum). Each thread remembers the texts of the
// last few keys it wrote, since the same signers come back again and again.
std::string PublicKeyText(std::span<const uint8_t, 33> compressed);

// The 33-byte compressed key in a public-key text. A leading "STM" or "TST"
// is dropped; any other text is read whole as Base58. Fails with
// Base58Decode's error, or with "invalid public key length: %d" when the
// Base58 part does not decode to exactly 37 bytes. The 4 checksum bytes are
// not compared and the point is not checked to lie on the curve.
[[nodiscard]] Result<PublicKey> DecodePublicKeyText(std::string_view text);

}  // namespace quillfin::keycodec
