#include "json/write.h"

#include "json/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quillfin::json {

void AppendDouble(std::string& out, double d) {
  char buf[64];
  double abs = std::fabs(d);
  bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  auto res = exponent ? std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific)
                      : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  size_t n = static_cast<size_t>(res.ptr - buf);
  // Exponents are written without a leading zero: 1e-07 becomes 1e-7.
  if (exponent && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    buf[n - 2] = buf[n - 1];
    --n;
  }
  out.append(buf, n);
}

void AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size();
  size_t i = 0;
  while (i < n) {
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
        case '<':
        case '>':
        case '&':
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
          break;
        default:
          if (c < 0x20) {
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // Multi-byte sequence: copy when valid, else write U+FFFD for one byte.
    uint32_t cp = 0;
    size_t len = detail::Utf8SequenceAt(p, n, i, cp);
    if (len == 0) {
      out.append("\\ufffd");
      ++i;
      continue;
    }
    if (cp == 0x2028 || cp == 0x2029) {
      out.append(cp == 0x2028 ? "\\u2028" : "\\u2029");
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
}

void Writer::beforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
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
  first_.push_back(true);
}

void Writer::Key(std::string_view key) {
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
  AppendQuoted(out_, key);
  out_.push_back(':');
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
          Uint(*v.as_uint64());
        }
      } else {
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
