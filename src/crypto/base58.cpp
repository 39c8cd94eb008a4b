/*
 * Wraps the keycodec Base58 routines with error reporting and builds public-key texts on top.
 * base58Decode checks the characters first and then hands the text on, and serializePublicKey
 * relies on it for its errors.
 */
#include "crypto/base58.h"

#include <array>

#include "crypto/quote.h"
#include "keycodec/base58.h"
#include "keycodec/wif.h"

namespace quillfin::crypto {

std::string Base58Encode(std::span<const uint8_t> data) { return keycodec::Base58Encode(data); }

Result<Bytes> base58Decode(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    // The range test must come first: cast to one byte, U+0131 would turn into 0x31 and pass for
    // the digit "1".
    if (r.code >= 0x80 || keycodec::Base58Digit(static_cast<unsigned char>(r.code)) < 0) {
      return Fail("invalid base58 character: " + quoteRune(r.code));
    }
    pos += r.width;
  }
  // Every byte is now an alphabet character, for which both decoders agree.
  return keycodec::Base58Decode(text);
}

Status serializePublicKey(Bytes& out, std::string_view public_key) {
  std::string_view body = public_key;
  if (body.size() >= 3 && (body.starts_with("STM") || body.starts_with("TST"))) {
    body.remove_prefix(3);
  }
  Result<Bytes> decoded = base58Decode(body);
  if (!decoded) return Fail(decoded.error());
  if (decoded->size() != 37) {
    return Fail("invalid public key length: " + std::to_string(decoded->size()));
  }
  // Of the 37 bytes, 33 are the key and the last 4 the checksum, which is left out.
  out.insert(out.end(), decoded->begin(), decoded->begin() + 33);
  return Ok();
}

std::string PublicKeyText(std::span<const uint8_t, 33> compressed) {
  std::array<uint8_t, 37> data;
  std::copy(compressed.begin(), compressed.end(), data.begin());
  std::array<uint8_t, 4> check = keycodec::ripemd160Checksum(compressed);
  std::copy(check.begin(), check.end(), data.begin() + 33);
  return "STM" + Base58Encode(data);
}

}  // namespace quillfin::crypto
