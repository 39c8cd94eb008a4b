#include "json/bind.h"

#include <utf8proc.h>

#include <cmath>
#include <cstdlib>

namespace quillfin::json {
namespace {

// Lower-cases ASCII and applies Unicode case folding to everything else.
std::string foldCase(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  utf8proc_uint8_t* folded = nullptr;
  // The length is passed explicitly, so the view needs no terminating zero.
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                    static_cast<utf8proc_ssize_t>(s.size()), &folded,
                                    static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
  // Text that cannot be folded, such as invalid UTF-8, stays as it is and so matches only
  // identical bytes.
  if (n < 0) return std::string(s);
  std::string out(reinterpret_cast<char*>(folded), static_cast<size_t>(n));
  // utf8proc allocates the result with malloc and leaves freeing it to the caller.
  std::free(folded);
  return out;
}

}  // namespace

bool NamesFoldEqual(std::string_view member, std::string_view field) {
  bool ascii = true;
  for (unsigned char c : member) ascii = ascii && c < 0x80;
  for (unsigned char c : field) ascii = ascii && c < 0x80;
  // Must precede the size check, since folding can change the byte count: the three-byte Kelvin
  // sign U+212A folds to the one-byte "k".
  if (!ascii) return foldCase(member) == foldCase(field);
  if (member.size() != field.size()) return false;
  for (size_t i = 0; i < member.size(); ++i) {
    char a = member[i];
    char b = field[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string_view KindName(const Value& v) {
  switch (v.kind()) {
    case Kind::kAbsent:
      return "nothing";
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
    case Kind::kRawText:
      return "object";
  }
  return "value";
}

namespace detail {

Error typeError(const Value& v, std::string_view want) {
  std::string text = "json: cannot unmarshal ";
  text.append(KindName(v));
  // Quoting the literal explains range failures: 300 read into a uint8_t gives "cannot unmarshal
  // number 300 into unsigned integer".
  if (v.is_number() && !v.raw().empty()) text.append(" ").append(v.raw());
  text.append(" into ").append(want);
  return Error(std::move(text));
}

const Value* hugeNumberIn(const Value& v) {
  if (v.is_number()) return std::isfinite(v.as_double()) ? nullptr : &v;
  for (const Value& item : v.items()) {
    if (const Value* huge = hugeNumberIn(item)) return huge;
  }
  for (const Member& m : v.members()) {
    if (const Value* huge = hugeNumberIn(m.second)) return huge;
  }
  return nullptr;
}

Error shortArrayError(size_t length, size_t positions) {
  return Error("json: cannot unmarshal array of length " + std::to_string(length) + " into " +
               std::to_string(positions) + " positions");
}

Error lacksValueError() { return Error("json: reads cleanly but lacks the needed value"); }

// FrontShape also returns this for null, which reads cleanly as a list but leaves it empty.
Error emptyArrayError() { return Error("json: empty array"); }

}  // namespace detail
}  // namespace quillfin::json
