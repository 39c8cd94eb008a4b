#include "crypto/virtual_operations.h"

#include <algorithm>

#include "crypto/operations.h"

namespace quillfin::crypto {
namespace {

constexpr std::array<VirtualOperationKind, 43> kKinds{{
    {"fill_convert_request", 50, {"owner"}, {"amount_in", "amount_out"}},
    {"author_reward",
     51,
     {"author"},
     {"hbd_payout", "hive_payout", "vesting_payout", "curators_vesting_payout"}},
    {"curation_reward", 52, {"curator", "author"}, {"reward"}},
    {"comment_reward",
     53,
     {"author"},
     {"payout", "total_payout_value", "curator_payout_value", "beneficiary_payout_value"}},
    {"liquidity_reward", 54, {"owner"}, {"payout"}},
    {"interest", 55, {"owner"}, {"interest"}},
    {"fill_vesting_withdraw", 56, {"from_account", "to_account"}, {"withdrawn", "deposited"}},
    {"fill_order", 57, {"current_owner", "open_owner"}, {"current_pays", "open_pays"}},
    {"shutdown_witness", 58, {"owner"}, {}},
    {"fill_transfer_from_savings", 59, {"from", "to"}, {"amount"}},
    {"hardfork", 60, {}, {}},
    {"comment_payout_update", 61, {"author"}, {}},
    {"return_vesting_delegation", 62, {"account"}, {"vesting_shares"}},
    {"comment_benefactor_reward",
     63,
     {"benefactor", "author"},
     {"hbd_payout", "hive_payout", "vesting_payout"}},
    {"producer_reward", 64, {"producer"}, {"vesting_shares"}},
    {"clear_null_account_balance", 65, {}, {"total_cleared"}},
    {"proposal_pay", 66, {"receiver", "payer"}, {"payment"}},
    {"dhf_funding", 67, {"treasury"}, {"additional_funds"}},
    {"hardfork_hive",
     68,
     {"account", "treasury"},
     {"hbd_transferred", "hive_transferred", "vests_converted", "total_hive_from_vests"}},
    {"hardfork_hive_restore", 69, {"account", "treasury"}, {"hbd_transferred", "hive_transferred"}},
    {"delayed_voting", 70, {"voter"}, {}},
    {"consolidate_treasury_balance", 71, {}, {"total_moved"}},
    {"effective_comment_vote", 72, {"voter", "author"}, {"pending_payout"}},
    {"ineffective_delete_comment", 73, {"author"}, {}},
    {"dhf_conversion", 74, {"treasury"}, {"hive_amount_in", "hbd_amount_out"}},
    {"expired_account_notification", 75, {"account"}, {}},
    {"changed_recovery_account",
     76,
     {"account", "old_recovery_account", "new_recovery_account"},
     {}},
    {"transfer_to_vesting_completed",
     77,
     {"from_account", "to_account"},
     {"hive_vested", "vesting_shares_received"}},
    {"pow_reward", 78, {"worker"}, {"reward"}},
    {"vesting_shares_split",
     79,
     {"owner"},
     {"vesting_shares_before_split", "vesting_shares_after_split"}},
    {"account_created",
     80,
     {"new_account_name", "creator"},
     {"initial_vesting_shares", "initial_delegation"}},
    {"fill_collateralized_convert_request",
     81,
     {"owner"},
     {"amount_in", "amount_out", "excess_collateral"}},
    {"system_warning", 82, {}, {}},
    {"fill_recurrent_transfer", 83, {"from", "to"}, {"amount"}},
    {"failed_recurrent_transfer", 84, {"from", "to"}, {"amount"}},
    {"limit_order_cancelled", 85, {"seller"}, {"amount_back"}},
    {"producer_missed", 86, {"producer"}, {}},
    {"proposal_fee", 87, {"creator", "treasury"}, {"fee"}},
    {"collateralized_convert_immediate_conversion", 88, {"owner"}, {"hbd_out"}},
    {"escrow_approved", 89, {"from", "to", "agent"}, {"fee"}},
    {"escrow_rejected", 90, {"from", "to", "agent"}, {"hbd_amount", "hive_amount", "fee"}},
    {"proxy_cleared", 91, {"account", "proxy"}, {}},
    {"declined_voting_rights", 92, {"account"}, {}},
}};

}  // namespace

std::span<const VirtualOperationKind> VirtualOperationKinds() { return kKinds; }

const VirtualOperationKind* FindVirtualOperationKind(std::string_view name) {
  for (const VirtualOperationKind& kind : kKinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

std::optional<uint32_t> OperationTypeID(std::string_view name) {
  if (const OperationKind* kind = FindOperationKind(name)) return kind->id;
  if (const VirtualOperationKind* kind = FindVirtualOperationKind(name)) return kind->id;
  return std::nullopt;
}

json::Value ConvertVirtualBody(const VirtualOperationKind& kind, const json::Value& body,
                               JsonForm form) {
  if (!body.is_object()) return body;
  json::Value out = body;
  for (json::Member& member : out.members()) {
    if (std::find(kind.assets.begin(), kind.assets.end(), member.first) == kind.assets.end()) {
      continue;
    }
    if (member.second.is_array()) {
      for (json::Value& item : member.second.items()) item = wire::convertAsset(item, form);
    } else {
      member.second = wire::convertAsset(member.second, form);
    }
  }
  return out;
}

}  // namespace quillfin::crypto
