#include "crypto/hex.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace quillfin::crypto {
namespace {

// The value of each byte as a hexadecimal digit, -1 for the others.
constexpr std::array<int8_t, 256> kDigitValues = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<int8_t>(c - 'A' + 10);
  return values;
}();

int hexValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

Error invalidByte(char c) {
  unsigned char b = static_cast<unsigned char>(c);
  char text[48];
  // Printable ASCII is shown beside its code; other bytes appear as the code alone, keeping
  // control characters out of messages.
  if (b >= 0x20 && b < 0x7f) {
    std::snprintf(text, sizeof text, "invalid byte: U+%04X '%c'", b, b);
  } else {
    std::snprintf(text, sizeof text, "invalid byte: U+%04X", b);
  }
  return Error(text);
}

}  // namespace

std::string HexEncode(std::span<const uint8_t> data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.resize(data.size() * 2);
  for (size_t i = 0; i < data.size(); ++i) {
    text[2 * i] = kDigits[data[i] >> 4];
    text[2 * i + 1] = kDigits[data[i] & 0x0f];
  }
  return text;
}

Result<Bytes> HexDecode(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 2);
  size_t i = 0;
  for (; i + 1 < text.size(); i += 2) {
    int hi = hexValue(text[i]);
    if (hi < 0) return Fail(invalidByte(text[i]));
    int lo = hexValue(text[i + 1]);
    if (lo < 0) return Fail(invalidByte(text[i + 1]));
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  if (i < text.size()) {
    // The leftover character is checked before the length is blamed, so "abg" reports 'g' while
    // "abc" reports the odd length.
    if (hexValue(text[i]) < 0) return Fail(invalidByte(text[i]));
    return Fail("odd length hex string");
  }
  return out;
}

bool HexDecodeInto(std::string_view text, std::span<uint8_t> out) {
  if (text.size() != 2 * out.size()) return false;
  for (size_t i = 0; i < out.size(); ++i) {
    // Both digits are tested before the store, but earlier bytes stay written when a later pair
    // fails.
    const int hi = hexValue(text[2 * i]);
    const int lo = hexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace quillfin::crypto
