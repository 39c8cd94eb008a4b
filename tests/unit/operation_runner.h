// Test support: one operation given as its [name, body] JSON text, checked
// and applied against a store in one update as a strict broadcast would
// (its state checks, then its effects; the checks left out when `strict` is
// false), without a transaction around it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "chain/operation_effects.h"
#include "json/parse.h"
#include "state/state.h"

namespace quillfin::testing {

// "" when the operation was taken; else the refusal's text.
inline std::string RunOperation(state::State& st, const std::string& op_text, bool strict = true) {
  Result<json::Document> doc = json::Parse(op_text);
  EXPECT_TRUE(doc.has_value()) << op_text;
  if (!doc) return "<unreadable>";
  const std::string name = doc->root().items()[0].as_string();
  const json::Value& body = doc->root().items()[1];
  chain::MutationLog log;
  Status s = st.Update([&](state::Txn& txn) -> Status {
    if (strict) {
      if (Status v = chain::ValidateOperation(txn, name, body); !v) return v;
    }
    return chain::ApplyOperation(txn, name, body, log);
  });
  return s ? "" : s.error().message();
}

// An account's liquid HIVE and HBD, as "<hive> <hbd>".
inline std::string LiquidBalances(const state::State& st, const std::string& name) {
  Result<state::AccountData> a = st.GetAccount(name);
  EXPECT_TRUE(a.has_value()) << name;
  return a ? a->balance.Text() + " " + a->hbd_balance.Text() : "<none>";
}

}  // namespace quillfin::testing
