// Hexadecimal text of byte strings.
//
// Thread safety: pure functions without shared state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillfin::crypto {

using Bytes = std::vector<uint8_t>;

// Lower-case hexadecimal text of `data`, two digits per byte.
std::string HexEncode(std::span<const uint8_t> data);

// The bytes of a hexadecimal text; upper and lower case digits are both
// accepted. Fails on the first character that is not a hexadecimal digit
// ("invalid byte: U+0067 'g'"), then on an odd number of characters
// ("odd length hex string"). The empty text gives no bytes.
[[nodiscard]] Result<Bytes> HexDecode(std::string_view text);

// Decodes `text` into `out` when it is exactly 2 * out.size() hexadecimal
// digits (either case), without allocating; false for any other text (out
// is then unspecified; HexDecode tells what is wrong).
[[nodiscard]] bool HexDecodeInto(std::string_view text, std::span<uint8_t> out);

}  // namespace quillfin::crypto
