// Helpers of the operation and account-history queries, exposed for tests.
//
// Thread safety: plain reentrant functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace quillfin::rpc {

struct HistoryQuery {
  std::string account;          // empty when params name none
  uint64_t start = UINT64_MAX;  // newest entry to consider; -1 (or none) is the newest
  int64_t limit = 20;           // 1 or more: the method refuses more than 1000
  uint64_t filter_low = 0;      // operation ids 0-63, bit n = id n; 0 and 0 = no filter
  uint64_t filter_high = 0;     // operation ids 64-127
};

// The account-history params: [account, start, limit, filter_low,
// filter_high] (with two elements the second is the limit), or {"account",
// "start", "limit", "operation_filter_low", "operation_filter_high"}. The
// account and limit are read as parseAccountLimit reads them. A negative or
// non-number start means the newest; a filter is a number or a decimal text
// (dhive sends texts), anything else (null among them) is no filter.
HistoryQuery parseHistoryQuery(const json::Value& params);

// The wire id of an operation kind ("vote" 0, "comment" 1, "transfer" 2,
// ..., from the operation table), the bit that the history filters use;
// nullopt for a kind outside the table.
std::optional<uint32_t> OperationWireID(std::string_view name);

struct BlockNumAndVirtual {
  uint32_t block_num = 0;  // 0 when params name no block
  bool only_virtual = false;
};

// The block number and only-virtual flag of params: [number, flag, ...] (the
// number's fraction dropped and taken modulo 2^32, so -1 is 4294967295; a
// non-number gives 0, a non-boolean flag false), or {"block_num",
// "only_virtual"} read cleanly. Anything else gives block 0.
BlockNumAndVirtual parseBlockNumAndVirtual(const json::Value& params);

}  // namespace quillfin::rpc
