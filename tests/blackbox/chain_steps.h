// Black-box test steps on the chain: broadcast one unsigned operation (the
// server in permissive mode), read one text member of an account, and move
// the head many blocks at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "server_fixture.h"

namespace quillfin::testing {

// Broadcasts `op` in a transaction of its own: `n` (0 to 59) sets the
// expiration's seconds, so that equal operations are distinct transactions.
inline void BroadcastOne(const Server& s, const std::string& op, int n) {
  const std::string tx =
      R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:00:)" +
      std::string(n < 10 ? "0" : "") + std::to_string(n) + R"(","operations":[)" + op +
      R"(],"extensions":[]}])";
  const std::string receipt = s.Result("condenser_api.broadcast_transaction", tx);
  ASSERT_EQ(receipt.find("<error"), std::string::npos) << op << ": " << receipt;
}

// The account's member `member`, a text ("<none>" / "<absent>" otherwise).
inline std::string AccountMember(const Server& s, const std::string& account, const char* member) {
  json::Value answer = s.Call("condenser_api.get_accounts", R"([[")" + account + R"("]])");
  const json::Value* result = answer.Find("result");
  if (result == nullptr || !result->is_array() || result->items().empty()) return "<none>";
  const json::Value* value = result->items()[0].Find(member);
  return value == nullptr ? "<absent>" : value->as_string();
}

// Moves the head `count` blocks in one debug generation call.
inline void GenerateBlocks(const Server& s, uint32_t count) {
  const std::string head =
      s.Result("debug_node_api.debug_generate_blocks", "[" + std::to_string(count) + "]");
  ASSERT_EQ(head.find("<error"), std::string::npos) << head;
}

}  // namespace quillfin::testing
