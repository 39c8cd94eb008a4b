// Test support for the content and history handlers: a fresh in-memory
// store, a handler with its method table, and short ways to store posts and
// transactions and to call a method with params given as JSON text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "json/parse.h"
#include "json/write.h"
#include "rpc/endpoint.h"
#include "state/state.h"
#include "unit/rpc_harness.h"

namespace quillfin::testing {

class ContentHarness : public RpcHarness {
 public:
  explicit ContentHarness(bool strict = false) : RpcHarness(strict) {}

  // Stores a post; the body defaults to a text naming the post.
  state::PostData Post(std::string author, std::string permlink, std::string created,
                       std::string parent_author = "", std::string parent_permlink = "",
                       std::string category = "blog") {
    state::PostData p;
    p.author = std::move(author);
    p.permlink = std::move(permlink);
    p.parent_author = std::move(parent_author);
    p.parent_permlink = std::move(parent_permlink);
    p.category = std::move(category);
    p.title = "Title of " + p.permlink;
    p.body = "Body of " + p.permlink;
    p.json_metadata = "{}";
    p.created = std::move(created);
    p.active_votes.emplace();
    Save(p);
    return p;
  }

  void Save(const state::PostData& p) {
    Status s = st().SaveContent(p);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
  }

  // Stores a transaction whose operations are given as a JSON array text.
  void Tx(const std::string& id, uint32_t block, uint32_t num, std::string_view operations) {
    state::TransactionData tx;
    tx.transaction_id = id;
    tx.block_num = block;
    tx.transaction_num = num;
    tx.ref_block_num = 1;
    tx.ref_block_prefix = 2;
    tx.expiration = "2024-01-02T03:04:05";
    Result<json::Value> ops = json::ParseValue(operations);
    EXPECT_TRUE(ops.has_value() && ops->is_array()) << operations;
    if (ops) tx.operations = ops->items();
    Status s = st().SaveTransaction(tx);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
  }
};

}  // namespace quillfin::testing
