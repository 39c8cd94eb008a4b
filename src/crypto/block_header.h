// A block header as the chain signs it, and its witness signature.
//
// The header's bytes are the previous block's id (20 bytes), the timestamp
// (seconds since 1970, its low 32 bits), the witness name (a length-prefixed
// string), the transaction merkle root (20 bytes) and its extensions (none:
// one zero byte). Its digest is SHA-256 of those bytes, with no chain id; the
// witness signs that digest, and a client recovers the signing key from the
// signature over the same digest.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "keycodec/digest.h"

namespace quillfin::crypto {

struct BlockHeader {
  std::string previous;                 // 40 hexadecimal characters
  int64_t timestamp = 0;                // seconds since 1970
  std::string witness;                  // the producing witness's account
  std::string transaction_merkle_root;  // 40 hexadecimal characters
};

// The header's digest. Fails with "invalid block header: previous is not 20
// bytes of hex" (or the merkle root likewise).
[[nodiscard]] Result<keycodec::Sha256Digest> BlockHeaderDigest(const BlockHeader& header);

// The witness signature of the header by the private key in `wif`
// (SignDigest of its digest, crypto/signature.h). Fails as either does.
[[nodiscard]] Result<std::string> SignBlockHeader(const BlockHeader& header, std::string_view wif);

}  // namespace quillfin::crypto
