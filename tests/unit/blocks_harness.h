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
#include "rpc/endpoint.h"
#include "state/state.h"
#include "unit/rpc_harness.h"

namespace quillfin::testing {

class BlocksHarness : public RpcHarness {
 public:
  state::DynamicProperties Head() const {
    Result<state::DynamicProperties> props = st().GetDynamicProperties();
    EXPECT_TRUE(props.has_value()) << (props ? "" : props.error().message());
    return props ? *props : state::DynamicProperties{};
  }

  void SetHead(const state::DynamicProperties& props) {
    Status s = st().SaveDynamicProperties(props);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
  }

  // The stored "props" text, exactly as written.
  std::string RawHead() const {
    Result<std::string> raw = st().GetRaw("props");
    return raw ? *raw : "<" + raw.error().message() + ">";
  }
};

// `text` with every "timestamp" value replaced by "T", so answers taken at
// different moments compare equal.
inline std::string WithoutTimestamps(const std::string& text) {
  static const std::regex kStamp(R"re("timestamp":"[^"]*")re");
  return std::regex_replace(text, kStamp, R"("timestamp":"T")");
}

}  // namespace quillfin::testing
