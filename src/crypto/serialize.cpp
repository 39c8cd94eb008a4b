/*
 * Appends integers, strings and public keys to a caller's buffer in the chain's binary form, with
 * string lengths going through the varint writer.
 */
#include "crypto/serialize.h"

#include "keycodec/wif.h"

namespace quillfin::crypto {

void writeVarint(Bytes& out, uint64_t value) {
  while (value >= 0x80) {
    // For 300 the low seven bits are 2c, written as ac; the remaining 2 ends the loop.
    out.push_back(static_cast<uint8_t>(value & 0x7f) | 0x80);
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

void serializeString(Bytes& out, std::string_view text) {
  writeVarint(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

void writeLittleEndian(Bytes& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Status serializePublicKey(Bytes& out, std::string_view public_key) {
  // Decoding finishes before the insert, so a bad key leaves out unchanged.
  Result<keycodec::PublicKey> key = keycodec::DecodePublicKeyText(public_key);
  if (!key) return Fail(key.error());
  out.insert(out.end(), key->begin(), key->end());
  return Ok();
}

}  // namespace quillfin::crypto
