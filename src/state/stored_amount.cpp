#include "state/stored_amount.h"

#include <algorithm>

#include "json/bind.h"
#include "json/parse.h"

namespace quillfin::state {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a stored text that is not a strict amount: its leading
// decimal number cut to the symbol's precision, rewritten as the strict text
// and read by Amount::Parse, the one reading of money.
Amount keptTextValue(std::string_view text, AssetSymbol symbol) {
  size_t i = 0;
  std::string strict;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-') strict.push_back('-');
    ++i;
  }
  const size_t whole_start = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  std::string_view whole = text.substr(whole_start, i - whole_start);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    const size_t fraction_start = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    fraction = text.substr(fraction_start, i - fraction_start);
  }
  if (whole.empty() && fraction.empty()) return Amount{0, symbol};
  const size_t precision = AssetPrecision(symbol);
  strict.append(whole.empty() ? std::string_view("0") : whole).push_back('.');
  strict.append(fraction.substr(0, std::min(fraction.size(), precision)));
  if (fraction.size() < precision) strict.append(precision - fraction.size(), '0');
  strict.append(" ").append(AssetSymbolText(symbol));
  Result<Amount> value = Amount::Parse(strict);
  return value ? *value : Amount{0, symbol};
}

// The strict text of `amount`, in a buffer of this thread's that the next
// call overwrites (records are read and written often: no allocation each).
std::string_view strictText(const Amount& amount) {
  thread_local std::string buffer;
  buffer.clear();
  amount.AppendTo(buffer);
  return buffer;
}

}  // namespace

void StoredAmount::Set(Amount amount) {
  value_ = Amount{amount.units, value_.symbol};
  kept_.clear();
  set_ = true;
}

void StoredAmount::Read(std::string_view text) {
  kept_.clear();
  if (text.empty()) {
    value_.units = 0;
    set_ = false;
    return;
  }
  set_ = true;
  Result<Amount> strict = Amount::Parse(text);
  if (strict && strict->symbol == value_.symbol) {
    value_.units = strict->units;
    // A text the value writes differently (blanks around it, "-0.000", an
    // old symbol name) is kept as it was stored.
    if (strictText(value_) != text) kept_ = std::string(text);
    return;
  }
  value_ = keptTextValue(text, value_.symbol);
  kept_ = std::string(text);
}

std::string StoredAmount::Text() const {
  if (!set_) return "";
  if (!kept_.empty()) return kept_;
  return value_.String();
}

Status ReadJson(const json::Value& v, StoredAmount& out) {
  if (v.is_null()) return Ok();
  if (!v.is_string()) return Fail(json::detail::typeError(v, "string"));
  out.Read(v.as_string());
  return Ok();
}

void WriteJson(json::Writer& w, const StoredAmount& amount) {
  if (amount.set_ && amount.kept_.empty()) {
    w.String(strictText(amount.value_));
  } else {
    w.String(amount.kept_);
  }
}

bool IsEmptyJson(const StoredAmount& amount) { return amount.empty(); }

bool ReadsBackJson(const StoredAmount& amount) {
  // A strict text is plain ASCII; only a kept one needs looking at.
  return amount.kept_.empty() || json::IsValidUtf8(amount.kept_);
}

}  // namespace quillfin::state
