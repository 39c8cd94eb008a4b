// Amounts of HIVE, HBD and VESTS as whole numbers of their smallest unit
// (thousandths for HIVE and HBD, millionths for VESTS), so that vesting
// arithmetic on totals of hundreds of billions of shares stays exact.
//
// Thread safety: plain functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillfin::chain {

inline constexpr std::string_view kVests = "VESTS";

// The amount of a legacy asset text ("12.500 HIVE", "3.000000 VESTS") in the
// smallest unit of `symbol`. An empty text is zero (a balance never set).
// nullopt for a text that is not a plain decimal and that symbol; decimals
// beyond the symbol's precision are cut off.
std::optional<int64_t> assetUnits(std::string_view text, std::string_view symbol);

// `units` of `symbol` as a legacy asset text: 2000000 of VESTS gives
// "2.000000 VESTS", -1500 of HIVE "-1.500 HIVE".
std::string formatUnits(int64_t units, std::string_view symbol);

// HIVE (thousandths) turned into VESTS (millionths) at the price of
// `fund_hive` HIVE for `total_vests` VESTS, rounded down; when either total
// is not above zero, at the seeded price of 1 HIVE for 2000 VESTS.
int64_t hiveToVests(int64_t hive, int64_t fund_hive, int64_t total_vests);

}  // namespace quillfin::chain
