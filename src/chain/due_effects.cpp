#include "chain/due_effects.h"

#include <array>

#include "chain/savings_mutators.h"
#include "chain/vesting_mutators.h"

namespace quillfin::chain {

std::span<const DueSource> DueSources() {
  static const std::array<DueSource, 2> sources{{
      {"delegation returns", true, &DelegationReturnsDue},
      {"savings withdrawals", false, &SavingsWithdrawsDue},
  }};
  return sources;
}

Status RecordVirtualOp(state::Txn& txn, const DueBlock& at, std::string name, json::Value body) {
  state::VirtualOpData op;
  op.block = at.number;
  op.timestamp = at.timestamp;
  op.op = json::Value::Array({json::Value::String(std::move(name)), std::move(body)});
  return txn.AppendVirtualOp(op);
}

}  // namespace quillfin::chain
