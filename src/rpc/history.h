// The operation and account-history queries' parts: their params, the
// place of each operation in its block, and the entries they answer
// (account_history_api, condenser_api and the REST paths alike).
//
// Thread safety: plain reentrant functions; the readers read the store
// given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "rpc/api_form.h"
#include "state/state.h"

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

// The id of an operation kind ("vote" 0, "comment" 1, "transfer" 2, ...,
// the virtual kinds from "fill_convert_request" 50 on), the bit that the
// history filters use; nullopt for a kind in neither table.
std::optional<uint32_t> OperationWireID(std::string_view name);

// Whether a history filter of the masks `low` (ids 0-63) and `high` (ids
// 64-127) keeps operations of kind `name`; both 0 keep every kind.
bool HistoryFilterKeeps(uint64_t low, uint64_t high, std::string_view name);

// One operation as the history and block answers list it.
struct ListedOperation {
  uint32_t block = 0;
  std::string trx_id;         // 40 zeros for a virtual operation
  uint32_t trx_in_block = 0;  // 4294967295 for a virtual operation
  // Its position in its transaction, from 0; a virtual operation's place
  // among its block's virtual operations, from 1, as a Hive node counts.
  uint32_t op_in_trx = 0;
  // Its place among every operation of its block: the transactions' by
  // position, then the virtual ones.
  uint32_t op_pos = 0;
  bool virtual_op = false;
  json::Value op;  // as stored

  // A history node's operation id: the block in the high 32 bits, op_pos in
  // the low ones.
  uint64_t OperationID() const { return (uint64_t{block} << 32) | op_pos; }
};

// The operations of blocks first..last in the chain's order (each block's
// transactions' operations, then its virtual operations); only the virtual
// ones when `only_virtual`, at most `limit` of them.
Result<std::vector<ListedOperation>> BlockOperations(const state::Reader& st, uint32_t first,
                                                     uint32_t last, bool only_virtual,
                                                     size_t limit = state::kNoLimit);

// The same operations given to `visit` in order, read a window of blocks
// at a time (so that a wide range costs what its blocks hold, and stopping
// early what was read so far), until `visit` answers false.
Status VisitBlockOperations(const state::Reader& st, uint32_t first, uint32_t last,
                            bool only_virtual,
                            const std::function<bool(const ListedOperation&)>& visit);

// The operations of history `entries`, in their order, each with its place
// in its block (BlockOperations' numbering; a virtual operation's from its
// stored number, reading only its block's transactions).
Result<std::vector<ListedOperation>> ListedHistory(const state::Reader& st,
                                                   const std::vector<state::HistoryEntry>& entries);

// One listed operation as an answer's entry: {block, op (in `form`),
// op_in_trx, operation_id (the appbase form only: a text, as a Hive history
// node writes the 64-bit id), timestamp (the block's), trx_id, trx_in_block,
// virtual_op}.
json::Value OperationEntry(const state::DynamicProperties& head, const ListedOperation& op,
                           ApiForm form);

// account_history_api.enum_virtual_ops' params, {"block_range_begin",
// "block_range_end" (exclusive), "operation_begin" (an operation id, a
// number or its text; 0), "limit" (150000), "filter" (bit n: virtual kind
// 50 + n; none: all), "include_reversible" (false), "group_by_block"
// (false)}.
struct VirtualOpsQuery {
  uint32_t block_range_begin = 0;
  uint32_t block_range_end = 0;
  uint64_t operation_begin = 0;
  int64_t limit = 150000;
  std::optional<uint64_t> filter;
  bool include_reversible = false;
  bool group_by_block = false;
};
// nullopt when the params are no object or lack either end of the range.
std::optional<VirtualOpsQuery> parseVirtualOpsQuery(const json::Value& params);
// Whether enum_virtual_ops' `filter` keeps virtual operations of kind `name`.
bool VirtualOpsFilterKeeps(std::optional<uint64_t> filter, std::string_view name);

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
