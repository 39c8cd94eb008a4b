// Test support for the chain-head, block and debug-generation handlers: a
// fresh seeded in-memory store, a handler with its method table, and short
// ways to call a method with params given as JSON text and to read or set
// the chain head.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <string_view>

#include "json/bind.h"
#include "json/parse.h"
#include "json/write.h"
#include "rpc/handlers.h"
#include "state/state.h"

namespace quillfin::testing {

class BlocksHarness {
 public:
  BlocksHarness() {
    Result<std::unique_ptr<state::State>> st = state::State::NewState("", false);
    EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message());
    st_ = std::move(*st);
    handler_ = std::make_unique<rpc::RPCHandler>(*st_, false, false);
    handler_->initRoutes();
  }

  state::State& st() { return *st_; }

  // The result's compact JSON text or "<error CODE MSG>". Params "" means a
  // request without params.
  std::string Call(const std::string& method, std::string_view params) const {
    json::Value absent;
    Result<json::Document> doc;
    if (!params.empty()) {
      doc = json::Parse(params);
      EXPECT_TRUE(doc.has_value()) << params;
      if (!doc) return "<bad test params>";
    }
    rpc::RpcResult r = handler_->route(method, params.empty() ? absent : doc->root());
    if (!r) return "<error " + std::to_string(r.error().code) + " " + r.error().message + ">";
    if (r->is_absent()) return "<no result>";
    Result<std::string> text = json::Write(*r);
    EXPECT_TRUE(text.has_value());
    return text ? *text : "<unwritable>";
  }

  state::DynamicProperties Head() const {
    Result<state::DynamicProperties> props = st_->GetDynamicProperties();
    EXPECT_TRUE(props.has_value()) << (props ? "" : props.error().message());
    return props ? *props : state::DynamicProperties{};
  }

  void SetHead(const state::DynamicProperties& props) {
    Status s = st_->SaveDynamicProperties(props);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
  }

  // The stored "props" text, exactly as written.
  std::string RawHead() const {
    Result<std::string> raw = st_->GetRaw("props");
    return raw ? *raw : "<" + raw.error().message() + ">";
  }

 private:
  std::unique_ptr<state::State> st_;
  std::unique_ptr<rpc::RPCHandler> handler_;
};

// `text` with every "timestamp" value replaced by "T", so answers taken at
// different moments compare equal.
inline std::string WithoutTimestamps(const std::string& text) {
  static const std::regex kStamp(R"re("timestamp":"[^"]*")re");
  return std::regex_replace(text, kStamp, R"("timestamp":"T")");
}

}  // namespace quillfin::testing
