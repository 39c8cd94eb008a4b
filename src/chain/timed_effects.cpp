#include "chain/timed_effects.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "chain/due_effects.h"
#include "chain/reward_mutators.h"
#include "state/head.h"

namespace quillfin::chain {
namespace {

// How many records of one kind are read at a time; the loop reads again
// until none is left.
constexpr size_t kBatch = 1000;

// The span of blocks a move makes: after `first - 1` (the old head, at
// `start` seconds) up to `last`, 3 s apart.
struct Span {
  uint32_t old_head = 0;
  uint32_t last = 0;
  int64_t start = 0;

  // The first block of the span whose time is at or after `due` (strictly
  // after when `strict`); the first block for anything overdue.
  uint32_t BlockFor(int64_t due, bool strict) const {
    constexpr int64_t step = state::kBlockInterval.count();
    const int64_t d = due - start;
    int64_t k = 1;
    if (d >= 0) k = strict ? d / step + 1 : (d + step - 1) / step;
    k = std::clamp<int64_t>(k, 1, int64_t{last} - old_head);
    return old_head + static_cast<uint32_t>(k);
  }
};

// One effect due in the span, with the block it is done in.
struct Scheduled {
  uint32_t block = 0;
  size_t source = 0;  // the chain's end-of-block order within one block
  DueEffect effect;
};

// Does one batch of what falls due by the new head, in time order; false
// when nothing did. A source that filled its batch may hold more beyond the
// last effect it gave, and an effect may schedule another: nothing due later
// than either is done in this batch, so that the next one reads it in order.
Result<bool> processBatch(state::Txn& txn, const state::DynamicProperties& head, const Span& span) {
  const int64_t now = state::BlockTime(head, head.head_block_number);
  const std::span<const DueSource> sources = DueSources();
  std::vector<Scheduled> due;
  int64_t horizon = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < sources.size(); ++i) {
    const DueSource& source = sources[i];
    Result<std::vector<DueEffect>> read =
        source.read(txn, source.strictly_after ? now - 1 : now, kBatch);
    if (!read) {
      return Fail(read.error().Wrap(fmt::format("failed to read the {} due", source.what)));
    }
    if (read->size() >= kBatch) horizon = std::min(horizon, read->back().due);
    for (DueEffect& effect : *read) {
      const uint32_t block = span.BlockFor(effect.due, source.strictly_after);
      due.push_back(Scheduled{block, i, std::move(effect)});
    }
  }
  if (due.empty()) return false;
  std::stable_sort(due.begin(), due.end(), [](const Scheduled& a, const Scheduled& b) {
    if (a.block != b.block) return a.block < b.block;
    if (a.source != b.source) return a.source < b.source;
    return a.effect.due < b.effect.due;
  });
  for (const Scheduled& d : due) {
    if (d.effect.due > horizon) break;
    const DueBlock at{d.block, state::BlockTime(head, d.block),
                      state::BlockTimeText(head, d.block)};
    Result<std::optional<int64_t>> done = d.effect.apply(txn, at);
    if (!done) return Fail(done.error());
    if (*done) horizon = std::min(horizon, **done);
  }
  return true;
}

}  // namespace

Result<uint32_t> AdvanceChainIn(state::Txn& txn, uint32_t count) {
  Result<state::DynamicProperties> before = txn.GetDynamicProperties();
  if (!before) return Fail(before.error());
  if (count > 0) {
    if (Status s = KeepRewardFund(txn); !s) return Fail(s.error());
  }
  Result<uint32_t> moved = state::AdvanceHeadIn(txn, count);
  if (!moved || count == 0) return moved;
  Result<state::DynamicProperties> head = txn.GetDynamicProperties();
  if (!head) return Fail(head.error());
  const Span span{before->head_block_number, *moved,
                  state::BlockTime(*head, before->head_block_number)};
  while (true) {
    Result<bool> did = processBatch(txn, *head, span);
    if (!did) return Fail(did.error());
    if (!*did) break;
  }
  if (Status s = ApplyInflation(txn, *before, *moved); !s) {
    return Fail(s.error().Wrap("failed to apply the inflation"));
  }
  return moved;
}

Result<uint32_t> AdvanceChain(state::State& st, uint32_t count) {
  uint32_t head = 0;
  Status saved = st.Update([&](state::Txn& txn) -> Status {
    Result<uint32_t> moved = AdvanceChainIn(txn, count);
    if (!moved) return Fail(moved.error());
    head = *moved;
    return Ok();
  });
  if (!saved) return Fail(saved.error());
  return head;
}

}  // namespace quillfin::chain
