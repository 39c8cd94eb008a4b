// Micro-benchmark of the chain's time: a block with nothing due, and a jump
// of a year (10,512,000 blocks) with 1,000 savings withdrawals falling due
// along the way, or with 100 daily recurrent transfers (36,600 executions,
// each scheduling the next). A move costs what falls due in it, not the
// blocks it passes, so the jump should cost about its payments and the
// empty block about one head write.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/timetext.h"
#include "chain/history_placement.h"
#include "chain/timed_effects.h"
#include "state/head.h"
#include "state/money_requests.h"
#include "state/state.h"

namespace quillfin {
namespace {

constexpr uint32_t kBlocksInAYear = 365 * 24 * 3600 / 3;
constexpr int kDueInTheYear = 1000;

std::unique_ptr<state::State> seededStore() {
  Result<std::unique_ptr<state::State>> opened =
      state::State::NewState("", false, chain::PlaceInHistories);
  if (!opened) std::abort();
  return std::move(*opened);
}

// kDueInTheYear withdrawals from alice to bob, spread evenly over the year
// after the head.
void scheduleWithdrawals(state::State& st) {
  Status s = st.Update([&](state::Txn& txn) -> Status {
    Result<state::DynamicProperties> head = txn.GetDynamicProperties();
    if (!head) return Fail(head.error());
    const int64_t now = state::BlockTime(*head, head->head_block_number);
    constexpr int64_t step = int64_t{kBlocksInAYear} * 3 / kDueInTheYear;
    for (int i = 0; i < kDueInTheYear; ++i) {
      state::SavingsWithdrawData w;
      w.from = "alice";
      w.to = "bob";
      w.amount = "0.001 HIVE";
      w.request_id = static_cast<uint32_t>(i);
      w.complete = FormatTimeText(now + step * (i + 1) - 1);
      if (Status saved = txn.SaveSavingsWithdraw(w); !saved) return saved;
    }
    return Ok();
  });
  if (!s) std::abort();
}

void BM_BlockWithNothingDue(benchmark::State& state) {
  std::unique_ptr<state::State> st = seededStore();
  for (auto _ : state) {
    if (!chain::AdvanceChain(*st, 1)) std::abort();
  }
}
// The store's writer does the work on a thread of its own: wall time.
BENCHMARK(BM_BlockWithNothingDue)->UseRealTime();

void BM_YearAheadWith1000Due(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<state::State> st = seededStore();
    scheduleWithdrawals(*st);
    Result<state::SavingsWithdrawData> last = st->GetSavingsWithdraw("alice", kDueInTheYear - 1);
    state.ResumeTiming();
    if (!last || !chain::AdvanceChain(*st, kBlocksInAYear)) std::abort();
    state.PauseTiming();
    // Every withdrawal was paid.
    if (st->GetSavingsWithdraw("alice", kDueInTheYear - 1)) std::abort();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_YearAheadWith1000Due)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kRecurrentTransfers = 100;

// kRecurrentTransfers daily transfers of 0.001 HIVE from alice to bob, each
// due first at the head and executing 366 times.
void scheduleRecurrentTransfers(state::State& st) {
  Status s = st.Update([&](state::Txn& txn) -> Status {
    Result<state::DynamicProperties> head = txn.GetDynamicProperties();
    if (!head) return Fail(head.error());
    const std::string now = FormatTimeText(state::BlockTime(*head, head->head_block_number));
    for (int i = 0; i < kRecurrentTransfers; ++i) {
      state::RecurrentTransferData t;
      t.id = static_cast<uint64_t>(i);
      t.trigger_date = now;
      t.from = "alice";
      t.to = "bob";
      t.amount = "0.001 HIVE";
      t.recurrence = 24;
      t.remaining_executions = 366;
      t.pair_id = static_cast<uint8_t>(i);
      if (Status saved = state::SaveRecurrentTransfer(txn, t); !saved) return saved;
    }
    return Ok();
  });
  if (!s) std::abort();
}

void BM_YearAheadWith100RecurrentTransfers(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<state::State> st = seededStore();
    scheduleRecurrentTransfers(*st);
    state.ResumeTiming();
    if (!chain::AdvanceChain(*st, kBlocksInAYear)) std::abort();
    state.PauseTiming();
    // Every transfer made its 366 executions and is gone.
    Result<std::vector<state::RecurrentTransferData>> left =
        state::RecurrentTransfersOf(*st, "alice");
    if (!left || !left->empty()) std::abort();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_YearAheadWith100RecurrentTransfers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillfin
