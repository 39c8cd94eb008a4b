// What falls due as the chain's time passes, as a table of sources. Each
// kind of record that waits for a time (a savings withdrawal, a held
// delegation return, ...) is one DueSource: it reads what is due by a time
// and hands back, for each, its due time and the effect that does it. The
// chain's timed processing (chain/timed_effects.h) merges every source in
// time order and does each effect in the block whose time reaches it.
//
// Adding a kind: write its reader and effect beside its operations and add
// one row to DueSources() (due_effects.cpp), in the chain's end-of-block
// order.
//
// Thread safety: plain functions over the update handed in.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "base/timetext.h"
#include "json/value.h"
#include "state/state.h"

namespace quillfin::chain {

// The block an effect is done in.
struct DueBlock {
  uint32_t number = 0;
  int64_t time = 0;       // seconds since the epoch
  std::string timestamp;  // the same as a time text
};

// One thing that falls due.
struct DueEffect {
  int64_t due = 0;  // seconds since the epoch
  // Does the effect in block `at`. An effect that schedules another one
  // (a power-down's next installment) answers the earliest time it
  // scheduled, so that nothing due later is done before it; otherwise
  // nullopt. A failure fails the whole head move.
  std::function<Result<std::optional<int64_t>>(state::Txn&, const DueBlock& at)> apply;
};

// A kind of record that falls due.
struct DueSource {
  // What the records are, plural, for error texts ("savings withdrawals").
  std::string_view what;
  // Due in the first block whose time is strictly after the due time
  // (otherwise at or after it).
  bool strictly_after = false;
  // Up to `limit` effects due at or before `by`, by due time ascending.
  Result<std::vector<DueEffect>> (*read)(state::Txn& txn, int64_t by, size_t limit) = nullptr;
};

// Every source, in the chain's end-of-block order.
std::span<const DueSource> DueSources();

// One effect per record read by a source: due at the record's time text
// `record.*due` (at `by` when it does not read), done by `apply(txn, at,
// record)`, which answers a Status (it schedules nothing) or what an
// effect answers.
template <class Record, class Apply>
std::vector<DueEffect> DueEffectsOf(std::vector<Record> records, int64_t by,
                                    std::string Record::*due, Apply apply) {
  std::vector<DueEffect> effects;
  effects.reserve(records.size());
  for (Record& r : records) {
    const int64_t when = ParseTimeText(r.*due).value_or(by);
    effects.push_back(DueEffect{when,
                                [r = std::move(r), apply](state::Txn& t, const DueBlock& at)
                                    -> Result<std::optional<int64_t>> {
                                  if constexpr (std::is_same_v<decltype(apply(t, at, r)), Status>) {
                                    if (Status s = apply(t, at, r); !s) return Fail(s.error());
                                    return std::optional<int64_t>{};
                                  } else {
                                    return apply(t, at, r);
                                  }
                                }});
  }
  return effects;
}

// Stores `name` {body} as a virtual operation of block `at`.
[[nodiscard]] Status RecordVirtualOp(state::Txn& txn, const DueBlock& at, std::string name,
                                     json::Value body);

}  // namespace quillfin::chain
