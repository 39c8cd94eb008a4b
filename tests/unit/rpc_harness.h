// Test support for handler tests: a fresh seeded in-memory store, a
// permissive and a strict handler over it with their method tables, and a
// short way to call a method with params given as JSON text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "chain/history_placement.h"
#include "json/parse.h"
#include "json/write.h"
#include "rpc/endpoint.h"
#include "state/state.h"

namespace quillfin::testing {

class RpcHarness {
 public:
  // `strict` picks the handler that Call() uses by default.
  explicit RpcHarness(bool strict = false) : default_strict_(strict) {
    Result<std::unique_ptr<state::State>> st =
        state::State::NewState("", false, chain::PlaceInHistories);
    EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message());
    st_ = std::move(*st);
    permissive_ = std::make_unique<rpc::RPCHandler>(*st_, false);
    permissive_->initRoutes();
    strict_ = std::make_unique<rpc::RPCHandler>(*st_, true);
    strict_->initRoutes();
  }

  state::State& st() const { return *st_; }
  const rpc::RPCHandler& handler(bool strict) const { return strict ? *strict_ : *permissive_; }

  // The result's compact JSON text, "<error CODE MSG>" or "<no result>".
  // Params "" means a request without params.
  std::string Call(const std::string& method, std::string_view params) const {
    return CallIn(default_strict_, method, params);
  }
  std::string Call(const std::string& method, std::string_view params, bool strict) const {
    return CallIn(strict, method, params);
  }

 private:
  std::string CallIn(bool strict, const std::string& method, std::string_view params) const {
    json::Value absent;
    Result<json::Document> doc;
    if (!params.empty()) {
      doc = json::Parse(params);
      EXPECT_TRUE(doc.has_value()) << params;
      if (!doc) return "<bad test params>";
    }
    rpc::RpcResult r = handler(strict).route(method, params.empty() ? absent : doc->root());
    if (!r) return "<error " + std::to_string(r.error().code) + " " + r.error().message + ">";
    if (r->is_absent()) return "<no result>";
    Result<std::string> text = json::Write(*r);
    EXPECT_TRUE(text.has_value());
    return text ? *text : "<unwritable>";
  }

  bool default_strict_;
  std::unique_ptr<state::State> st_;
  std::unique_ptr<rpc::RPCHandler> permissive_;
  std::unique_ptr<rpc::RPCHandler> strict_;
};

}  // namespace quillfin::testing
