// Money as the chain keeps it: a whole number of a symbol's smallest unit
// (thousandths of HIVE and HBD, millionths of VESTS), never a floating-point
// value.
//
// Amount::Parse reads the legacy text form as the chain reads an asset: the
// number must have exactly the symbol's precision in decimals, digits only
// (an optional leading '-', no '+', no exponent), one blank, then a known
// symbol (HIVE, HBD, VESTS; the chain's old names STEEM and SBD are read as
// HIVE and HBD). FromNai reads the object form's parts. String() writes the
// one legacy text ("1.000 HIVE", "-0.500 HBD", "2.000000 VESTS").
//
// Arithmetic is checked: Add and Subtract refuse mixed symbols and results
// beyond signed 64 bits, MulDiv computes a × b / c in 128 bits truncated
// toward zero (the chain's price arithmetic) and refuses a result beyond
// signed 64 bits or a zero divisor.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillfin {

// The three assets of the chain; the value is the asset's NAI number.
enum class AssetSymbol : uint8_t { kHbd = 1, kHive = 2, kVests = 3 };

// Decimal places: 3 for HIVE and HBD, 6 for VESTS.
uint8_t AssetPrecision(AssetSymbol symbol);
// "HIVE", "HBD" or "VESTS".
std::string_view AssetSymbolText(AssetSymbol symbol);
// "@@000000021" (HIVE), "@@000000013" (HBD) or "@@000000037" (VESTS).
std::string_view AssetNai(AssetSymbol symbol);
// The symbol a legacy text's symbol part names: "HIVE", "HBD", "VESTS", the
// chain's old names "STEEM" and "SBD", and a testnet's names "TESTS" and
// "TBD" (which test helpers of client libraries write, dhive's account
// helper among them), all exact and upper-case; nullopt for any other text.
std::optional<AssetSymbol> AssetSymbolNamed(std::string_view text);

struct Amount {
  int64_t units = 0;
  AssetSymbol symbol = AssetSymbol::kHive;

  static constexpr Amount Hive(int64_t units) { return {units, AssetSymbol::kHive}; }
  static constexpr Amount Hbd(int64_t units) { return {units, AssetSymbol::kHbd}; }
  static constexpr Amount Vests(int64_t units) { return {units, AssetSymbol::kVests}; }

  // The legacy text form, read as the chain reads it (see above). Fails with
  // `invalid asset "<text>": <reason>`, the reason one of the chain's:
  //   "Space not found", "Space is before dot",
  //   "Incorrect decimal places for <SYMBOL> asset", "Cannot parse asset symbol",
  //   "Couldn't parse int64_t" (digits missing, other characters, overflow).
  [[nodiscard]] static Result<Amount> Parse(std::string_view text);

  // The object form's parts: the amount in the smallest unit as a decimal
  // integer text, the precision and the NAI. Fails with
  //   `invalid asset NAI "<nai>"`, "Invalid decimal places in <SYMBOL> asset"
  //   (a precision other than the symbol's) or
  //   `invalid asset amount "<amount>": Couldn't parse int64_t`.
  [[nodiscard]] static Result<Amount> FromNai(std::string_view amount, uint64_t precision,
                                              std::string_view nai);

  // "<integer>.<exactly precision digits> <SYMBOL>".
  std::string String() const;
  void AppendTo(std::string& out) const;

  bool IsZero() const { return units == 0; }
  bool IsNegative() const { return units < 0; }

  friend bool operator==(const Amount&, const Amount&) = default;
};

// a + b and a - b of one symbol. Fail with
//   "asset symbols differ: <A> and <B>" or "amount overflow: <a> + <b>" / "<a> - <b>".
[[nodiscard]] Result<Amount> Add(const Amount& a, const Amount& b);
[[nodiscard]] Result<Amount> Subtract(const Amount& a, const Amount& b);

// a × b / c in 128 bits, truncated toward zero. Fails with "division by zero"
// or "amount overflow: <a> * <b> / <c>" when the result passes signed 64 bits.
[[nodiscard]] Result<int64_t> MulDiv(int64_t a, int64_t b, int64_t c);

}  // namespace quillfin
