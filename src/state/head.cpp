#include "state/head.h"

#include <fmt/format.h>

#include "base/timetext.h"

namespace quillfin::state {

int64_t BlockTime(const DynamicProperties& props, uint32_t n) {
  constexpr int64_t step = kBlockInterval.count();
  if (props.time_anchors) {
    const std::vector<TimeAnchor>& anchors = *props.time_anchors;
    for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
      if (it->block <= n) return it->time + step * (int64_t{n} - it->block);
    }
  }
  const int64_t head_time = ParseTimeText(props.time).value_or(NowUnix());
  return head_time - step * (int64_t{props.head_block_number} - n);
}

std::string BlockTimeText(const DynamicProperties& props, uint32_t n) {
  return FormatTimeText(BlockTime(props, n));
}

Result<uint32_t> AdvanceHeadIn(Txn& txn, uint32_t count) {
  Result<DynamicProperties> props = txn.GetDynamicProperties();
  if (!props) return Fail(props.error());
  if (count > kMaxBlockNumber - props->head_block_number) {
    return Fail(fmt::format("block {} would pass the last block number, {}: {} + {} blocks",
                            uint64_t{props->head_block_number} + count, kMaxBlockNumber,
                            props->head_block_number, count));
  }
  const uint32_t head = props->head_block_number + count;
  props->time = BlockTimeText(*props, head);
  props->head_block_number = head;
  if (head > kIrreversibleDepth) props->last_irreversible_block_num = head - kIrreversibleDepth;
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

namespace quillfin::state {

Status ResumeClock(State& state, int64_t now) {
  return state.Update([&](Txn& txn) -> Status {
    Result<DynamicProperties> props = txn.GetDynamicProperties();
    if (!props) return Fail(props.error());
    Result<int64_t> head_time = ParseTimeText(props->time);
    if (head_time && *head_time >= now) return Ok();
    const uint32_t head = props->head_block_number;
    std::vector<TimeAnchor> anchors = props->time_anchors.value_or(std::vector<TimeAnchor>{});
    // The blocks so far keep the times they were read with.
    if (anchors.empty()) anchors.push_back(TimeAnchor{0, BlockTime(*props, 0)});
    // The head block keeps its time (an answer read before the restart reads
    // the same after it), and so does the block being filled, once it holds
    // transactions that were answered with it; the block after them is the
    // first on the wall clock.
    uint32_t first = head;
    if (first < kMaxBlockNumber) {
      Result<std::vector<TransactionData>> filling = txn.BlockTransactions(first + 1, first + 1);
      if (!filling) return Fail(filling.error());
      if (!filling->empty()) ++first;
    }
    if (first == kMaxBlockNumber) return Ok();
    while (!anchors.empty() && anchors.back().block > first) anchors.pop_back();
    anchors.push_back(TimeAnchor{first + 1, now + kBlockInterval.count()});
    props->time_anchors = std::move(anchors);
    return txn.SaveDynamicProperties(*props);
  });
}

std::optional<std::string> NextBlockTimeRefusal(const DynamicProperties& props, int64_t time) {
  const int64_t head_time = BlockTime(props, props.head_block_number);
  if (props.head_block_number == kMaxBlockNumber) {
    return fmt::format("no block follows the last block number, {}", kMaxBlockNumber);
  }
  if (time <= head_time) {
    return fmt::format("the next block's time must be after the head block's, {}: {}",
                       FormatTimeText(head_time), FormatTimeText(time));
  }
  if (time > kMaxBlockTime) {
    return fmt::format("the next block's time must be at most {}: {}",
                       FormatTimeText(kMaxBlockTime), FormatTimeText(time));
  }
  return std::nullopt;
}

Status SetNextBlockTimeIn(Txn& txn, int64_t time) {
  Result<DynamicProperties> props = txn.GetDynamicProperties();
  if (!props) return Fail(props.error());
  if (std::optional<std::string> refused = NextBlockTimeRefusal(*props, time)) {
    return Fail(*refused);
  }
  const uint32_t head = props->head_block_number;
  std::vector<TimeAnchor> anchors = props->time_anchors.value_or(std::vector<TimeAnchor>{});
  // The blocks so far keep their times.
  if (anchors.empty()) anchors.push_back(TimeAnchor{0, BlockTime(*props, 0)});
  while (!anchors.empty() && anchors.back().block > head) anchors.pop_back();
  anchors.push_back(TimeAnchor{head + 1, time});
  props->time_anchors = std::move(anchors);
  return txn.SaveDynamicProperties(*props);
}

}  // namespace quillfin::state
