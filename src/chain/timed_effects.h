// The chain in time: moving the head forward and doing, in the same atomic
// write, what falls due in the blocks it passes. Every way the head moves
// (the block producer, debug generation, blocks on demand, a broadcast that
// makes its own block) goes through here.
//
// What falls due comes from the sources of chain/due_effects.h (held
// delegation returns, savings withdrawals, ...), each effect done at the
// first block whose time reaches it, in the chain's end-of-block order, with
// the virtual operation a Hive node leaves.
// Effects are processed in time order however many blocks one move passes,
// so a jump of a year costs what falls due in it, not the blocks.
//
// Thread safety: AdvanceChain is one State::Update, as state::AdvanceHead.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "state/state.h"

namespace quillfin::chain {

// Moves the head `count` blocks (state::AdvanceHeadIn, failing as it does)
// and does what falls due up to the new head's time. Returns the new head
// number. A failure to read or write a due record fails the whole move,
// leaving the update to be discarded.
[[nodiscard]] Result<uint32_t> AdvanceChainIn(state::Txn& txn, uint32_t count);

// The same in an update of its own.
[[nodiscard]] Result<uint32_t> AdvanceChain(state::State& st, uint32_t count);

}  // namespace quillfin::chain
