// The JSON-RPC handler the fuzz targets call: one in-memory store and one
// handler per process, built on first use.
#pragma once

#include <cstdlib>
#include <memory>

#include "log/log.h"
#include "rpc/handlers.h"
#include "state/state.h"

namespace quillfin::fuzz {

inline rpc::RPCHandler& Handler() {
  static rpc::RPCHandler* handler = [] {
    log::Init();
    // Warn lines for every refused call would drown the fuzzer's output.
    log::SetLevel(log::Level::kFatal);
    auto opened = state::State::NewState("", false);
    if (!opened) std::abort();
    auto* h = new rpc::RPCHandler(*opened->release(), /*strict=*/false);
    h->initRoutes();
    return h;
  }();
  return *handler;
}

}  // namespace quillfin::fuzz
