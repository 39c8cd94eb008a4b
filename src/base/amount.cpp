#include "base/amount.h"

#include <array>
#include <charconv>
#include <limits>

namespace quillfin {
namespace {

struct symbolInfo {
  AssetSymbol symbol;
  std::string_view text;
  std::string_view nai;
  uint8_t precision;
};

constexpr std::array<symbolInfo, 3> kSymbols = {{
    {AssetSymbol::kHbd, "HBD", "@@000000013", 3},
    {AssetSymbol::kHive, "HIVE", "@@000000021", 3},
    {AssetSymbol::kVests, "VESTS", "@@000000037", 6},
}};

const symbolInfo& infoOf(AssetSymbol symbol) {
  for (const symbolInfo& info : kSymbols) {
    if (info.symbol == symbol) return info;
  }
  return kSymbols[1];
}

constexpr std::array<int64_t, 7> kScale = {1, 10, 100, 1000, 10000, 100000, 1000000};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Digits only (at least one), as an unsigned magnitude; false on anything
// else or on overflow.
bool readDigits(std::string_view digits, uint64_t& out) {
  if (digits.empty()) return false;
  for (char c : digits) {
    if (!isDigit(c)) return false;
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

// A signed 64-bit value from a sign and a magnitude; false when it does not fit.
bool signedValue(bool negative, uint64_t magnitude, int64_t& out) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (negative) {
    if (magnitude > kMax + 1) return false;
    out = magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > kMax) return false;
    out = static_cast<int64_t>(magnitude);
  }
  return true;
}

std::unexpected<Error> invalid(std::string_view text, std::string_view reason) {
  std::string message;
  message.reserve(text.size() + reason.size() + 20);
  message.append("invalid asset \"").append(text).append("\": ").append(reason);
  return Fail(std::move(message));
}

}  // namespace

uint8_t AssetPrecision(AssetSymbol symbol) { return infoOf(symbol).precision; }
std::string_view AssetSymbolText(AssetSymbol symbol) { return infoOf(symbol).text; }
std::string_view AssetNai(AssetSymbol symbol) { return infoOf(symbol).nai; }

std::optional<AssetSymbol> AssetSymbolNamed(std::string_view text) {
  if (text == "HIVE" || text == "STEEM" || text == "TESTS") return AssetSymbol::kHive;
  if (text == "HBD" || text == "SBD" || text == "TBD") return AssetSymbol::kHbd;
  if (text == "VESTS") return AssetSymbol::kVests;
  return std::nullopt;
}

Result<Amount> Amount::Parse(std::string_view text) {
  const std::string_view s = trimmed(text);
  const size_t space = s.find(' ');
  if (space == std::string_view::npos) return invalid(text, "Space not found");
  const size_t dot = s.find('.');
  if (dot != std::string_view::npos && dot > space) return invalid(text, "Space is before dot");

  Amount amount;
  std::optional<AssetSymbol> symbol = AssetSymbolNamed(s.substr(space + 1));
  if (!symbol) return invalid(text, "Cannot parse asset symbol");
  amount.symbol = *symbol;
  const uint8_t precision = AssetPrecision(amount.symbol);

  std::string_view number = s.substr(0, space);
  const bool negative = !number.empty() && number.front() == '-';
  if (negative) number.remove_prefix(1);
  const std::string_view whole =
      number.substr(0, dot == std::string_view::npos ? number.size() : dot - negative);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : number.substr(whole.size() + 1);
  if (fraction.size() != precision) {
    std::string reason = "Incorrect decimal places for ";
    reason.append(AssetSymbolText(amount.symbol)).append(" asset");
    return invalid(text, reason);
  }
  uint64_t whole_value = 0, fraction_value = 0;
  if (!readDigits(whole, whole_value) || !readDigits(fraction, fraction_value)) {
    return invalid(text, "Couldn't parse int64_t");
  }
  const uint64_t scale = static_cast<uint64_t>(kScale[precision]);
  if (whole_value > std::numeric_limits<uint64_t>::max() / scale) {
    return invalid(text, "Couldn't parse int64_t");
  }
  const uint64_t magnitude = whole_value * scale + fraction_value;
  if (magnitude < fraction_value || !signedValue(negative, magnitude, amount.units)) {
    return invalid(text, "Couldn't parse int64_t");
  }
  return amount;
}

Result<Amount> Amount::FromNai(std::string_view amount_text, uint64_t precision,
                               std::string_view nai) {
  Amount amount;
  bool known = false;
  for (const symbolInfo& info : kSymbols) {
    if (info.nai == nai) {
      amount.symbol = info.symbol;
      known = true;
    }
  }
  if (!known) return Fail("invalid asset NAI \"" + std::string(nai) + "\"");
  if (precision != AssetPrecision(amount.symbol)) {
    return Fail("Invalid decimal places in " + std::string(AssetSymbolText(amount.symbol)) +
                " asset");
  }
  std::string_view digits = amount_text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  uint64_t magnitude = 0;
  if (!readDigits(digits, magnitude) || !signedValue(negative, magnitude, amount.units)) {
    return Fail("invalid asset amount \"" + std::string(amount_text) +
                "\": Couldn't parse int64_t");
  }
  return amount;
}

void Amount::AppendTo(std::string& out) const {
  const uint8_t precision = AssetPrecision(symbol);
  const uint64_t scale = static_cast<uint64_t>(kScale[precision]);
  // The magnitude as unsigned, so that the lowest int64 is written too.
  const uint64_t magnitude =
      units < 0 ? uint64_t{0} - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  char digits[24];
  if (units < 0) out.push_back('-');
  char* end = std::to_chars(digits, digits + sizeof digits, magnitude / scale).ptr;
  out.append(digits, end);
  out.push_back('.');
  end = std::to_chars(digits, digits + sizeof digits, magnitude % scale).ptr;
  out.append(precision - static_cast<size_t>(end - digits), '0').append(digits, end);
  out.push_back(' ');
  out.append(AssetSymbolText(symbol));
}

std::string Amount::String() const {
  std::string out;
  out.reserve(32);
  AppendTo(out);
  return out;
}

Result<Amount> Add(const Amount& a, const Amount& b) {
  if (a.symbol != b.symbol) {
    return Fail("asset symbols differ: " + std::string(AssetSymbolText(a.symbol)) + " and " +
                std::string(AssetSymbolText(b.symbol)));
  }
  Amount sum{0, a.symbol};
  if (__builtin_add_overflow(a.units, b.units, &sum.units)) {
    return Fail("amount overflow: " + a.String() + " + " + b.String());
  }
  return sum;
}

Result<Amount> Subtract(const Amount& a, const Amount& b) {
  if (a.symbol != b.symbol) {
    return Fail("asset symbols differ: " + std::string(AssetSymbolText(a.symbol)) + " and " +
                std::string(AssetSymbolText(b.symbol)));
  }
  Amount difference{0, a.symbol};
  if (__builtin_sub_overflow(a.units, b.units, &difference.units)) {
    return Fail("amount overflow: " + a.String() + " - " + b.String());
  }
  return difference;
}

Result<int64_t> MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return Fail("division by zero");
  const __int128 result = static_cast<__int128>(a) * b / c;
  if (result > std::numeric_limits<int64_t>::max() ||
      result < std::numeric_limits<int64_t>::min()) {
    return Fail("amount overflow: " + std::to_string(a) + " * " + std::to_string(b) + " / " +
                std::to_string(c));
  }
  return static_cast<int64_t>(result);
}

}  // namespace quillfin
