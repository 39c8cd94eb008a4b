// Base58 text (the Bitcoin alphabet, without "0", "O", "I" and "l"), the
// encoding every key text of the chain is written in.
//
// A Base58 text is a big-endian base-58 number; each leading zero byte of the
// data is written as one leading "1".
//
// Thread safety: pure functions without shared state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillfin::keycodec {

using Bytes = std::vector<uint8_t>;

// The 58 characters in digit order: "1" is 0, "z" is 57.
inline constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// The Base58 text of `data`. Empty input gives the empty text; k zero bytes
// give k characters "1".
std::string Base58Encode(std::span<const uint8_t> data);

// The digit value (0 to 57) of an alphabet character, or -1 for any other byte.
int Base58Digit(unsigned char c);

// The bytes of a Base58 text, stepping through it by UTF-8 characters. Fails
// on the first character outside the alphabet with "invalid base58
// character: 'c'" (the character single-quoted with escapes; a malformed
// UTF-8 sequence counts as U+FFFD). The empty text gives no bytes.
[[nodiscard]] Result<Bytes> Base58Decode(std::string_view text);

}  // namespace quillfin::keycodec
