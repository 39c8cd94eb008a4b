// Micro-benchmark of broadcasting a stored transaction again (permissive mode
// accepts it and moves it to the next block) with 1k and 10k transfers
// stored before it, all naming the same accounts. The replays walk the
// stored transfers oldest first, so each one moves a transaction that many
// history entries were stored after; replays/s should not depend on how
// many there are.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chain/history_placement.h"
#include "json/parse.h"
#include "log/log.h"
#include "rpc/endpoint.h"
#include "state/state.h"

namespace quillfin {
namespace {

// An unsigned transfer alice -> bob whose memo makes it unique.
std::string unsignedTransfer(int i) {
  return R"([{"ref_block_num":0,"ref_block_prefix":0,"expiration":"2024-01-01T00:00:00",)"
         R"("operations":[["transfer",{"from":"alice","to":"bob","amount":"0.001 HIVE",)"
         R"("memo":"replay )" +
         std::to_string(i) + R"("}]],"extensions":[],"signatures":[]}])";
}

// Moves the head one block on, so that the next replays land in a new block.
void advanceHead(state::State& st) {
  Status s = st.Update([](state::Txn& txn) -> Status {
    Result<state::DynamicProperties> props = txn.GetDynamicProperties();
    if (!props) return Fail(props.error());
    ++props->head_block_number;
    return txn.SaveDynamicProperties(*props);
  });
  if (!s) std::abort();
}

void BM_ReplayStoredTransfer(benchmark::State& bm) {
  log::Init();
  log::Logger().set_level(spdlog::level::err);
  Result<std::unique_ptr<state::State>> opened =
      state::State::NewState("", false, chain::PlaceInHistories);
  if (!opened) std::abort();
  state::State& st = **opened;
  rpc::RPCHandler handler(st, false);
  handler.initRoutes();

  const int stored = static_cast<int>(bm.range(0));
  std::vector<json::Document> txs;
  txs.reserve(stored);
  for (int i = 0; i < stored; ++i) {
    Result<json::Document> params = json::Parse(unsignedTransfer(i));
    if (!params) std::abort();
    txs.push_back(std::move(*params));
    if (!handler.route("condenser_api.broadcast_transaction", txs.back().root())) std::abort();
  }
  advanceHead(st);

  int next = 0;
  for (auto _ : bm) {
    if (!handler.route("condenser_api.broadcast_transaction", txs[next].root())) std::abort();
    if (++next == stored) {
      next = 0;
      advanceHead(st);  // a replay into the block it is already in changes nothing
    }
  }
  bm.SetItemsProcessed(bm.iterations());
  bm.SetLabel("replays/s with " + std::to_string(stored) + " transfers stored");
}
BENCHMARK(BM_ReplayStoredTransfer)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace quillfin
