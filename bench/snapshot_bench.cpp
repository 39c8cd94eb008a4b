// Micro-benchmark of test_api's snapshots at 1k, 10k and 100k stored
// accounts (each one record with its index entries): taking a snapshot,
// reverting to one after 100 accounts changed (what a test between two
// reverts typically writes), and a reset, which compares every key.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "chain/history_placement.h"
#include "state/snapshots.h"
#include "state/state.h"

namespace quillfin {
namespace {

constexpr int kChangedPerTest = 100;

std::string nameOf(int i) { return "user" + std::to_string(i); }

// `count` accounts written in batches of 1,000 updates.
void fill(state::State& st, int count) {
  for (int from = 0; from < count; from += 1000) {
    Status s = st.Update([&](state::Txn& txn) -> Status {
      for (int i = from; i < count && i < from + 1000; ++i) {
        state::AccountData a = state::FreshAccount(nameOf(i), Amount::Hive(1000), Amount::Hbd(0),
                                                   Amount::Vests(0), "2020-01-01T00:00:00");
        if (Status w = txn.SaveAccount(a); !w) return w;
      }
      return Ok();
    });
    if (!s) std::abort();
  }
}

// One in-memory store per size, filled once and shared by the snapshot
// and revert benchmarks.
state::State& storeOf(int count) {
  static std::map<int, std::unique_ptr<state::State>> stores;
  std::unique_ptr<state::State>& st = stores[count];
  if (!st) {
    Result<std::unique_ptr<state::State>> opened =
        state::State::NewState("", false, chain::PlaceInHistories);
    if (!opened) std::abort();
    st = std::move(*opened);
    fill(*st, count);
  }
  return *st;
}

// A directory store filled and opened again, so that its start (what a
// reset returns to) holds the accounts.
std::unique_ptr<state::State> filledDirectoryStore(const std::string& path, int count) {
  {
    Result<std::unique_ptr<state::State>> opened =
        state::State::NewState(path, true, chain::PlaceInHistories);
    if (!opened) std::abort();
    fill(**opened, count);
    if (!(*opened)->Close()) std::abort();
  }
  Result<std::unique_ptr<state::State>> reopened =
      state::State::NewState(path, false, chain::PlaceInHistories);
  if (!reopened) std::abort();
  return std::move(*reopened);
}

// What one test writes: a new balance for kChangedPerTest accounts.
void changeSome(state::State& st, int round) {
  Status s = st.Update([&](state::Txn& txn) -> Status {
    for (int i = 0; i < kChangedPerTest; ++i) {
      Result<state::AccountData> a = txn.GetAccount(nameOf(i * 7));
      if (!a) return Fail(a.error());
      a->balance = Amount::Hive(round + i);
      if (Status w = txn.SaveAccount(*a); !w) return w;
    }
    return Ok();
  });
  if (!s) std::abort();
}

void BM_Snapshot(benchmark::State& bm) {
  state::State& st = storeOf(static_cast<int>(bm.range(0)));
  for (auto _ : bm) {
    Result<std::string> id = st.snapshots().Take();
    if (!id) std::abort();
    benchmark::DoNotOptimize(*id);
  }
}

void BM_RevertAfterATest(benchmark::State& bm) {
  state::State& st = storeOf(static_cast<int>(bm.range(0)));
  Result<std::string> id = st.snapshots().Take();
  if (!id) std::abort();
  int round = 0;
  for (auto _ : bm) {
    bm.PauseTiming();
    changeSome(st, ++round);
    bm.ResumeTiming();
    Result<state::Snapshots::Outcome> r = st.snapshots().Revert(*id);
    if (!r || *r != state::Snapshots::Outcome::kReverted) std::abort();
  }
}

void BM_ResetAfterATest(benchmark::State& bm) {
  const std::string path = "/tmp/quillfin-reset-bench-" + std::to_string(::getpid());
  std::unique_ptr<state::State> store = filledDirectoryStore(path, static_cast<int>(bm.range(0)));
  state::State& st = *store;
  int round = 0;
  for (auto _ : bm) {
    bm.PauseTiming();
    changeSome(st, ++round);
    bm.ResumeTiming();
    if (!st.snapshots().Reset()) std::abort();
  }
  store.reset();
  std::filesystem::remove_all(path);
}

BENCHMARK(BM_Snapshot)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RevertAfterATest)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResetAfterATest)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillfin
