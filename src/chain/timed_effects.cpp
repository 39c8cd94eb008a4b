#include "chain/timed_effects.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/timetext.h"
#include "chain/balances.h"
#include "chain/mutators.h"
#include "json/value.h"
#include "state/head.h"

namespace quillfin::chain {
namespace {

using json::Value;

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

// One effect due in the span.
struct Due {
  uint32_t block = 0;
  int order = 0;  // the chain's end-of-block order within one block
  size_t index = 0;
};

Status record(state::Txn& txn, const state::DynamicProperties& head, uint32_t block,
              std::string name, Value body) {
  state::VirtualOpData op;
  op.block = block;
  op.timestamp = state::BlockTimeText(head, block);
  op.op = Value::Array({Value::String(std::move(name)), std::move(body)});
  return txn.AppendVirtualOp(op);
}

Status payDelegationReturn(state::Txn& txn, const state::DynamicProperties& head, uint32_t block,
                           const state::DelegationReturnData& owed) {
  Result<std::optional<state::AccountData>> delegator = findAccount(txn, owed.delegator);
  if (!delegator) return Fail(delegator.error());
  if (*delegator) {
    const Amount shares = owed.vesting_shares.value();
    if (Status s = AddTo((*delegator)->delegated_vesting_shares, Amount::Vests(-shares.units));
        !s) {
      return s;
    }
    if (Status s = txn.SaveAccount(**delegator); !s) return s;
  }
  if (Status s = txn.DeleteDelegationReturn(owed.due, owed.delegator); !s) return s;
  return record(txn, head, block, "return_vesting_delegation",
                Value::Record()
                    .Set("account", Value::String(owed.delegator))
                    .Set("vesting_shares", Value::String(owed.vesting_shares.Text())));
}

Status paySavingsWithdraw(state::Txn& txn, const state::DynamicProperties& head, uint32_t block,
                          const state::SavingsWithdrawData& w) {
  Result<std::optional<state::AccountData>> to = findAccount(txn, w.to);
  if (!to) return Fail(to.error());
  Result<Amount> amount = Amount::Parse(w.amount);
  if (!amount) return Fail(amount.error().Wrap("savings withdrawal of " + w.from));
  if (*to) {
    state::StoredAmount* liquid = LiquidBalance(**to, amount->symbol);
    if (liquid != nullptr) {
      if (Status s = AddTo(*liquid, *amount); !s) return s;
      if (Status s = txn.SaveAccount(**to); !s) return s;
    }
  }
  if (Status s = txn.DeleteSavingsWithdraw(w.from, w.request_id); !s) return s;
  return record(txn, head, block, "fill_transfer_from_savings",
                Value::Record()
                    .Set("from", Value::String(w.from))
                    .Set("to", Value::String(w.to))
                    .Set("amount", Value::String(w.amount))
                    .Set("request_id", Value::Uint(w.request_id))
                    .Set("memo", Value::String(w.memo)));
}

// Does one batch of what falls due by the new head; false when nothing did.
Result<bool> processBatch(state::Txn& txn, const state::DynamicProperties& head, const Span& span) {
  const int64_t now = state::BlockTime(head, head.head_block_number);
  Result<std::vector<state::DelegationReturnData>> returns =
      txn.DelegationReturnsDueBy(FormatTimeText(now - 1), kBatch);
  if (!returns) return Fail(returns.error().Wrap("failed to read the delegation returns due"));
  Result<std::vector<state::SavingsWithdrawData>> savings =
      txn.SavingsWithdrawsDueBy(FormatTimeText(now), kBatch);
  if (!savings) return Fail(savings.error().Wrap("failed to read the savings withdrawals due"));
  if (returns->empty() && savings->empty()) return false;

  std::vector<Due> due;
  for (size_t i = 0; i < returns->size(); ++i) {
    Result<int64_t> t = ParseTimeText((*returns)[i].due);
    due.push_back(Due{span.BlockFor(t.value_or(now - 1), true), 0, i});
  }
  for (size_t i = 0; i < savings->size(); ++i) {
    Result<int64_t> t = ParseTimeText((*savings)[i].complete);
    due.push_back(Due{span.BlockFor(t.value_or(now), false), 1, i});
  }
  std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    return a.block != b.block ? a.block < b.block : a.order < b.order;
  });
  for (const Due& d : due) {
    Status s = d.order == 0 ? payDelegationReturn(txn, head, d.block, (*returns)[d.index])
                            : paySavingsWithdraw(txn, head, d.block, (*savings)[d.index]);
    if (!s) return Fail(s.error());
  }
  return true;
}

}  // namespace

Result<uint32_t> AdvanceChainIn(state::Txn& txn, uint32_t count) {
  Result<state::DynamicProperties> before = txn.GetDynamicProperties();
  if (!before) return Fail(before.error());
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
