#include "keycodec/wif.h"

#include <secp256k1.h>

#include <algorithm>
#include <cstdio>

#include "keycodec/base58.h"
#include "keycodec/digest.h"
#include "keycodec/secp256k1_context.h"

namespace quillfin::keycodec {
namespace {

constexpr uint8_t kWIFVersion = 0x80;
constexpr uint8_t kCompressionMarker = 0x01;

// The secp256k1 group order, big-endian.
constexpr PrivateKey kGroupOrder = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
    0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};

// key mod n for a 256-bit key: at most one subtraction, since 2^256 < 2n.
PrivateKey reduceModOrder(const PrivateKey& key) {
  // Both arrays are big-endian and equally long, so byte-wise order is numeric order. A key equal
  // to n is not less, so it goes on to the subtraction and becomes zero.
  if (std::lexicographical_compare(key.begin(), key.end(), kGroupOrder.begin(),
                                   kGroupOrder.end())) {
    return key;
  }
  PrivateKey out{};
  int borrow = 0;
  // Schoolbook subtraction from the least significant byte up. With a last key byte of 0x40, 0x40
  // - 0x41 is -1, so 255 is stored and 1 is borrowed from the next byte.
  for (int i = 31; i >= 0; --i) {
    int d = static_cast<int>(key[i]) - kGroupOrder[i] - borrow;
    borrow = d < 0 ? 1 : 0;
    out[i] = static_cast<uint8_t>(d + (borrow ? 256 : 0));
  }
  return out;
}

}  // namespace

std::array<uint8_t, 4> ripemd160Checksum(std::span<const uint8_t> data) {
  Ripemd160Digest digest = Ripemd160(data);
  return {digest[0], digest[1], digest[2], digest[3]};
}

Result<PrivateKey> DecodeWIF(std::string_view wif) {
  Result<Bytes> decoded = Base58Decode(wif);
  // At least 5 bytes means len - 4 below cannot wrap and data[0] lies outside the checksum.
  if (!decoded || decoded->size() < 5) return Fail("invalid WIF length");
  const Bytes& data = *decoded;
  const size_t len = data.size();

  Sha256Digest check = DoubleSha256(std::span(data).first(len - 4));
  if (!std::equal(check.begin(), check.begin() + 4, data.end() - 4)) {
    return Fail("WIF checksum mismatch");
  }
  if (data[0] != kWIFVersion) {
    char text[64];
    std::snprintf(text, sizeof text, "invalid WIF version byte: expected 0x80, got 0x%02x",
                  data[0]);
    return Fail(text);
  }
  size_t key_len = len - 5;
  // The length test comes first because it guarantees that data[33] exists. 37 bytes give 32
  // directly; 38 bytes give 33 unless the marker accounts for the extra one.
  if (len == 38 && data[33] == kCompressionMarker) key_len = 32;
  if (key_len != 32) {
    return Fail("invalid private key length inside WIF: expected 32, got " +
                std::to_string(key_len));
  }
  PrivateKey key;
  std::copy_n(data.begin() + 1, 32, key.begin());
  return key;
}

std::string EncodeWIF(std::span<const uint8_t, 32> key, bool with_compression_marker) {
  Bytes data;
  // 38 is the longest form: 1 version byte, 32 key bytes, 1 marker and 4 checksum bytes.
  data.reserve(38);
  data.push_back(kWIFVersion);
  data.insert(data.end(), key.begin(), key.end());
  if (with_compression_marker) data.push_back(kCompressionMarker);
  Sha256Digest check = DoubleSha256(data);
  data.insert(data.end(), check.begin(), check.begin() + 4);
  return Base58Encode(data);
}

std::string PublicKeyText(std::span<const uint8_t, 33> compressed) {
  // The thread's latest keys and their texts, replaced oldest first: a text
  // costs a RIPEMD-160 digest and a Base58 encoding, a look-up a few
  // comparisons.
  struct keptText {
    PublicKey key{};
    std::string text;  // empty: a free slot
  };
  thread_local std::array<keptText, 8> kept;
  thread_local size_t next_slot = 0;
  for (const keptText& k : kept) {
    if (!k.text.empty() && std::equal(compressed.begin(), compressed.end(), k.key.begin())) {
      return k.text;
    }
  }
  std::array<uint8_t, 37> data;
  std::copy(compressed.begin(), compressed.end(), data.begin());
  std::array<uint8_t, 4> check = ripemd160Checksum(compressed);
  std::copy(check.begin(), check.end(), data.begin() + 33);
  std::string text = "STM" + Base58Encode(data);
  keptText& slot = kept[next_slot];
  next_slot = (next_slot + 1) % kept.size();
  std::copy(compressed.begin(), compressed.end(), slot.key.begin());
  slot.text = text;
  return text;
}

Result<PublicKey> DecodePublicKeyText(std::string_view text) {
  std::string_view body = text;
  if (body.size() >= 3 && (body.starts_with("STM") || body.starts_with("TST"))) {
    body.remove_prefix(3);
  }
  Result<Bytes> decoded = Base58Decode(body);
  if (!decoded) return Fail(decoded.error());
  // The exact size also guarantees that the 33 bytes copied below are there.
  if (decoded->size() != 37) {
    return Fail("invalid public key length: " + std::to_string(decoded->size()));
  }
  PublicKey key;
  std::copy_n(decoded->begin(), key.size(), key.begin());
  return key;
}

Result<std::string> WIFToPublicKey(std::string_view wif) {
  Result<PrivateKey> decoded = DecodeWIF(wif);
  if (!decoded) return Fail(decoded.error().Wrap("invalid WIF key"));
  // libsecp256k1 refuses keys at or above the order, so without this step such a key would fail; n
  // + 5 gives the public key of 5.
  PrivateKey key = reduceModOrder(*decoded);

  const secp256k1_context* ctx = SharedSecp256k1Context();
  secp256k1_pubkey point;
  // After the reduction only the zero key is refused.
  if (secp256k1_ec_pubkey_create(ctx, &point, key.data()) != 1) {
    return Fail("invalid WIF key: private key is zero modulo the secp256k1 group order");
  }
  std::array<uint8_t, 33> compressed;
  // Read as the buffer's capacity and then overwritten with the length written, so it must start
  // at 33.
  size_t out_len = compressed.size();
  (void)secp256k1_ec_pubkey_serialize(ctx, compressed.data(), &out_len, &point,
                                      SECP256K1_EC_COMPRESSED);
  return PublicKeyText(compressed);
}

}  // namespace quillfin::keycodec
