// SHA-256 and RIPEMD-160 digests (OpenSSL libcrypto underneath).
//
// These are the hashes the chain's key texts, transaction ids and signing
// digests are built from. Each call is a one-shot digest of its input.
//
// Thread safety: every function may be called from any number of threads at
// once; the digest implementations are looked up once and then shared
// read-only, and each thread reuses its own digest context.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quillfin::keycodec {

using Sha256Digest = std::array<uint8_t, 32>;
using Ripemd160Digest = std::array<uint8_t, 20>;

// SHA-256 of `data`.
Sha256Digest Sha256(std::span<const uint8_t> data);

// SHA-256 of `first` followed by `second`, without joining them first.
Sha256Digest Sha256(std::span<const uint8_t> first, std::span<const uint8_t> second);

// SHA-256 applied twice: SHA-256 of the SHA-256 digest of `data`.
Sha256Digest DoubleSha256(std::span<const uint8_t> data);

// RIPEMD-160 of `data`.
Ripemd160Digest Ripemd160(std::span<const uint8_t> data);

}  // namespace quillfin::keycodec
