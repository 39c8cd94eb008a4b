// Helpers of the operation and account-history queries, exposed for tests.
//
// Thread safety: plain reentrant functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/value.h"

namespace quillfin::rpc {

// True when the compact JSON text of `op` holds `account` between two double
// quotes, i.e. some text value or member name equals the name exactly ("ali"
// is not touched by an operation naming only "alice"). An operation that
// cannot be written (a non-finite number) touches nobody.
bool operationTouchesAccount(const json::Value& op, std::string_view account);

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
