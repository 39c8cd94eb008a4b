#include "keycodec/base58.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace quillfin::keycodec {
namespace {

constexpr std::array<int8_t, 256> kDigits = [] {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (size_t i = 0; i < kBase58Alphabet.size(); ++i) {
    table[static_cast<unsigned char>(kBase58Alphabet[i])] = static_cast<int8_t>(i);
  }
  return table;
}();

}  // namespace

int Base58Digit(unsigned char c) { return kDigits[c]; }

std::string Base58Encode(std::span<const uint8_t> data) {
  size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;

  // Base-58 digits of the number, least significant first. Each input byte
  // multiplies the number so far by 256 and adds itself.
  std::vector<uint8_t> digits;
  digits.reserve((data.size() - zeros) * 138 / 100 + 1);
  for (size_t i = zeros; i < data.size(); ++i) {
    uint32_t carry = data[i];
    for (uint8_t& d : digits) {
      carry += static_cast<uint32_t>(d) << 8;
      d = static_cast<uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<uint8_t>(carry % 58));
      carry /= 58;
    }
  }

  std::string text(zeros, '1');
  text.reserve(zeros + digits.size());
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) text.push_back(kBase58Alphabet[*it]);
  return text;
}

Result<Bytes> Base58Decode(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    if (r.code >= 0x80 || Base58Digit(static_cast<unsigned char>(r.code)) < 0) {
      return Fail("invalid base58 character: " + quoteRune(r.code));
    }
    pos += r.width;
  }

  size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;

  // Bytes of the number, least significant first.
  Bytes bytes;
  bytes.reserve(text.size() * 733 / 1000 + 1);
  for (size_t i = ones; i < text.size(); ++i) {
    uint32_t carry = static_cast<uint32_t>(Base58Digit(static_cast<unsigned char>(text[i])));
    for (uint8_t& b : bytes) {
      carry += static_cast<uint32_t>(b) * 58;
      b = static_cast<uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      bytes.push_back(static_cast<uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }

  Bytes out(ones, 0);
  out.insert(out.end(), bytes.rbegin(), bytes.rend());
  return out;
}

}  // namespace quillfin::keycodec
