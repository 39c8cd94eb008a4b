// Test support for the operations that hold money for later (conversions,
// escrows, recurrent transfers): a seeded store whose head is at
// 2027-01-01T00:00:00, unsigned broadcasts in permissive mode, balances,
// the virtual operations of a block and moves of the head.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks_harness.h"
#include "chain/timed_effects.h"
#include "json/write.h"

namespace quillfin::testing {

class MoneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state::DynamicProperties props = h_.Head();
    props.time = "2027-01-01T00:00:00";
    h_.SetHead(props);
  }

  // A fresh store for the next case of a table.
  void Restart() {
    BlocksHarness fresh;
    std::swap(h_, fresh);
    SetUp();
  }

  // Broadcasts `op` alone in a transaction (permissive: unsigned) and
  // answers the receipt or "<error ...>".
  std::string Broadcast(const std::string& op) {
    const std::string tx =
        R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:)" +
        std::to_string(10 + sent_ / 50 % 50) + ":" + std::to_string(10 + sent_ % 50) +
        R"(","operations":[)" + op + R"(],"extensions":[]}])";
    ++sent_;
    return h_.Call("condenser_api.broadcast_transaction", tx);
  }

  // The same, expecting the operation taken.
  void Take(const std::string& op) {
    const std::string answer = Broadcast(op);
    ASSERT_EQ(answer.find("<error"), std::string::npos) << op << ": " << answer;
  }

  // "<HIVE balance> <HBD balance>".
  std::string Balances(const std::string& name) {
    Result<state::AccountData> a = h_.st().GetAccount(name);
    return a ? a->balance.Text() + " " + a->hbd_balance.Text() : "<none>";
  }

  // The virtual operations of `block` but the producer_reward every block
  // has, each as its JSON text.
  std::vector<std::string> VirtualOps(uint32_t block) {
    std::vector<std::string> out;
    Result<std::vector<state::VirtualOpData>> ops = h_.st().VirtualOps(block, block);
    EXPECT_TRUE(ops.has_value());
    if (ops) {
      for (const state::VirtualOpData& op : *ops) {
        if (op.op.items()[0].as_string() == "producer_reward") continue;
        out.push_back(json::Write(op.op).value_or(""));
      }
    }
    return out;
  }

  void Advance(uint32_t count) { ASSERT_TRUE(chain::AdvanceChain(h_.st(), count).has_value()); }

  BlocksHarness h_;
  int sent_ = 0;
};

}  // namespace quillfin::testing
