// Writing JSON text: the one writer every answer and every stored record goes
// through.
//
// Output is compact (no insignificant white space, no trailing line break).
// Inside strings "<", ">" and "&" are written as \u003c, \u003e and \u0026,
// U+2028 and U+2029 as \u2028 and \u2029, invalid UTF-8 as \ufffd, and
// control characters as \n, \r, \t or \u00XX. Doubles are written in the
// shortest form that reads back as the same value: without fraction when
// whole (10000, 16450459302631), in exponent form below 1e-6 and from 1e21
// up (1e-7, 1e+21). Maps (Value::Object and parsed objects) are written with
// members sorted byte-wise by key, the last of repeated keys winning;
// records in insertion order. A value that keeps its source text
// (Value::KeepText) is written as that text.
//
// Thread safety: a Writer is single-threaded; Write() is reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace quillfin::json {

class Writer {
 public:
  Writer() = default;
  // Writes after `prefix`, which is kept as it is and not read: for an
  // envelope whose text comes before the value.
  explicit Writer(std::string prefix) : out_(std::move(prefix)) {}

  void Null();
  void Bool(bool b);
  void Int(int64_t i);
  void Uint(uint64_t u);
  // A non-finite double cannot be written: the writer is then marked failed.
  void Double(double d);
  void String(std::string_view s);
  void BeginObject();
  void Key(std::string_view key);
  // The same for a key known to need no escaping (see AppendQuoted): it is
  // copied between the quotes as it is.
  void PlainKey(std::string_view key);
  void EndObject();
  void BeginArray();
  void EndArray();
  // Pre-encoded JSON, copied verbatim.
  void RawJson(std::string_view json_text);
  void WriteValue(const Value& v);

  // False once something could not be encoded (a NaN or infinity).
  bool ok() const { return ok_; }
  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  // The comma before a container's next element, if it has one already.
  void separate();
  void beforeValue();

  std::string out_;
  std::vector<bool> first_;  // one entry per open container: no element yet
  bool after_key_ = false;
  bool ok_ = true;
};

// Writes `v` as compact JSON; fails with "json: unsupported value: NaN" (or
// +Inf/-Inf) when a non-finite double is inside.
[[nodiscard]] Result<std::string> Write(const Value& v);

// Appends the shortest round-trip form of a finite double, as described above.
void AppendDouble(std::string& out, double d);

// Appends `s` as a quoted, escaped JSON string.
void AppendQuoted(std::string& out, std::string_view s);

// True when the number written for `d` reads back as the same double: it
// is finite, not -0 (written "-0", which may read as 0) and exactly an
// integer or a fraction below 2^53 in magnitude, where reading it as an
// integer or as a double gives the same value.
bool DoubleReadsBackAsWritten(double d);

}  // namespace quillfin::json
