/*
 * Makes a block's 40-digit id from its number alone: eight hex digits of the number, then the
 * first 16 bytes of a SHA-256 in hex.
 */
#include <cstdio>
#include <span>
#include <string>

#include "keycodec/digest.h"
#include "state/state.h"

namespace quillfin::state {

std::string BlockID(uint32_t n) {
  std::string text = "quillfin-block-" + std::to_string(n);
  keycodec::Sha256Digest digest = keycodec::Sha256(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  char out[41];
  // The terminator lands on out[8], which the loop overwrites.
  std::snprintf(out, sizeof out, "%08x", n);
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    out[8 + 2 * i] = kHex[digest[i] >> 4];
    out[9 + 2 * i] = kHex[digest[i] & 0xF];
  }
  return std::string(out, 40);
}

}  // namespace quillfin::state
