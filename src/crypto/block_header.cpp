#include "crypto/block_header.h"

#include <array>

#include "crypto/hex.h"
#include "crypto/serialize.h"
#include "crypto/signature.h"

namespace quillfin::crypto {
namespace {

Status appendId(Bytes& out, std::string_view hex, std::string_view what) {
  std::array<uint8_t, 20> id;
  if (!HexDecodeInto(hex, id)) {
    return Fail("invalid block header: " + std::string(what) + " is not 20 bytes of hex");
  }
  out.insert(out.end(), id.begin(), id.end());
  return Ok();
}

}  // namespace

Result<keycodec::Sha256Digest> BlockHeaderDigest(const BlockHeader& header) {
  Bytes bytes;
  bytes.reserve(64 + header.witness.size());
  if (Status s = appendId(bytes, header.previous, "previous"); !s) return Fail(s.error());
  // The chain's time is 32 bits: a later one is written as its low 32 bits,
  // as a client serializing the answered time writes it.
  writeUint32(bytes, static_cast<uint32_t>(header.timestamp));
  serializeString(bytes, header.witness);
  if (Status s = appendId(bytes, header.transaction_merkle_root, "transaction_merkle_root"); !s) {
    return Fail(s.error());
  }
  writeVarint(bytes, 0);  // no extensions
  return keycodec::Sha256(bytes);
}

Result<std::string> SignBlockHeader(const BlockHeader& header, std::string_view wif) {
  Result<keycodec::Sha256Digest> digest = BlockHeaderDigest(header);
  if (!digest) return Fail(digest.error());
  return SignDigest(*digest, wif);
}

}  // namespace quillfin::crypto
