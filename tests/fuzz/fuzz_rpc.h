// The JSON-RPC handler the fuzz targets call, and the root handler in front
// of it as the server runs them: one in-memory store per process, built on
// first use.
#pragma once

#include <cstdlib>
#include <memory>

#include "chain/history_placement.h"
#include "gateway/root_handler.h"
#include "log/log.h"
#include "rpc/endpoint.h"
#include "state/state.h"

namespace quillfin::fuzz {

struct Served {
  std::unique_ptr<state::State> state;
  std::unique_ptr<rpc::RPCHandler> handler;
  std::unique_ptr<gateway::RootHandler> root;
};

inline Served& Serving() {
  static Served* served = [] {
    log::Init();
    // Warn lines for every refused call would drown the fuzzer's output.
    log::SetLevel(log::Level::kFatal);
    auto opened = state::State::NewState("", false, chain::PlaceInHistories);
    if (!opened) std::abort();
    auto* s = new Served;
    s->state = std::move(*opened);
    s->handler = std::make_unique<rpc::RPCHandler>(*s->state, /*strict=*/false);
    s->handler->initRoutes();
    s->root = std::make_unique<gateway::RootHandler>(*s->handler, *s->state,
                                                     gateway::ServerFacts{"", 8090});
    return s;
  }();
  return *served;
}

inline rpc::RPCHandler& Handler() { return *Serving().handler; }
inline const gateway::RootHandler& Root() { return *Serving().root; }

}  // namespace quillfin::fuzz
