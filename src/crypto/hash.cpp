/*
 * Computes the signing digest, which covers the chain id, and the transaction id, which does not.
 */
#include "crypto/hash.h"

#include "crypto/hex.h"

namespace quillfin::crypto {

Result<keycodec::Sha256Digest> SigningDigest(std::span<const uint8_t> tx_bytes,
                                             std::string_view chain_id_hex) {
  // The chain's own id is decoded once.
  static const Bytes kChainIDBytes = HexDecode(kChainID).value_or(Bytes());
  // Compares the text exactly, so an upper-case spelling of the same id takes the decoding path
  // below and gives the same digest.
  if (chain_id_hex == kChainID) return keycodec::Sha256(kChainIDBytes, tx_bytes);
  Result<Bytes> chain_id = HexDecode(chain_id_hex);
  if (!chain_id) return Fail(chain_id.error().Wrap("invalid chain ID hex"));
  return keycodec::Sha256(*chain_id, tx_bytes);
}

std::string TransactionID(std::span<const uint8_t> tx_bytes) {
  keycodec::Sha256Digest digest = keycodec::Sha256(tx_bytes);
  return HexEncode(std::span(digest).first(20));
}

}  // namespace quillfin::crypto
