#include "rpc/chain_view.h"

#include <string>

#include "base/timetext.h"
#include "chain/rewards.h"
#include "chain/savings_mutators.h"
#include "state/state.h"

namespace quillfin::rpc {
namespace {

using json::Value;

std::string text(const state::StoredAmount& amount, Amount zero) {
  return amount.empty() ? zero.String() : amount.Text();
}

// HIVE plus the HBD supply at the seeded median price (kMedianPriceBase).
std::string virtualSupply(const state::DynamicProperties& props) {
  const int64_t hive = props.current_supply.empty() ? state::kDefaultCurrentSupply.units
                                                    : props.current_supply.value().units;
  const int64_t hbd = props.current_hbd_supply.empty() ? state::kDefaultHbdSupply.units
                                                       : props.current_hbd_supply.value().units;
  return Amount::Hive(hive + chain::RewardPrice{}.ToHive(hbd)).String();
}

// Seconds, because they are added to a Unix time: a head time of 1000 gives 4600 for the next
// maintenance and 87400 for the daily one.
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

}  // namespace

Value HeadView(const state::DynamicProperties& props, ApiForm form) {
  auto asset = [form](std::string_view text) { return AssetMember(text, form); };
  const int64_t head_time = ParseTimeText(props.time).value_or(NowUnix());

  Value head = Value::Record();
  if (form == ApiForm::kAppbase) head.Set("id", Value::Int(0));
  head.Set("head_block_number", Value::Uint(props.head_block_number))
      .Set("head_block_id", Value::String(state::BlockID(props.head_block_number)))
      .Set("time", Value::String(props.time))
      .Set("current_witness", Value::String(kBlockWitness))
      .Set("total_pow", Value::Int(514415))
      .Set("num_pow_witnesses", Value::Int(172))
      .Set("virtual_supply", asset(virtualSupply(props)))
      .Set("current_supply", asset(text(props.current_supply, state::kDefaultCurrentSupply)))
      .Set("init_hbd_supply", asset("0.000 HBD"))
      .Set("current_hbd_supply", asset(text(props.current_hbd_supply, state::kDefaultHbdSupply)))
      .Set("total_vesting_fund_hive", asset(props.total_vesting_fund_hive.Text()))
      .Set("total_vesting_shares", asset(props.total_vesting_shares.Text()))
      .Set("total_reward_fund_hive", asset("0.000 HIVE"))
      .Set("total_reward_shares2", Value::String("0"))
      .Set("pending_rewarded_vesting_shares",
           asset(text(props.pending_rewarded_vesting_shares, Amount::Vests(0))))
      .Set("pending_rewarded_vesting_hive",
           asset(text(props.pending_rewarded_vesting_hive, Amount::Hive(0))))
      .Set("hbd_interest_rate", Value::Int(chain::kHbdInterestRate))
      .Set("hbd_print_rate", Value::Int(10000))
      .Set("maximum_block_size", Value::Int(65536))
      // One slot per block, none missed.
      .Set("current_aslot", Value::Uint(props.head_block_number))
      .Set("recent_slots_filled", Value::String("340282366920938463463374607431768211455"))
      .Set("participation_count", Value::Int(128))
      .Set("last_irreversible_block_num", Value::Uint(props.last_irreversible_block_num))
      .Set("vote_power_reserve_rate", Value::Int(10))
      .Set("delegation_return_period", Value::Int(432000))
      .Set("reverse_auction_seconds", Value::Int(0))
      .Set("available_account_subsidies", Value::Int(24661202))
      .Set("hbd_stop_percent", Value::Int(2000))
      .Set("hbd_start_percent", Value::Int(2000))
      .Set("next_maintenance_time", Value::String(FormatTimeText(head_time + kHour)))
      .Set("last_budget_time", Value::String(props.time))
      .Set("next_daily_maintenance_time", Value::String(FormatTimeText(head_time + kDay)))
      .Set("content_reward_percent", Value::Int(6500))
      .Set("vesting_reward_percent", Value::Int(1500))
      .Set("proposal_fund_percent", Value::Int(1000))
      .Set("dhf_interval_ledger", asset("0.000 HBD"))
      .Set("downvote_pool_percent", Value::Int(2500))
      .Set("current_remove_threshold", Value::Int(200))
      .Set("early_voting_seconds", Value::Int(86400))
      .Set("mid_voting_seconds", Value::Int(172800))
      .Set("max_consecutive_recurrent_transfer_failures", Value::Int(10))
      .Set("max_recurrent_transfer_end_date", Value::Int(730))
      .Set("min_recurrent_transfers_recurrence", Value::Int(24))
      .Set("max_open_recurrent_transfers", Value::Int(255));
  return head;
}

}  // namespace quillfin::rpc
