#include "chain/asset_units.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>

#include "crypto/asset.h"

namespace quillfin::chain {
namespace {

std::string_view naiOf(std::string_view symbol) {
  if (symbol == "HBD") return "@@000000013";
  if (symbol == "HIVE") return "@@000000021";
  if (symbol == kVests) return "@@000000037";
  return "";
}

}  // namespace

std::optional<int64_t> assetUnits(std::string_view text, std::string_view symbol) {
  if (text.empty()) return 0;
  Result<json::Value> object = crypto::AssetObject(text);
  if (!object) return std::nullopt;
  const json::Value* amount = object->Find("amount");
  const json::Value* nai = object->Find("nai");
  if (!amount || !nai || !amount->is_string() || !nai->is_string() ||
      nai->as_string() != naiOf(symbol)) {
    return std::nullopt;
  }
  const std::string digits(amount->as_string());
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(digits.c_str(), &end, 10);
  if (errno != 0 || end == digits.c_str() || *end != '\0') return std::nullopt;
  return static_cast<int64_t>(v);
}

std::string formatUnits(int64_t units, std::string_view symbol) {
  const int precision = symbol == kVests ? 6 : 3;
  const uint64_t scale = precision == 6 ? 1000000 : 1000;
  const bool negative = units < 0;
  const uint64_t magnitude =
      negative ? uint64_t{0} - static_cast<uint64_t>(units) : static_cast<uint64_t>(units);
  return fmt::format("{}{}.{:0{}} {}", negative ? "-" : "", magnitude / scale, magnitude % scale,
                     precision, symbol);
}

int64_t hiveToVests(int64_t hive, int64_t fund_hive, int64_t total_vests) {
  if (fund_hive <= 0 || total_vests <= 0) {
    // 1 HIVE (1000 units) for 2000 VESTS (2,000,000,000 units).
    return static_cast<int64_t>(static_cast<__int128>(hive) * 2000000);
  }
  return static_cast<int64_t>(static_cast<__int128>(hive) * total_vests / fund_hive);
}

}  // namespace quillfin::chain
