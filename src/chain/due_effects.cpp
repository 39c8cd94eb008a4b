#include "chain/due_effects.h"

#include "chain/conversion_mutators.h"
#include "chain/escrow_mutators.h"
#include "chain/market.h"
#include "chain/power_down.h"
#include "chain/proposal_mutators.h"
#include "chain/recovery_mutators.h"
#include "chain/recurrent_transfer_mutators.h"
#include "chain/reward_mutators.h"
#include "chain/savings_mutators.h"
#include "chain/vesting_mutators.h"

namespace quillfin::chain {

std::span<const DueSource> DueSources() {
  // A plain array, so that a new row is one line.
  static const DueSource sources[] = {
      {"expired limit orders", false, &OrdersExpiredDue},
      {"delegation returns", true, &DelegationReturnsDue},
      {"HBD conversions", false, &ConversionsDue},
      {"collateralized conversions", false, &CollateralizedConversionsDue},
      {"post payouts", false, &PostPayoutsDue},
      {"power-down installments", false, &PowerDownsDue},
      {"savings withdrawals", false, &SavingsWithdrawsDue},
      {"escrow ratification deadlines", false, &EscrowRatificationsDue},
      {"recurrent transfers", false, &RecurrentTransfersDue},
      {"account recovery requests", false, &RecoveryRequestsDue},
      {"owner histories", false, &OwnerHistoriesDue},
      {"recovery account changes", false, &RecoveryChangesDue},
      {"voting right declines", false, &VotingDeclinesDue},
      {"proposal payments", false, &ProposalPaymentsDue},
  };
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
