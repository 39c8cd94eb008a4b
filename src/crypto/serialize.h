// Binary primitives of the chain's transaction form. Multi-byte integers are
// little-endian; public keys are their 33 compressed bytes.
//
// Thread safety: pure functions; each call appends to the caller's buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "crypto/hex.h"

namespace quillfin::crypto {

// Appends `value` as an unsigned varint: 7 bits per byte, least significant
// group first, the high bit set on every byte but the last (1 to 10 bytes).
// 0 is 00, 127 is 7f, 128 is 80 01, 300 is ac 02.
void writeVarint(Bytes& out, uint64_t value);

// Appends a string: its byte length as a varint, then its bytes as they are.
void serializeString(Bytes& out, std::string_view text);

// Appends the low `width` bytes of `value`, least significant first.
void writeLittleEndian(Bytes& out, uint64_t value, int width);

inline void writeUint16(Bytes& out, uint16_t v) { writeLittleEndian(out, v, 2); }
inline void writeUint32(Bytes& out, uint32_t v) { writeLittleEndian(out, v, 4); }
inline void writeUint64(Bytes& out, uint64_t v) { writeLittleEndian(out, v, 8); }

// Appends the 33 bytes of the compressed key in a public-key text. Fails with
// keycodec::DecodePublicKeyText's error; nothing is appended on failure.
[[nodiscard]] Status serializePublicKey(Bytes& out, std::string_view public_key);

}  // namespace quillfin::crypto
