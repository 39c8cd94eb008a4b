#include "json/write.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "json/utf8.h"

namespace quillfin::json {

// Needs a finite d, since the parsing below relies on the digits-and-exponent form; Writer::Double
// filters out the rest.
void AppendDouble(std::string& out, double d) {
  // The shortest digits that read back as d, from the scientific form
  // ("1.2345e+19" -> digits "12345", exponent 19).
  char sci[64];
  auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  const char* end = res.ptr;
  const char* p = sci;
  bool negative = *p == '-';
  if (negative) ++p;
  // A double's shortest form has at most 17 significant digits, so 32 is ample.
  char digits[32];
  size_t n = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exponent = 0;
  ++p;  // 'e'
  // from_chars accepts a minus sign but not a plus, so the plus is skipped by hand.
  if (p < end && *p == '+') ++p;
  std::from_chars(p, end, exponent);

  if (negative) out.push_back('-');
  double abs = std::fabs(d);
  if (abs != 0 && (abs < 1e-6 || abs >= 1e21)) {
    // Exponent form, without a leading zero in the exponent: 1e-7, 1.5e+21.
    out.push_back(digits[0]);
    if (n > 1) out.push_back('.');
    out.append(digits + 1, n - 1);
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    char e[8];
    auto er = std::to_chars(e, e + sizeof e, exponent < 0 ? -exponent : exponent);
    out.append(e, er.ptr);
    return;
  }
  // Plain form: the same digits, padded with zeros (never more digits than
  // the shortest form has, so 12345678901234567890 writes as
  // 12345678901234567000).
  if (n == 1 && digits[0] == '0') {
    // The sign is already out, so negative zero becomes "-0".
    out.push_back('0');
    return;
  }
  int point = exponent + 1;  // digits before the decimal point
  // Three layouts by the position of the point: 0.00123 has digits 123 and point -2, giving "0." +
  // "00" + "123"; 1500 has digits 15 and point 4, giving "15" + "00"; 12.5 has digits 125 and
  // point 2, giving "12" + "." + "5".
  if (point <= 0) {
    out.append("0.").append(static_cast<size_t>(-point), '0').append(digits, n);
  } else if (static_cast<size_t>(point) >= n) {
    out.append(digits, n).append(static_cast<size_t>(point) - n, '0');
  } else {
    out.append(digits, static_cast<size_t>(point)).push_back('.');
    out.append(digits + point, n - static_cast<size_t>(point));
  }
}

void AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Bytes copied as they are: printable ASCII other than the quote, the
  // backslash and the three HTML-significant characters.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = true;
    for (char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
    return plain;
  }();
  // Exact when nothing needs escaping; escapes may still make the string grow.
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (run < n && kPlain[p[run]]) ++run;
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      // Without this stop, a string ending in plain characters would go on to read p[n].
      if (i == n) break;
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      switch (c) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        default:  // '<', '>', '&' and the other control characters
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
      }
      ++i;
      continue;
    }
    // Multi-byte sequence: copy when valid, else write U+FFFD for one byte.
    uint32_t cp = 0;
    size_t len = detail::Utf8SequenceAt(p, n, i, cp);
    if (len == 0) {
      out.append("\\ufffd");
      // Advancing one byte retries the next as a possible start, so a sequence cut off after E2 82
      // gives two replacements.
      ++i;
      continue;
    }
    // Both are line terminators in JavaScript, though JSON allows them unescaped in strings.
    if (cp == 0x2028 || cp == 0x2029) {
      out.append(cp == 0x2028 ? "\\u2028" : "\\u2029");
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

bool DoubleReadsBackAsWritten(double d) {
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  // The bound is exclusive because 2^53 + 1 also rounds to 2^53. The signbit test is needed as
  // -0.0 == 0 holds. Fractions such as 0.5 pass.
  return std::isfinite(d) && !(d == 0 && std::signbit(d)) && std::fabs(d) < kExactIntegers;
}

void Writer::separate() {
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

void Writer::beforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  separate();
}

void Writer::Null() {
  beforeValue();
  out_.append("null");
}

void Writer::Bool(bool b) {
  beforeValue();
  out_.append(b ? "true" : "false");
}

void Writer::Int(int64_t i) {
  beforeValue();
  // The longest 64-bit integers, signed or unsigned, take 20 characters.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, res.ptr);
}

void Writer::Uint(uint64_t u) {
  beforeValue();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, res.ptr);
}

void Writer::Double(double d) {
  beforeValue();
  if (!std::isfinite(d)) {
    ok_ = false;
    // Keeps the text well formed while the walk goes on; ok_ records the failure.
    out_.append("null");
    return;
  }
  AppendDouble(out_, d);
}

void Writer::String(std::string_view s) {
  beforeValue();
  AppendQuoted(out_, s);
}

void Writer::BeginObject() {
  beforeValue();
  out_.push_back('{');
  // Pushed only after beforeValue(), which must update the enclosing container's flag, not this
  // one.
  first_.push_back(true);
}

void Writer::Key(std::string_view key) {
  separate();
  AppendQuoted(out_, key);
  out_.push_back(':');
  after_key_ = true;
}

void Writer::PlainKey(std::string_view key) {
  separate();
  out_.push_back('"');
  out_.append(key);
  out_.append("\":", 2);
  after_key_ = true;
}

void Writer::EndObject() {
  out_.push_back('}');
  first_.pop_back();
}

void Writer::BeginArray() {
  beforeValue();
  out_.push_back('[');
  first_.push_back(true);
}

void Writer::EndArray() {
  out_.push_back(']');
  first_.pop_back();
}

void Writer::RawJson(std::string_view json_text) {
  beforeValue();
  out_.append(json_text);
}

void Writer::WriteValue(const Value& v) {
  // Comes before the kind, so later changes to the tree of a value with kept text do not show in
  // the output.
  if (const std::string* kept = v.kept_text()) {
    RawJson(*kept);
    return;
  }
  switch (v.kind()) {
    case Kind::kAbsent:
    case Kind::kNull:
      Null();
      return;
    case Kind::kBool:
      Bool(v.as_bool());
      return;
    case Kind::kNumber:
      if (v.is_integer_kind()) {
        if (auto i = v.as_int64()) {
          Int(*i);
        } else {
          // An integer kind without a signed form came from Uint, so the unsigned form is present.
          Uint(*v.as_uint64());
        }
      } else {
        // Parsed numbers come here too, so 1.0 in the source is written as 1.
        Double(v.as_double());
      }
      return;
    case Kind::kString:
      String(v.as_string());
      return;
    case Kind::kRawText:
      RawJson(v.as_string());
      return;
    case Kind::kArray:
      BeginArray();
      for (const Value& item : v.items()) WriteValue(item);
      EndArray();
      return;
    case Kind::kObject: {
      BeginObject();
      const auto& members = v.members();
      if (v.is_record()) {
        for (const Member& m : members) {
          Key(m.first);
          WriteValue(m.second);
        }
      } else {
        // Sorted by key; of repeated keys the last one wins.
        std::vector<const Member*> order;
        order.reserve(members.size());
        for (const Member& m : members) order.push_back(&m);
        // Stability keeps repeats in insertion order, so the last of a run of equal keys is the
        // latest. Members b:1, a:2, b:3 sort to a:2, b:1, b:3, and skipping b:1 leaves a:2, b:3.
        std::stable_sort(order.begin(), order.end(),
                         [](const Member* a, const Member* b) { return a->first < b->first; });
        for (size_t i = 0; i < order.size(); ++i) {
          if (i + 1 < order.size() && order[i + 1]->first == order[i]->first) continue;
          Key(order[i]->first);
          WriteValue(order[i]->second);
        }
      }
      EndObject();
      return;
    }
  }
}

Result<std::string> Write(const Value& v) {
  Writer w;
  w.WriteValue(v);
  if (!w.ok()) return Fail("json: unsupported value: non-finite number");
  return w.Take();
}

}  // namespace quillfin::json
