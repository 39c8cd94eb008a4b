/*
 * Steps through UTF-8 text one character at a time and uses that both to quote text with escapes
 * and to split it at white space. The two loops advance by the width decodeRune returns, which is
 * at least 1, so malformed input cannot stall them. Both also use the width to tell a bad byte
 * from a real U+FFFD in the text.
 */
#include "base/text.h"

#include <utf8proc.h>

#include <cstdio>

namespace quillfin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isPrintable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7f;
  // Letters, marks, numbers, punctuation and symbols print; separators,
  // controls, format characters and unassigned code points do not.
  utf8proc_category_t cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  // Relies on utf8proc numbering its categories so that letters through symbols are contiguous;
  // the separators come after them, so U+00A0 does not print.
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

void appendUtf8(std::string& out, char32_t c) {
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

// The quote in use is the only one escaped: an apostrophe stands bare in quoteText and gets a
// backslash in quoteRune.
void appendEscaped(std::string& out, char32_t c, char quote) {
  char buf[16];
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\\':
      out += "\\\\";
      return;
    default:
      break;
  }
  if (c == static_cast<char32_t>(quote)) {
    out.push_back('\\');
    out.push_back(quote);
    return;
  }
  if (isPrintable(c)) {
    appendUtf8(out, c);
  } else if (c < 0x80) {
    std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
    out += buf;
  } else if (c < 0x10000) {
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
    out += buf;
  } else {
    std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
    out += buf;
  }
}

}  // namespace

Rune decodeRune(std::string_view text, size_t pos) {
  utf8proc_int32_t code = 0;
  utf8proc_ssize_t n =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                       static_cast<utf8proc_ssize_t>(text.size() - pos), &code);
  // A malformed or cut-off sequence is consumed one byte at a time, so decoding can pick up again
  // at the next valid character.
  if (n <= 0) return {kReplacement, 1};
  return {static_cast<char32_t>(code), static_cast<size_t>(n)};
}

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  for (size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    // A real U+FFFD is three bytes long in UTF-8, so width 1 can only mean a bad byte. That byte
    // is printed from the text itself, since the code point no longer tells which one it was.
    if (r.code == kReplacement && r.width == 1) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[pos]));
      out += buf;
    } else {
      appendEscaped(out, r.code, '"');
    }
    pos += r.width;
  }
  out.push_back('"');
  return out;
}

std::string quoteRune(char32_t c) {
  std::string out = "'";
  appendEscaped(out, c, '\'');
  out.push_back('\'');
  return out;
}

namespace {

bool isSpaceRune(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

}  // namespace

// The fields are views into the given text and stay valid only as long as it does. While a field
// is open, start holds its first byte; between fields it is npos. For "1.000  HIVE" the first
// blank closes "1.000", the second finds nothing open, and "HIVE" begins at byte 7.
std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t start = std::string_view::npos;
  for (size_t pos = 0; pos < text.size();) {
    Rune r = decodeRune(text, pos);
    bool space = !(r.code == 0xFFFD && r.width == 1) && isSpaceRune(r.code);
    if (space && start != std::string_view::npos) {
      fields.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += r.width;
  }
  // A field that reaches the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) fields.push_back(text.substr(start));
  return fields;
}

}  // namespace quillfin
