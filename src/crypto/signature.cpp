#include "crypto/signature.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <algorithm>
#include <array>
#include <string>

#include "crypto/hash.h"
#include "keycodec/secp256k1_context.h"
#include "keycodec/wif.h"

namespace quillfin::crypto {
namespace {

using Uint256 = std::array<uint8_t, 32>;

// The group order N, big-endian.
constexpr Uint256 kGroupOrder = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                 0xff, 0xff, 0xff, 0xff, 0xfe, 0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48,
                                 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};

// N / 2, rounded down, big-endian: the largest S of a canonical signature.
constexpr Uint256 kHalfGroupOrder = {
    0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0x5d, 0x57, 0x6e, 0x73, 0x57, 0xa4, 0x50, 0x1d, 0xdf, 0xe9, 0x2f, 0x46, 0x68, 0x1b, 0x20, 0xa0};

// P - N, the field prime less the group order: R + N >= P exactly when
// R >= P - N.
constexpr Uint256 kPrimeMinusOrder = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x45, 0x51, 0x23, 0x19, 0x50, 0xb7, 0x5f, 0xc4, 0x40, 0x2d, 0xa1, 0x72, 0x2f, 0xc9, 0xba, 0xee};

bool less(std::span<const uint8_t, 32> a, const Uint256& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

bool isZero(std::span<const uint8_t, 32> a) {
  return std::all_of(a.begin(), a.end(), [](uint8_t b) { return b == 0; });
}

Uint256 add(std::span<const uint8_t, 32> a, const Uint256& b) {
  Uint256 sum{};
  unsigned carry = 0;
  for (int i = 31; i >= 0; --i) {
    carry += static_cast<unsigned>(a[i]) + b[i];
    sum[i] = static_cast<uint8_t>(carry);
    carry >>= 8;
  }
  return sum;
}

// Why libsecp256k1 refused to recover a key from R and S (it says only that
// it did): the checks it makes, in the order it meets them. Recovery fails
// exactly when one of them does, so they run only after a failure, and the
// costly one (whether R names a curve point, a square root) not at all for
// a good signature.
std::string whyRecoveryFails(std::span<const uint8_t, 32> r, std::span<const uint8_t, 32> s,
                             int recovery_id) {
  if (!less(r, kGroupOrder)) return "invalid signature: R >= group order";
  if (isZero(r)) return "invalid signature: R is 0";
  if (!less(s, kGroupOrder)) return "invalid signature: S >= group order";
  if (isZero(s)) return "invalid signature: S is 0";

  std::array<uint8_t, 33> x_point;
  x_point[0] = 0x02;
  if (recovery_id >= 2) {
    if (!less(r, kPrimeMinusOrder)) return "invalid signature: signature R + N >= P";
    Uint256 x = add(r, kGroupOrder);
    std::copy(x.begin(), x.end(), x_point.begin() + 1);
  } else {
    std::copy(r.begin(), r.end(), x_point.begin() + 1);
  }
  secp256k1_pubkey point;
  if (secp256k1_ec_pubkey_parse(keycodec::SharedSecp256k1Context(), &point, x_point.data(),
                                x_point.size()) != 1) {
    return "invalid signature: not for a valid curve point";
  }
  // R and S are in range and R names a curve point, so only the point at
  // infinity is left to refuse.
  return "invalid signature: recovered pubkey is the point at infinity";
}

// Whether a compact signature's R and S (bytes 1..32 and 33..64) each read
// as a positive number of 32 bytes with no needless leading zero: the
// canonical form Hive nodes require of what they take.
bool isChainCanonical(const uint8_t* c) {
  return !(c[1] & 0x80) && !(c[1] == 0 && !(c[2] & 0x80)) && !(c[33] & 0x80) &&
         !(c[33] == 0 && !(c[34] & 0x80));
}

}  // namespace

Result<std::string> SignDigest(std::span<const uint8_t, 32> digest, std::string_view wif) {
  Result<keycodec::PrivateKey> key = keycodec::DecodeWIF(wif);
  if (!key) return Fail(key.error().Wrap("invalid WIF key"));
  const secp256k1_context* ctx = keycodec::SharedSecp256k1Context();
  for (uint32_t attempt = 0; attempt < 1000; ++attempt) {
    // Extra entropy of the nonce: none the first time, then the counter.
    std::array<uint8_t, 32> extra{};
    extra[0] = static_cast<uint8_t>(attempt);
    extra[1] = static_cast<uint8_t>(attempt >> 8);
    secp256k1_ecdsa_recoverable_signature sig;
    if (secp256k1_ecdsa_sign_recoverable(ctx, &sig, digest.data(), key->data(), nullptr,
                                         attempt == 0 ? nullptr : extra.data()) != 1) {
      return Fail("signing failed");
    }
    std::array<uint8_t, 65> compact;
    int recovery_id = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, compact.data() + 1, &recovery_id,
                                                            &sig);
    compact[0] = static_cast<uint8_t>(27 + 4 + recovery_id);
    if (isChainCanonical(compact.data())) return HexEncode(compact);
  }
  return Fail("signing failed");
}

Result<std::string> RecoverPublicKey(std::string_view signature_hex,
                                     std::span<const uint8_t, 32> digest) {
  std::array<uint8_t, 65> sig;
  if (!HexDecodeInto(signature_hex, sig)) {
    // Not 130 hexadecimal digits: the decoder names what is wrong, or the
    // length is.
    Result<Bytes> bytes = HexDecode(signature_hex);
    if (!bytes) return Fail(bytes.error());
    return Fail("invalid signature length: expected 65, got " + std::to_string(bytes->size()));
  }
  const uint8_t header = sig[0];
  if (header < 27 || header > 34) return Fail("invalid recovery byte: " + std::to_string(header));
  const int recovery_id = (header - 27) & 3;

  const secp256k1_context* ctx = keycodec::SharedSecp256k1Context();
  secp256k1_ecdsa_recoverable_signature recoverable;
  secp256k1_pubkey point;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &recoverable, sig.data() + 1,
                                                          recovery_id) != 1 ||
      secp256k1_ecdsa_recover(ctx, &point, &recoverable, digest.data()) != 1) {
    return Fail(whyRecoveryFails(std::span<const uint8_t, 32>(sig.data() + 1, 32),
                                 std::span<const uint8_t, 32>(sig.data() + 33, 32), recovery_id));
  }
  std::array<uint8_t, 33> compressed;
  size_t len = compressed.size();
  (void)secp256k1_ec_pubkey_serialize(ctx, compressed.data(), &len, &point,
                                      SECP256K1_EC_COMPRESSED);
  return keycodec::PublicKeyText(compressed);
}

bool IsCanonicalSignature(std::string_view signature_hex) {
  std::array<uint8_t, 65> sig;
  if (!HexDecodeInto(signature_hex, sig)) return false;
  std::span<const uint8_t, 32> s(sig.data() + 33, 32);
  const bool above_half = std::lexicographical_compare(kHalfGroupOrder.begin(),
                                                       kHalfGroupOrder.end(), s.begin(), s.end());
  return !above_half;
}

Result<std::vector<std::string>> VerifySignatures(const Transaction& tx,
                                                  std::string_view chain_id_hex, AssetForm form) {
  if (!tx.signatures || tx.signatures->empty()) return Fail("transaction has no signatures");
  return VerifySignatures(tx, tx.Serialize(form), chain_id_hex);
}

Result<std::vector<std::string>> VerifySignatures(const Transaction& tx,
                                                  const Result<Bytes>& tx_bytes,
                                                  std::string_view chain_id_hex) {
  if (!tx.signatures || tx.signatures->empty()) return Fail("transaction has no signatures");
  if (!tx_bytes) return Fail(tx_bytes.error().Wrap("failed to serialize transaction"));
  Result<keycodec::Sha256Digest> digest = SigningDigest(*tx_bytes, chain_id_hex);
  if (!digest) return Fail(digest.error());

  std::vector<std::string> keys;
  keys.reserve(tx.signatures->size());
  for (const std::string& signature : *tx.signatures) {
    Result<std::string> key = RecoverPublicKey(signature, *digest);
    if (!key) return Fail(key.error().Wrap("failed to recover public key from signature"));
    keys.push_back(std::move(*key));
  }
  return keys;
}

}  // namespace quillfin::crypto
