// An amount of money as a record holds it: an exact Amount of the member's
// one symbol, read from and written as its legacy text ("500.000 HIVE"), so
// that stores keep the texts they always had.
//
// Reading a stored text:
//   - "" (or no member at all) is an amount never set: its value is zero of
//     the symbol, and it is written back as it was read ("" where the member
//     is always written, nothing where the member is left out when empty).
//   - The strict text of an amount of the symbol (what Amount::String
//     writes; a negative one such as "-5.000 HIVE" included) is that amount.
//   - Any other text (older stores may hold "5 HIVE", "1.0005 HIVE",
//     "-0.000 HIVE", a text of another symbol, or a number beyond 64 bits)
//     still reads: the text is kept and written back exactly as stored, and
//     its value is its leading decimal number (an optional sign, digits, an
//     optional fraction) cut to the symbol's precision, with no rounding and
//     no floating point; zero when the text starts with no such number or
//     the number does not fit. Nothing is lost by opening such a store: the
//     text changes only when an operation sets a new amount.
// Setting an amount (Set, or assigning an Amount) makes it the strict text
// of that amount.
//
// The JSON binding (ReadJson/WriteJson) reads a JSON string as above and
// null as no change; any other JSON kind is refused, as it is for a text
// member.
//
// Thread safety: a plain value.
#pragma once

#include <string>
#include <string_view>

#include "base/amount.h"
#include "base/result.h"
#include "json/value.h"
#include "json/write.h"

namespace quillfin::state {

class StoredAmount {
 public:
  explicit StoredAmount(AssetSymbol symbol) : value_{0, symbol} {}

  AssetSymbol symbol() const { return value_.symbol; }
  // The exact value (zero of the symbol when never set).
  const Amount& value() const { return value_; }
  // True for an amount never set (read from "" or absent).
  bool empty() const { return !set_; }

  // Sets the value; an amount of another symbol is taken in this one's
  // symbol with the same units (callers give amounts of the member's symbol).
  void Set(Amount amount);
  StoredAmount& operator=(Amount amount) {
    Set(amount);
    return *this;
  }
  // Reads a stored text as described above.
  void Read(std::string_view text);
  // Makes it an amount never set again (written as "", or left out).
  void Clear() { Read(""); }

  // The text it is written as: "" when never set, the stored text when it
  // was kept, else the strict text of the value.
  std::string Text() const;

  friend bool operator==(const StoredAmount&, const StoredAmount&) = default;
  friend void WriteJson(json::Writer& w, const StoredAmount& amount);
  friend bool ReadsBackJson(const StoredAmount& amount);

 private:
  Amount value_;
  std::string kept_;  // a stored text that is not the strict text of value_
  bool set_ = false;
};

[[nodiscard]] Status ReadJson(const json::Value& v, StoredAmount& out);
void WriteJson(json::Writer& w, const StoredAmount& amount);
bool IsEmptyJson(const StoredAmount& amount);
bool ReadsBackJson(const StoredAmount& amount);

}  // namespace quillfin::state
