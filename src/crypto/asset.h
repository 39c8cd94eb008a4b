// Asset amounts: the legacy text form ("1.000 HIVE"), its JSON shapes and
// its binary forms inside transaction bytes.
//
// An Asset holds its legacy text: a number, one blank and a symbol. It is
// decoded from any of three JSON shapes, tried in order:
//   1. a string, taken exactly as it stands without any check (null gives the
//      empty text);
//   2. an object {"amount": "<integer in the smallest unit>", "precision": n,
//      "nai": "@@000000021"} whose amount is not empty (other members are
//      ignored);
//   3. an array ["<amount>", precision, "<nai>"] of exactly three elements.
// Shapes 2 and 3 are turned into the legacy text by formatAppbaseAsset.
//
// Thread safety: pure functions; the asset tables are constant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "crypto/hex.h"
#include "json/value.h"
#include "json/write.h"

namespace quillfin::crypto {

// How assets are written inside transaction bytes.
enum class AssetForm {
  // 16 bytes: amount (signed 64-bit), precision (1 byte), legacy wire symbol
  // ("STEEM" for HIVE, "SBD" for HBD) padded with zeros to 7 bytes. What
  // dhive and hive-tx sign.
  kLegacy,
  // 12 bytes: amount (signed 64-bit), then the 32-bit symbol number
  // ((99999999 + n) << 5) | precision with n = 1 for HBD, 2 for HIVE, 3 for
  // VESTS. What wax signs by default.
  kHf26,
};

struct Asset {
  std::string text;

  // The legacy text, unchanged.
  const std::string& String() const { return text; }
};

// Decodes one of the three shapes above into `asset`. Fails with exactly:
//   none of the shapes fits (also an object whose amount is empty or whose
//     members have the wrong kinds)       "invalid asset: <the value's JSON text>"
//   array element 0 not a string          "invalid appbase asset amount: <cause>"
//   array element 1 not a number 0..255   "invalid appbase asset precision: <cause>"
//   array element 2 not a string          "invalid appbase asset NAI: <cause>"
// or with formatAppbaseAsset's error.
[[nodiscard]] Status ReadJson(const json::Value& v, Asset& asset);

// Writes the legacy text as a JSON string.
void WriteJson(json::Writer& w, const Asset& asset);

// The legacy text of an amount in the smallest unit, a precision and a
// numeric asset identifier: "@@000000013" is HBD, "@@000000021" HIVE,
// "@@000000037" VESTS. The precision is used as given (amount 1000 with
// precision 6 and HIVE's NAI gives "0.001000 HIVE"); precision 0 gives no
// point. Fails with "unsupported asset NAI: %s" (checked first) or
// "invalid appbase asset amount %q: <cause>" when the amount is not a signed
// 64-bit decimal integer (optional "+" or "-", then digits).
[[nodiscard]] Result<std::string> formatAppbaseAsset(std::string_view amount, uint8_t precision,
                                                     std::string_view nai);

// The object form {"amount", "precision", "nai"} (a record, in that order) of
// a legacy asset text "<decimal> <HIVE|HBD|VESTS>": the amount is the number
// in the smallest unit as a decimal text, scaled exactly (no floating point),
// precision 3 for HIVE and HBD and 6 for VESTS; decimals beyond the precision
// are cut off. "5000000.000000 VESTS" gives {"amount":"5000000000000",
// "precision":6,"nai":"@@000000037"}. Fails with "invalid asset format: <text>"
// when the text is not a plain decimal number and one of the three symbols.
[[nodiscard]] Result<json::Value> AssetObject(std::string_view legacy_text);

// Appends the binary form of a legacy asset text to `out` (16 bytes, or 12
// in the hf26 form). The text must be a number and a symbol separated by
// white space; the precision is 6 for "VESTS" and 3 for every other symbol,
// whatever the number of decimals written, and the scaled amount is rounded
// half away from zero. Fails, appending nothing, with exactly:
//   not two fields                        "invalid asset format: <text>"
//   first field not a decimal number      "invalid asset value: <cause>"
//   (also an amount beyond signed 64 bits once scaled)
//   wire symbol longer than 7 bytes       "asset symbol exceeds 7 characters: <symbol>"
//   hf26 form, symbol not HBD/HIVE/VESTS  "asset symbol has no numeric identifier: <symbol>"
[[nodiscard]] Status serializeAsset(Bytes& out, std::string_view text,
                                    AssetForm form = AssetForm::kLegacy);

}  // namespace quillfin::crypto
