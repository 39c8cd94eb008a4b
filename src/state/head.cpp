#include "state/head.h"

#include <fmt/format.h>

#include "base/timetext.h"

namespace quillfin::state {

Result<uint32_t> AdvanceHeadIn(Txn& txn, uint32_t count) {
  Result<DynamicProperties> props = txn.GetDynamicProperties();
  if (!props) return Fail(props.error());
  if (count > kMaxBlockNumber - props->head_block_number) {
    return Fail(fmt::format("block {} would pass the last block number, {}: {} + {} blocks",
                            uint64_t{props->head_block_number} + count, kMaxBlockNumber,
                            props->head_block_number, count));
  }
  const uint32_t head = props->head_block_number + count;
  props->head_block_number = head;
  if (head > kIrreversibleDepth) props->last_irreversible_block_num = head - kIrreversibleDepth;
  props->time = NowTimeText();
  props->head_block_id = BlockID(head);
  if (Status s = txn.SaveDynamicProperties(*props); !s) return Fail(s.error());
  return head;
}

Result<uint32_t> AdvanceHead(State& state, uint32_t count) {
  uint32_t head = 0;
  Status saved = state.Update([&](Txn& txn) -> Status {
    Result<uint32_t> moved = AdvanceHeadIn(txn, count);
    if (!moved) return Fail(moved.error());
    head = *moved;
    return Ok();
  });
  if (!saved) return Fail(saved.error());
  return head;
}

}  // namespace quillfin::state
