// Micro-benchmarks of the broadcast pipeline in process: one signed transfer
// through the method table against an in-memory store (signature recovery,
// the atomic state update and the stored record), and the same with many
// threads contending for the store's one update at a time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "json/parse.h"
#include "log/log.h"
#include "rpc/handlers.h"
#include "state/state.h"

namespace quillfin {
namespace {

// A transfer of 0.001 HIVE from alice to bob with an empty memo, signed by dhive; permissive
// mode accepts whoever signed.
constexpr std::string_view kSignedTransfer =
    R"([{"ref_block_num":12345,"ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00",)"
    R"("operations":[["transfer",{"from":"alice","to":"bob","amount":"0.001 HIVE","memo":""}]],)"
    R"("extensions":[],"signatures":["1f627b84dc54d600db71bddfb5903f6c5683b09b270b57d1b2c2c11fc13d)"
    R"(89945f6a73233e0e254849bff58dff527cb3d75a0bd9f848c6082c99e44b75e692f5dc"]}])";

struct Pipeline {
  Pipeline() {
    log::Init();
    log::Logger().set_level(spdlog::level::warn);
    Result<std::unique_ptr<state::State>> st = state::State::NewState("", false);
    if (!st) std::abort();
    state = std::move(*st);
    handler = std::make_unique<rpc::RPCHandler>(*state, false);
    handler->initRoutes();
  }
  std::unique_ptr<state::State> state;
  std::unique_ptr<rpc::RPCHandler> handler;
};

Pipeline& shared() {
  static Pipeline p;
  return p;
}

void BM_BroadcastSignedTransfer(benchmark::State& bm) {
  Pipeline& p = shared();
  Result<json::Document> params = json::Parse(kSignedTransfer);
  if (!params) std::abort();
  for (auto _ : bm) {
    rpc::RpcResult r = p.handler->route("condenser_api.broadcast_transaction", params->root());
    if (!r) std::abort();
    benchmark::DoNotOptimize(r);
  }
  bm.SetItemsProcessed(bm.iterations());
}
BENCHMARK(BM_BroadcastSignedTransfer)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
}  // namespace quillfin
