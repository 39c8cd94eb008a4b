// Texts in messages and fields: quoting with escapes, UTF-8 stepping, and
// splitting at white space.
//
// Texts are quoted in double quotes and characters in single quotes; printable
// characters stand as they are, everything else is escaped (\n, \t, \x00,
// \u00a0, ...) so that a message always shows exactly which input was bad.
//
// Thread safety: pure functions without shared state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillfin {

// One character of a UTF-8 text: its code point and its length in bytes. A
// malformed sequence counts as U+FFFD, one byte long.
struct Rune {
  char32_t code;
  size_t width;
};

// The character that starts at byte `pos` of `text` (pos < text.size()).
Rune decodeRune(std::string_view text, size_t pos);

// `text` in double quotes with escapes; invalid UTF-8 bytes appear as \xNN.
std::string quoteText(std::string_view text);

// One character in single quotes with escapes.
std::string quoteRune(char32_t c);

// The text split at runs of Unicode white space, empty fields dropped (as
// asset and amount texts are read).
std::vector<std::string_view> SplitFields(std::string_view text);

}  // namespace quillfin
