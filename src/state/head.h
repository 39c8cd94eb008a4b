// Moving the chain head: the one place that advances the stored head record,
// for the block producer's timer and for debug block generation alike.
//
// Thread safety: AdvanceHead is one State::Update, so any number of threads
// may call it at once; every advance counts, none undoes another.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "state/state.h"

namespace quillfin::state {

// The chain's block interval: one block every 3 seconds.
inline constexpr std::chrono::seconds kBlockInterval{3};

// How many blocks the last irreversible block trails the head.
inline constexpr uint32_t kIrreversibleDepth = 10;

// The highest block number a chain reaches: block numbers are 32-bit.
inline constexpr uint32_t kMaxBlockNumber = 4294967295;

// The time of block `n` (Unix seconds) on the chain `props` describes: from
// the last time anchor at or below n, 3 s per block; without one, 3 s per
// block back from the head's time (a head time that does not read counts as
// the wall clock's now). The same for a block at every read while the head
// moves on, and for blocks past the head as they will be made.
int64_t BlockTime(const DynamicProperties& props, uint32_t n);

// BlockTime as a time text.
std::string BlockTimeText(const DynamicProperties& props, uint32_t n);

// Moves the stored head forward by `count` blocks in one atomic update:
// head_block_number grows by `count`, head_block_id
// becomes BlockID(new head), time becomes BlockTime of the new head (3 s per
// block after the old head's), and last_irreversible_block_num becomes new head - 10;
// while the new head is 10 or less it keeps its stored value. The vesting
// totals are kept (empty ones are stored as their read defaults). A count of
// 0 rewrites the id and the time only.
// Returns the new head number. Fails, writing nothing, when the new head
// would pass kMaxBlockNumber ("block <n> would pass the last block number,
// 4294967295: <head> + <count> blocks"), and with the store's error when the
// head record cannot be read or the write fails.
[[nodiscard]] Result<uint32_t> AdvanceHead(State& state, uint32_t count);

// The same move inside an update already running (a broadcast that makes
// its own block): the head as `txn` sees it moves, failing as AdvanceHead
// does and leaving the update to be discarded.
[[nodiscard]] Result<uint32_t> AdvanceHeadIn(Txn& txn, uint32_t count);

// The latest time a block may have: the chain keeps times as 32-bit
// seconds (2106-02-07T06:28:15).
inline constexpr int64_t kMaxBlockTime = 4294967295;

// Why the block after the head of `props` cannot have `time` (Unix
// seconds), or nullopt when it can: "the next block's time must be after
// the head block's, <head time>: <time>", "the next block's time must be at
// most 2106-02-07T06:28:15: <time>", "no block follows the last block
// number, 4294967295".
std::optional<std::string> NextBlockTimeRefusal(const DynamicProperties& props, int64_t time);

// Sets the time of the block after the head to `time`, the blocks after it
// following 3 s apart, as a chain that missed the slots in between: the
// head and every block before it keep their times, and a time already set
// for a block past the head is replaced. Fails, writing nothing, with the
// NextBlockTimeRefusal text, or with the store's error.
[[nodiscard]] Status SetNextBlockTimeIn(Txn& txn, int64_t time);

// At the start of a node on a store made earlier: when `now` (Unix seconds)
// is past the stored head time, the chain goes on from the wall clock: the
// next block is 3 s after `now` (set by a time anchor), while the head and
// every block before it keep their times, as does the block after the head
// when it already holds transactions (the one after that is then the first
// on the wall clock). A head time at or after `now` is kept, and so is a
// chain with no block left to place. A head time at or after `now`
// is kept. Fails with the store's error when the head cannot be read or the write fails.
[[nodiscard]] Status ResumeClock(State& state, int64_t now);

}  // namespace quillfin::state
