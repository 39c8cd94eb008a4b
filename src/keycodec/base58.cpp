#include "keycodec/base58.h"

#include <algorithm>
#include <array>
#include <vector>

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
  const std::span<const uint8_t> rest = data.subspan(zeros);

  // The number as 32-bit words, most significant first, divided again and
  // again by 58^5 (the most base-58 digits a 32-bit remainder holds): each
  // remainder gives five digits, least significant first.
  constexpr uint64_t kChunk = 58ull * 58 * 58 * 58 * 58;
  std::vector<uint32_t> words((rest.size() + 3) / 4);
  const size_t pad = words.size() * 4 - rest.size();
  for (size_t i = 0; i < rest.size(); ++i) {
    uint32_t& w = words[(i + pad) / 4];
    w = w << 8 | rest[i];
  }
  std::string digits;
  digits.reserve(rest.size() * 138 / 100 + 5);
  size_t first = 0;  // the first word that is not zero
  while (first < words.size() && words[first] == 0) ++first;
  while (first < words.size()) {
    uint64_t remainder = 0;
    for (size_t k = first; k < words.size(); ++k) {
      const uint64_t current = remainder << 32 | words[k];
      words[k] = static_cast<uint32_t>(current / kChunk);
      remainder = current % kChunk;
    }
    while (first < words.size() && words[first] == 0) ++first;
    for (int j = 0; j < 5; ++j) {
      digits.push_back(kBase58Alphabet[remainder % 58]);
      remainder /= 58;
    }
  }
  // The last chunk's high digits may be zeros, which the number does not have.
  while (!digits.empty() && digits.back() == kBase58Alphabet[0]) digits.pop_back();

  std::string text(zeros, kBase58Alphabet[0]);
  text.append(digits.rbegin(), digits.rend());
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
