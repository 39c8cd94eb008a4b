// The chain's own digests: the signing digest and the transaction id (built
// on keycodec's SHA-256).
//
// Thread safety: pure functions; may be called from any number of threads.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "keycodec/digest.h"

namespace quillfin::crypto {

// The chain id that transactions are signed over.
inline constexpr std::string_view kChainID =
    "beeab0de00000000000000000000000000000000000000000000000000000000";

// The digest a transaction's signatures are made over: SHA-256 of the chain
// id's bytes followed by the transaction bytes (which hold no signatures).
// Fails with "invalid chain ID hex: <hex decoder's message>".
[[nodiscard]] Result<keycodec::Sha256Digest> SigningDigest(std::span<const uint8_t> tx_bytes,
                                                           std::string_view chain_id_hex);

// The transaction id: the first 20 bytes of SHA-256 of the transaction bytes
// (no chain id), as 40 lower-case hexadecimal characters.
std::string TransactionID(std::span<const uint8_t> tx_bytes);

}  // namespace quillfin::crypto
