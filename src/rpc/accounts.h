// The public account view: what every account query answers for a stored
// account, built from AccountData with fixed figures for what the mock chain
// does not keep. Private keys of the stored record never reach the view.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/bind.h"
#include "json/value.h"
#include "json/write.h"
#include "rpc/api_form.h"
#include "state/records.h"

namespace quillfin::rpc {

// The fixed key shown for an empty owner, active or memo key.
inline constexpr char kDefaultAccountKey[] =
    "STM5kQ1uy2CGNSwibSeYyLELWFng3HTyYVSsQd4Bjd4sWfqgKgtgJ";
// The fixed key shown for an empty posting key.
inline constexpr char kDefaultPostingKey[] =
    "STM8Ep2rQp1wPzBPE2tS7tfcvU2JpbnkeyhfsYB1Jcnz7S2w8H9Q3";

// The account view: the members of a real node's condenser account object,
// in its order. Figures the record holds are copied from it; the others are
// the neutral values of an account that has done nothing yet (no rewards,
// delegations, withdrawals, proxy, witness votes or history).
struct EnrichedAccountData {
  int64_t id = 0;
  std::string name;
  state::Authority owner;
  state::Authority active;
  state::Authority posting;
  std::string memo_key;
  std::string json_metadata = "{}";
  std::string posting_json_metadata = "{}";
  std::string proxy;
  std::string previous_owner_update = "1970-01-01T00:00:00";
  std::string last_owner_update = "1970-01-01T00:00:00";
  std::string last_account_update;  // the creation time
  std::string created;
  bool mined = false;
  std::string recovery_account;
  std::string last_account_recovery = "1970-01-01T00:00:00";
  std::string reset_account = "null";
  uint32_t comment_count = 0;
  uint32_t lifetime_vote_count = 0;
  uint32_t post_count = 0;
  bool can_vote = true;
  state::Manabar voting_manabar;  // in mana units: effective VESTS x 10^6 when full
  state::Manabar downvote_manabar;
  int64_t voting_power = 0;  // the voting bar's share of full, 10000 full
  std::string balance;
  std::string savings_balance;
  std::string hbd_balance;
  std::string hbd_seconds = "0";
  std::string hbd_seconds_last_update = "1970-01-01T00:00:00";
  std::string hbd_last_interest_payment = "1970-01-01T00:00:00";
  std::string savings_hbd_balance;
  std::string savings_hbd_seconds = "0";
  std::string savings_hbd_seconds_last_update = "1970-01-01T00:00:00";
  std::string savings_hbd_last_interest_payment = "1970-01-01T00:00:00";
  uint32_t savings_withdraw_requests = 0;
  std::string reward_hbd_balance = "0.000 HBD";
  std::string reward_hive_balance = "0.000 HIVE";
  std::string reward_vesting_balance = "0.000000 VESTS";
  std::string reward_vesting_hive = "0.000 HIVE";
  std::string vesting_shares;
  std::string delegated_vesting_shares = "0.000000 VESTS";
  std::string received_vesting_shares = "0.000000 VESTS";
  std::string vesting_withdraw_rate = "0.000000 VESTS";
  std::string post_voting_power;  // own vests, no delegation either way
  // A real node's "none running" (its largest time, written so).
  std::string next_vesting_withdrawal = "1969-12-31T23:59:59";
  // Both written as decimal texts above 32 bits, as a Hive node writes them.
  int64_t withdrawn = 0;
  int64_t to_withdraw = 0;
  uint32_t withdraw_routes = 0;
  uint32_t pending_transfers = 0;
  int64_t curation_rewards = 0;
  int64_t posting_rewards = 0;
  std::vector<int64_t> proxied_vsf_votes = {0, 0, 0, 0};
  uint32_t witnesses_voted_for = 0;
  std::string last_post = "1970-01-01T00:00:00";
  std::string last_root_post = "1970-01-01T00:00:00";
  std::string last_vote_time;
  uint32_t post_bandwidth = 0;
  uint32_t pending_claimed_accounts = 0;
  std::string governance_vote_expiration_ts = "1969-12-31T23:59:59";
  std::vector<std::string> delayed_votes;
  uint32_t open_recurrent_transfers = 0;
  // Members of the condenser form only (from vesting_balance on), apart from
  // reputation, which both forms carry.
  std::string vesting_balance = "0.000 HIVE";
  int64_t reputation = 0;  // raw; written as text beyond 32 bits
  std::vector<std::string> transfer_history;
  std::vector<std::string> market_history;
  std::vector<std::string> post_history;
  std::vector<std::string> vote_history;
  std::vector<std::string> other_history;
  std::vector<std::string> witness_votes;
  std::vector<std::string> tags_usage;
  std::vector<std::string> guest_bloggers;

  static constexpr auto JsonFields() {
    using E = EnrichedAccountData;
    return json::Fields(
        json::F("id", &E::id), json::F("name", &E::name), json::F("owner", &E::owner),
        json::F("active", &E::active), json::F("posting", &E::posting),
        json::F("memo_key", &E::memo_key), json::F("json_metadata", &E::json_metadata),
        json::F("posting_json_metadata", &E::posting_json_metadata), json::F("proxy", &E::proxy),
        json::F("previous_owner_update", &E::previous_owner_update),
        json::F("last_owner_update", &E::last_owner_update),
        json::F("last_account_update", &E::last_account_update), json::F("created", &E::created),
        json::F("mined", &E::mined), json::F("recovery_account", &E::recovery_account),
        json::F("last_account_recovery", &E::last_account_recovery),
        json::F("reset_account", &E::reset_account), json::F("comment_count", &E::comment_count),
        json::F("lifetime_vote_count", &E::lifetime_vote_count),
        json::F("post_count", &E::post_count), json::F("can_vote", &E::can_vote),
        json::F("voting_manabar", &E::voting_manabar),
        json::F("downvote_manabar", &E::downvote_manabar),
        json::F("voting_power", &E::voting_power), json::F("balance", &E::balance),
        json::F("savings_balance", &E::savings_balance), json::F("hbd_balance", &E::hbd_balance),
        json::F("hbd_seconds", &E::hbd_seconds),
        json::F("hbd_seconds_last_update", &E::hbd_seconds_last_update),
        json::F("hbd_last_interest_payment", &E::hbd_last_interest_payment),
        json::F("savings_hbd_balance", &E::savings_hbd_balance),
        json::F("savings_hbd_seconds", &E::savings_hbd_seconds),
        json::F("savings_hbd_seconds_last_update", &E::savings_hbd_seconds_last_update),
        json::F("savings_hbd_last_interest_payment", &E::savings_hbd_last_interest_payment),
        json::F("savings_withdraw_requests", &E::savings_withdraw_requests),
        json::F("reward_hbd_balance", &E::reward_hbd_balance),
        json::F("reward_hive_balance", &E::reward_hive_balance),
        json::F("reward_vesting_balance", &E::reward_vesting_balance),
        json::F("reward_vesting_hive", &E::reward_vesting_hive),
        json::F("vesting_shares", &E::vesting_shares),
        json::F("delegated_vesting_shares", &E::delegated_vesting_shares),
        json::F("received_vesting_shares", &E::received_vesting_shares),
        json::F("vesting_withdraw_rate", &E::vesting_withdraw_rate),
        json::F("post_voting_power", &E::post_voting_power),
        json::F("next_vesting_withdrawal", &E::next_vesting_withdrawal),
        json::F("withdrawn", &E::withdrawn), json::F("to_withdraw", &E::to_withdraw),
        json::F("withdraw_routes", &E::withdraw_routes),
        json::F("pending_transfers", &E::pending_transfers),
        json::F("curation_rewards", &E::curation_rewards),
        json::F("posting_rewards", &E::posting_rewards),
        json::F("proxied_vsf_votes", &E::proxied_vsf_votes),
        json::F("witnesses_voted_for", &E::witnesses_voted_for),
        json::F("last_post", &E::last_post), json::F("last_root_post", &E::last_root_post),
        json::F("last_vote_time", &E::last_vote_time),
        json::F("post_bandwidth", &E::post_bandwidth),
        json::F("pending_claimed_accounts", &E::pending_claimed_accounts),
        json::F("governance_vote_expiration_ts", &E::governance_vote_expiration_ts),
        json::F("delayed_votes", &E::delayed_votes),
        json::F("open_recurrent_transfers", &E::open_recurrent_transfers),
        json::F("vesting_balance", &E::vesting_balance), json::F("reputation", &E::reputation),
        json::F("transfer_history", &E::transfer_history),
        json::F("market_history", &E::market_history), json::F("post_history", &E::post_history),
        json::F("vote_history", &E::vote_history), json::F("other_history", &E::other_history),
        json::F("witness_votes", &E::witness_votes), json::F("tags_usage", &E::tags_usage),
        json::F("guest_bloggers", &E::guest_bloggers));
  }
};

// The view of `account`: stored figures copied, empty savings shown as
// "0.000 HIVE" / "0.000 HBD", each authority as state::RoleAuthority reads
// it; one without any entry (a role that never had a key) shows threshold 1
// with the fixed key above, as an empty memo key shows the fixed key.
// The bars are the account's at `now` (chain::BarsAt: regenerated and
// stamped `now`, a bar never used full): the voting bar full at the
// effective vests in millionths, the downvote bar at a quarter of that, and
// voting_power the voting bar's share of full. Pure; never fails.
EnrichedAccountData enrichAccount(state::AccountData account, int64_t now);

// Which members of the legacy form a view carries: condenser's get_accounts
// all of them; lookup_account_names the plain account's, without the ten
// extended members from vesting_balance on.
enum class AccountExtent { kExtended, kPlain };

// The view as `form` answers it: the legacy form as declared above (only the
// plain account's members for kPlain); the appbase form with NAI asset
// objects and without the condenser-only members. reputation is written as
// a number while it fits in 32 bits, as its decimal text beyond, as a Hive
// node writes 64-bit integers.
json::Value AccountView(const EnrichedAccountData& view, ApiForm form,
                        AccountExtent extent = AccountExtent::kExtended);

// The record shown for a name the store does not hold (permissive mode):
// 100 HIVE, 10 HBD, 5000000 VESTS, full bars, created 2018-01-01, no keys. Built in memory only;
// nothing is stored.
state::AccountData defaultAccount(std::string_view name);

}  // namespace quillfin::rpc
