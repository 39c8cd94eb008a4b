// Micro-benchmarks of the broadcast pipeline in process: one signed transfer
// through the method table against an in-memory store (signature recovery,
// the atomic state update and the stored record), the same with many
// threads contending for the store's one update at a time, strict mode's
// signer check of it, and a stream of distinct transfers queued without
// waiting, which the store's runner thread applies as fast as it can (its
// CPU time per transfer is reported).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "chain/history_placement.h"
#include "chain/signers.h"
#include "crypto/hash.h"
#include "crypto/signature.h"
#include "json/bind.h"
#include "json/parse.h"
#include "log/log.h"
#include "rpc/endpoint.h"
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
    Result<std::unique_ptr<state::State>> st =
        state::State::NewState("", false, chain::PlaceInHistories);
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

// The strict signer check of the same transfer against an in-memory store:
// the authorities read from the accounts and weighed against the recovered
// key (chain::CoverAuthorities), for alice's active authority as her one key
// (0) and as 2-of-3 reached by her key and bob's approval through his own
// active key (1). Signature recovery is not timed.
state::Authority authority(uint32_t threshold, std::vector<state::AuthorityEntry> keys,
                           std::vector<state::AuthorityEntry> accounts = {}) {
  state::Authority a;
  a.weight_threshold = threshold;
  a.key_auths = std::move(keys);
  a.account_auths = std::move(accounts);
  return a;
}

void BM_StrictSignerCoverage(benchmark::State& bm) {
  Result<std::unique_ptr<state::State>> st = state::State::NewState("", false, {});
  Result<json::Document> doc = json::Parse(kSignedTransfer);
  if (!st || !doc) std::abort();
  crypto::Transaction tx;
  if (!json::ReadInto(doc->root().items()[0], tx)) std::abort();
  Result<std::vector<std::string>> signers = crypto::VerifySignatures(tx, crypto::kChainID);
  if (!signers || signers->size() != 1) std::abort();
  const std::string& key = signers->front();

  state::AccountData alice = *(*st)->GetAccount("alice");
  state::AccountData bob = *(*st)->GetAccount("bob");
  if (bm.range(0) == 0) {
    state::SetRoleAuthority(alice, state::AuthorityRole::kActive, authority(1, {{key, 1}}));
  } else {
    const std::string other = "STM5eoM68qNM6mGxMCZQMaya1cBnxr2iVkmvd9fV34uKkCTPfeh8H";
    state::SetRoleAuthority(alice, state::AuthorityRole::kActive,
                            authority(2, {{key, 1}, {other, 1}}, {{"bob", 1}}));
    state::SetRoleAuthority(bob, state::AuthorityRole::kActive, authority(1, {{key, 1}}));
  }
  if (!(*st)->SaveAccount(alice) || !(*st)->SaveAccount(bob)) std::abort();

  const std::vector<crypto::RequiredAuthority> required = chain::RequiredAuthoritiesOf(tx);
  for (auto _ : bm) {
    chain::SignatureCoverage coverage = chain::CoverAuthorities(**st, tx, required, *signers);
    if (coverage.missing || coverage.duplicate) std::abort();
    benchmark::DoNotOptimize(coverage);
  }
  bm.SetItemsProcessed(bm.iterations());
}
BENCHMARK(BM_StrictSignerCoverage)->Arg(0)->Arg(1);

// CPU seconds each thread of this process has used, by thread id, with the
// name it goes by.
struct ThreadTime {
  std::string name;
  double seconds = 0;
};
std::map<std::string, ThreadTime> threadTimes() {
  std::map<std::string, ThreadTime> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::ifstream sched(task.path() / "schedstat");
    ThreadTime t;
    double nanos = 0;
    if (!std::getline(comm, t.name) || !(sched >> nanos)) continue;
    t.seconds = nanos / 1e9;
    out[task.path().filename().string()] = t;
  }
  return out;
}

// The CPU seconds the thread named `name` used between two readings.
double usedBy(const std::map<std::string, ThreadTime>& before,
              const std::map<std::string, ThreadTime>& after, std::string_view name) {
  double used = 0;
  for (const auto& [tid, t] : after) {
    if (t.name != name) continue;
    auto found = before.find(tid);
    used += t.seconds - (found == before.end() ? 0 : found->second.seconds);
  }
  return used;
}

// Unsigned transfers (permissive mode takes them), each a new transaction,
// queued kBatch at a time without waiting for their answers: the store's
// runner thread is the limit. With Arg 1 each carries a memo of its own, as
// real transfers do; with 0 the memo is empty and the reference block prefix
// tells them apart.
void BM_QueuedTransfers(benchmark::State& bm) {
  constexpr int kBatch = 2000;
  Pipeline& p = shared();
  log::Logger().set_level(spdlog::level::err);
  const bool with_memo = bm.range(0) != 0;
  static uint64_t serial = 0;
  std::mutex mu;
  std::condition_variable cv;
  int answered = 0;
  auto answerLater = [&]() -> rpc::RPCHandler::AnswerLater {
    return [&](std::function<std::string()> finish) {
      std::string answer = finish();
      if (answer.find("\"block_num\"") == std::string::npos) std::abort();
      std::lock_guard<std::mutex> lock(mu);
      ++answered;
      cv.notify_one();
    };
  };
  const std::function<rpc::RPCHandler::AnswerLater()> later = answerLater;
  double runner_seconds = 0;
  double writer_seconds = 0;
  std::vector<std::string> bodies(kBatch);
  for (auto _ : bm) {
    bm.PauseTiming();
    for (std::string& body : bodies) {
      ++serial;
      const std::string memo = with_memo ? "bench " + std::to_string(serial) : "";
      const uint64_t prefix = with_memo ? 16909060 : serial;
      body = R"({"jsonrpc":"2.0","id":1,"method":"condenser_api.broadcast_transaction",)"
             R"("params":[{"ref_block_num":12345,"ref_block_prefix":)" +
             std::to_string(prefix) +
             R"(,"expiration":"2024-01-01T00:00:00",)"
             R"("operations":[["transfer",{"from":"alice","to":"bob","amount":"0.001 HIVE",)"
             R"("memo":")" +
             memo + R"("}]],"extensions":[],"signatures":[]}]})";
    }
    answered = 0;
    const std::map<std::string, ThreadTime> before = threadTimes();
    bm.ResumeTiming();
    for (const std::string& body : bodies) {
      if (p.handler->ServeJSONRPC(body, later)) std::abort();
    }
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return answered == kBatch; });
    }
    bm.PauseTiming();
    const std::map<std::string, ThreadTime> after = threadTimes();
    runner_seconds += usedBy(before, after, "store-runner");
    writer_seconds += usedBy(before, after, "store-writer");
    bm.ResumeTiming();
  }
  const double transfers = static_cast<double>(bm.iterations()) * kBatch;
  bm.SetItemsProcessed(static_cast<int64_t>(transfers));
  bm.counters["runner_us"] = runner_seconds * 1e6 / transfers;
  bm.counters["writer_us"] = writer_seconds * 1e6 / transfers;
  log::Logger().set_level(spdlog::level::warn);
}
BENCHMARK(BM_QueuedTransfers)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillfin
