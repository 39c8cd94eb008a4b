#include "json/parse.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "json/utf8.h"

namespace quillfin::json {
namespace {

// Replaces every byte that does not start a valid UTF-8 sequence with U+FFFD,
// the way a Go decoder reads such text: one replacement per bad byte.
std::string repairUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 16);
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  for (size_t i = 0; i < in.size();) {
    uint32_t cp = 0;
    size_t len = detail::Utf8SequenceAt(s, in.size(), i, cp);
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    out.append(in.substr(i, len));
    i += len;
  }
  return out;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The element count of a DOM array or object as a reserve size: the DOM
// saturates its count at 0xFFFFFF, which then says nothing.
size_t countHint(size_t count) { return count < 0xFFFFFF ? count : 0; }

// Walks the (already validated) source text alongside the DOM to find every
// value's exact source span.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) : text_(text) {}

  // Builds the value of `e` into `v` (an absent value), in place: no
  // value is built elsewhere and then moved.
  void build(simdjson::dom::element e, Value& v) {
    skipSpace();
    size_t start = pos_;
    switch (e.type()) {
      case simdjson::dom::element_type::ARRAY: {
        v = Value::Array();
        ++pos_;  // '['
        simdjson::dom::array array = e.get_array().value_unsafe();
        v.items().reserve(countHint(array.size()));
        for (simdjson::dom::element child : array) {
          skipSpace();
          if (text_[pos_] == ',') ++pos_;
          build(child, v.items().emplace_back());
        }
        skipSpace();
        ++pos_;  // ']'
        break;
      }
      case simdjson::dom::element_type::OBJECT: {
        v = Value::Object();
        ++pos_;  // '{'
        simdjson::dom::object object = e.get_object().value_unsafe();
        v.members().reserve(countHint(object.size()));
        for (simdjson::dom::key_value_pair field : object) {
          skipKey();
          build(field.value, v.members().emplace_back(std::string(field.key), Value()).second);
        }
        skipSpace();
        ++pos_;  // '}'
        break;
      }
      case simdjson::dom::element_type::STRING:
        v = Value::String(std::string(e.get_string().value_unsafe()));
        skipString();
        break;
      case simdjson::dom::element_type::INT64:
      case simdjson::dom::element_type::UINT64:
      case simdjson::dom::element_type::DOUBLE: {
        skipScalar();
        // Read the literal ourselves so every number is the correctly rounded
        // nearest double, however many digits it has.
        std::string_view literal = text_.substr(start, pos_ - start);
        double d = e.get_double().value_unsafe();
        if (std::from_chars(literal.data(), literal.data() + literal.size(), d).ec ==
            std::errc::result_out_of_range) {
          // Beyond a double's range: infinite (or zero, for one too small).
          d = std::strtod(std::string(literal).c_str(), nullptr);
        }
        v = Value::ParsedNumber(d, literal);
        break;
      }
      case simdjson::dom::element_type::BOOL:
        v = Value::Bool(e.get_bool().value_unsafe());
        skipScalar();
        break;
      case simdjson::dom::element_type::NULL_VALUE:
        v = Value::Null();
        skipScalar();
        break;
    }
    v.set_raw(text_.substr(start, pos_ - start));
  }

  // Moves past the text of `e` without building anything; returns that
  // text.
  std::string_view skip(simdjson::dom::element e) {
    skipSpace();
    size_t start = pos_;
    switch (e.type()) {
      case simdjson::dom::element_type::ARRAY: {
        ++pos_;  // '['
        simdjson::dom::array array = e.get_array().value_unsafe();
        for (simdjson::dom::element child : array) {
          skipSpace();
          if (text_[pos_] == ',') ++pos_;
          skip(child);
        }
        skipSpace();
        ++pos_;  // ']'
        break;
      }
      case simdjson::dom::element_type::OBJECT: {
        ++pos_;  // '{'
        simdjson::dom::object object = e.get_object().value_unsafe();
        for (simdjson::dom::key_value_pair field : object) {
          skipKey();
          skip(field.value);
        }
        skipSpace();
        ++pos_;  // '}'
        break;
      }
      case simdjson::dom::element_type::STRING:
        skipString();
        break;
      default:
        skipScalar();
        break;
    }
    return text_.substr(start, pos_ - start);
  }

  // Lists the members of the object `e` (the whole text) into `out`. A
  // member whose key is `tree_key` has its tree built as well when
  // `tree_wanted` (when given) says so of the members listed before it.
  void listMembers(
      simdjson::dom::element e, std::vector<TopLevel::Member>& out, std::string_view tree_key = {},
      const std::function<bool(const std::vector<TopLevel::Member>&)>* tree_wanted = nullptr) {
    skipSpace();
    ++pos_;  // '{'
    simdjson::dom::object object = e.get_object().value_unsafe();
    out.reserve(countHint(object.size()));
    for (simdjson::dom::key_value_pair field : object) {
      skipKey();
      const bool build_tree = tree_wanted && field.key == tree_key && (*tree_wanted)(out);
      TopLevel::Member& m = out.emplace_back();
      m.key.assign(field.key.data(), field.key.size());
      m.kind = kindOf(field.value);
      if (m.kind == Kind::kString) {
        std::string_view text = field.value.get_string().value_unsafe();
        m.text.assign(text.data(), text.size());
      }
      if (build_tree) {
        build(field.value, m.tree);
        m.raw = m.tree.raw();
      } else {
        m.raw = skip(field.value);
      }
    }
  }

  static Kind kindOf(simdjson::dom::element e) {
    switch (e.type()) {
      case simdjson::dom::element_type::ARRAY:
        return Kind::kArray;
      case simdjson::dom::element_type::OBJECT:
        return Kind::kObject;
      case simdjson::dom::element_type::STRING:
        return Kind::kString;
      case simdjson::dom::element_type::BOOL:
        return Kind::kBool;
      case simdjson::dom::element_type::NULL_VALUE:
        return Kind::kNull;
      default:
        return Kind::kNumber;
    }
  }

 private:
  // Moves past an object member's separator, key and colon.
  void skipKey() {
    skipSpace();
    if (text_[pos_] == ',') ++pos_;
    skipSpace();
    skipString();
    skipSpace();
    ++pos_;  // ':'
  }

  void skipSpace() {
    while (pos_ < text_.size() && isSpace(text_[pos_])) ++pos_;
  }
  void skipString() {
    const size_t open = ++pos_;  // after the opening quote
    // The closing quote is the first one not escaped: preceded by an even
    // number of backslashes within the string.
    while (pos_ < text_.size()) {
      const void* quote = std::memchr(text_.data() + pos_, '"', text_.size() - pos_);
      if (quote == nullptr) {
        pos_ = text_.size();
        break;
      }
      const size_t at = static_cast<size_t>(static_cast<const char*>(quote) - text_.data());
      size_t backslashes = 0;
      while (at - backslashes > open && text_[at - backslashes - 1] == '\\') ++backslashes;
      pos_ = at + 1;
      if (backslashes % 2 == 0) return;  // past the closing quote
    }
    ++pos_;
  }
  void skipScalar() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == ',' || c == ']' || c == '}' || isSpace(c)) break;
      ++pos_;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// True when a literal written without fraction or exponent does not fit a
// signed or unsigned 64-bit integer.
bool beyond64Bits(std::string_view literal) {
  const char* begin = literal.data();
  const char* end = begin + literal.size();
  int64_t i = 0;
  if (auto [p, e] = std::from_chars(begin, end, i); e == std::errc() && p == end) return false;
  uint64_t u = 0;
  if (auto [p, e] = std::from_chars(begin, end, u); e == std::errc() && p == end) return false;
  return true;
}

// Whether a number literal is beyond a double's range (1e400): strtod reads
// it as infinite.
bool beyondDouble(std::string_view literal) {
  return std::isinf(std::strtod(std::string(literal).c_str(), nullptr));
}

// Integer literals beyond 64 bits, and literals beyond a double's range, are
// numbers like any other (read as the nearest double, or as infinite), but
// the DOM parser refuses them: rewrite each such integer as a double literal
// ("...e0") and each literal beyond a double as 0. Only the text given to
// the DOM parser is rewritten; values keep the literal as written (and read
// their value from it). Returns false when there is none.
bool widenBigNumbers(std::string& text) {
  std::string out;
  bool changed = false;
  bool in_string = false;
  auto digitAt = [&](size_t j) { return j < text.size() && text[j] >= '0' && text[j] <= '9'; };
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        out.push_back(text[i + 1]);
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out.push_back(c);
      ++i;
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '-') {
      size_t j = i + (c == '-' ? 1 : 0);
      size_t digits_start = j;
      while (digitAt(j)) ++j;
      size_t digits = j - digits_start;
      const bool plain = j >= text.size() || (text[j] != '.' && text[j] != 'e' && text[j] != 'E');
      if (j < text.size() && text[j] == '.') {
        ++j;
        while (digitAt(j)) ++j;
      }
      if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
        ++j;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        while (digitAt(j)) ++j;
      }
      const std::string_view literal = std::string_view(text).substr(i, j - i);
      if ((!plain || digits >= 19) && beyondDouble(literal)) {
        out.push_back('0');
        changed = true;
      } else {
        out.append(literal);
        if (plain && digits >= 19 && beyond64Bits(literal)) {
          out.append("e0");
          changed = true;
        }
      }
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  if (changed) text = std::move(out);
  return changed;
}

// A \u escape of a lone UTF-16 surrogate reads as U+FFFD (as Go's decoder
// reads it), but the DOM parser refuses the text: rewrite such escapes as
// \ufffd. Returns false when there is none.
bool replaceLoneSurrogates(std::string& text) {
  auto hexAt = [&](size_t pos, uint32_t& value) {
    if (pos + 4 > text.size()) return false;
    value = 0;
    for (size_t k = pos; k < pos + 4; ++k) {
      char c = text[k];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<uint32_t>(digit);
    }
    return true;
  };
  bool changed = false;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\' || i + 1 >= text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;
      continue;
    }
    uint32_t unit = 0;
    if (!hexAt(i + 2, unit)) continue;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low = 0;
      if (i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && hexAt(i + 8, low) &&
          low >= 0xDC00 && low <= 0xDFFF) {
        i += 11;  // a proper pair
        continue;
      }
    } else if (unit < 0xDC00 || unit > 0xDFFF) {
      i += 5;
      continue;
    }
    text.replace(i + 2, 4, "fffd");
    changed = true;
    i += 5;
  }
  return changed;
}

// The thread's parser. A parser grown for a large document gives its
// buffers back afterwards (shrinkParser), so that a thread does not keep the
// size of its largest document for good.
simdjson::dom::parser& threadParser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

struct ShrinkAfter {
  simdjson::dom::parser& p;
  ~ShrinkAfter() {
    if (p.capacity() > (size_t{1} << 20)) p = simdjson::dom::parser();
  }
};

// Puts into `source` the text as parsed: `text` when it is valid UTF-8,
// else its repair, with room for simdjson's padding after it so that it is
// parsed in place.
void sourceText(std::string_view text, std::string& source) {
  if (simdjson::validate_utf8(text.data(), text.size())) {
    source.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    source.assign(text);
  } else {
    source = repairUtf8(text);
    source.reserve(source.size() + simdjson::SIMDJSON_PADDING);
  }
}

// Parses `source` (from sourceText) into the parser's DOM at `root`, with
// the repairs below. `repaired` and `padded` hold a repaired copy while the
// DOM is read.
simdjson::error_code parseDom(simdjson::dom::parser& parser, const std::string& source,
                              simdjson::dom::element& root, std::string& repaired,
                              simdjson::padded_string& padded) {
  auto error =
      parser.parse(reinterpret_cast<const uint8_t*>(source.data()), source.size(), false).get(root);
  // The repairs below rewrite only a copy for the DOM parser: spans and
  // number literals are taken from the text as sent. Each repair keeps the
  // structure, so both texts hold the same values in the same places.
  for (int attempt = 0; attempt < 2 && error; ++attempt) {
    if (repaired.empty()) repaired = source;
    bool changed = (error == simdjson::NUMBER_ERROR && widenBigNumbers(repaired)) ||
                   (error == simdjson::STRING_ERROR && replaceLoneSurrogates(repaired));
    if (!changed) break;
    padded = simdjson::padded_string(repaired);
    error = parser.parse(padded).get(root);
  }
  return error;
}

bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Parses `text` into this thread's DOM and calls read(root, source) while the
// DOM lives; `source` is the text as parsed, see sourceText. Fails with the
// messages Parse fails with.
template <class Read>
Status withDom(std::string_view text, std::string& source, Read read) {
  simdjson::dom::parser& parser = threadParser();
  ShrinkAfter shrink{parser};
  sourceText(text, source);
  if (blank(source)) return Fail("unexpected end of JSON input");
  simdjson::dom::element root;
  std::string repaired;
  simdjson::padded_string padded;
  auto error = parseDom(parser, source, root, repaired, padded);
  if (error) return Fail(std::string("invalid JSON: ") + simdjson::error_message(error));
  read(root, source);
  return Ok();
}

}  // namespace

Result<Document> Parse(std::string_view text) {
  Document doc;
  doc.text_ = std::make_unique<std::string>();
  Status parsed =
      withDom(text, *doc.text_, [&](simdjson::dom::element root, const std::string& source) {
        TreeBuilder(source).build(root, doc.root_);
      });
  if (!parsed) return Fail(parsed.error());
  return doc;
}

Result<TopLevel> ParseTopLevel(std::string_view text) {
  TopLevel top;
  top.text_ = std::make_unique<std::string>();
  Status parsed =
      withDom(text, *top.text_, [&](simdjson::dom::element root, const std::string& source) {
        top.kind_ = TreeBuilder::kindOf(root);
        if (top.kind_ == Kind::kObject) TreeBuilder(source).listMembers(root, top.members_);
      });
  if (!parsed) return Fail(parsed.error());
  return top;
}

Result<TopLevel> ParseTopLevel(
    std::string_view text, std::string_view tree_key,
    const std::function<bool(const std::vector<TopLevel::Member>&)>& tree_wanted) {
  TopLevel top;
  top.text_ = std::make_unique<std::string>();
  Status parsed =
      withDom(text, *top.text_, [&](simdjson::dom::element root, const std::string& source) {
        top.kind_ = TreeBuilder::kindOf(root);
        if (top.kind_ == Kind::kObject) {
          TreeBuilder(source).listMembers(root, top.members_, tree_key, &tree_wanted);
        }
      });
  if (!parsed) return Fail(parsed.error());
  return top;
}

Status Validate(std::string_view text) {
  // Nothing points into the text afterwards: the thread's buffer takes it,
  // given back after a large one as the parser's are.
  thread_local std::string source;
  Status valid = withDom(text, source, [](simdjson::dom::element, const std::string&) {});
  if (source.capacity() > (size_t{1} << 20)) source = std::string();
  return valid;
}

namespace {

void clearRaw(Value& v) {
  v.set_raw({});
  for (Value& item : v.items()) clearRaw(item);
  for (Member& m : v.members()) clearRaw(m.second);
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  return simdjson::validate_utf8(text.data(), text.size());
}

Result<Value> ParseValue(std::string_view text) {
  Result<Document> doc = Parse(text);
  if (!doc) return Fail(doc.error());
  Value v = std::move(doc->root());
  clearRaw(v);
  return v;
}

Result<std::string> Minify(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  auto error = simdjson::minify(text.data(), text.size(), out.data(), length);
  if (error) return Fail(std::string("invalid JSON: ") + simdjson::error_message(error));
  out.resize(length);
  return out;
}

}  // namespace quillfin::json
