// UTF-8 sequence checking shared by the parser (which repairs invalid text)
// and the writer (which escapes it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillfin::json::detail {

// The length (1 to 4) of the valid UTF-8 sequence starting at s[i], or 0 when
// the byte there does not start one (bad lead byte, truncated, overlong,
// surrogate or beyond U+10FFFF). `cp` receives the code point when valid.
inline size_t Utf8SequenceAt(const unsigned char* s, size_t n, size_t i, uint32_t& cp) {
  unsigned char c = s[i];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return len;
}

}  // namespace quillfin::json::detail
