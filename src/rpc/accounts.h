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
#include "state/records.h"

namespace quillfin::rpc {

// The fixed key shown for an empty owner, active or memo key.
inline constexpr char kDefaultAccountKey[] =
    "STM5kQ1uy2CGNSwibSeYyLELWFng3HTyYVSsQd4Bjd4sWfqgKgtgJ";
// The fixed key shown for an empty posting key.
inline constexpr char kDefaultPostingKey[] =
    "STM8Ep2rQp1wPzBPE2tS7tfcvU2JpbnkeyhfsYB1Jcnz7S2w8H9Q3";

// One [name or key, weight] entry of an authority, written as a two-element
// JSON array.
struct AuthorityPair {
  std::string name;
  uint32_t weight = 1;
};

// Reads [text, unsigned integer]; fails for anything else.
[[nodiscard]] Status ReadJson(const json::Value& v, AuthorityPair& out);
void WriteJson(json::Writer& w, const AuthorityPair& pair);

struct Authority {
  uint32_t weight_threshold = 1;
  std::vector<AuthorityPair> account_auths;  // always empty, written as []
  std::vector<AuthorityPair> key_auths;      // exactly one [key, 1]

  static constexpr auto JsonFields() {
    return json::Fields(json::F("weight_threshold", &Authority::weight_threshold),
                        json::F("account_auths", &Authority::account_auths),
                        json::F("key_auths", &Authority::key_auths));
  }
};

// The account view, 24 members in answer order.
struct EnrichedAccountData {
  std::string name;
  double voting_power = 0;
  state::Manabar voting_manabar;
  std::string last_vote_time;
  std::string balance;
  std::string hbd_balance;
  std::string vesting_shares;
  std::string created;
  std::string savings_balance;
  std::string savings_hbd_balance;
  uint32_t post_count = 0;
  std::string reputation = "1000000000000";
  std::string reward_hive_balance = "0.000 HIVE";
  std::string reward_hbd_balance = "0.000 HBD";
  std::string reward_vesting_balance = "0.000000 VESTS";
  std::string reward_vesting_hive = "0.000 HIVE";
  std::string delegated_vesting_shares = "0.000000 VESTS";
  std::string received_vesting_shares = "0.000000 VESTS";
  std::string vesting_withdraw_rate = "0.000000 VESTS";
  std::string next_vesting_withdrawal = "1970-01-01T00:00:00";
  Authority owner;
  Authority active;
  Authority posting;
  std::string memo_key;

  static constexpr auto JsonFields() {
    using E = EnrichedAccountData;
    return json::Fields(
        json::F("name", &E::name), json::F("voting_power", &E::voting_power),
        json::F("voting_manabar", &E::voting_manabar),
        json::F("last_vote_time", &E::last_vote_time), json::F("balance", &E::balance),
        json::F("hbd_balance", &E::hbd_balance), json::F("vesting_shares", &E::vesting_shares),
        json::F("created", &E::created), json::F("savings_balance", &E::savings_balance),
        json::F("savings_hbd_balance", &E::savings_hbd_balance),
        json::F("post_count", &E::post_count), json::F("reputation", &E::reputation),
        json::F("reward_hive_balance", &E::reward_hive_balance),
        json::F("reward_hbd_balance", &E::reward_hbd_balance),
        json::F("reward_vesting_balance", &E::reward_vesting_balance),
        json::F("reward_vesting_hive", &E::reward_vesting_hive),
        json::F("delegated_vesting_shares", &E::delegated_vesting_shares),
        json::F("received_vesting_shares", &E::received_vesting_shares),
        json::F("vesting_withdraw_rate", &E::vesting_withdraw_rate),
        json::F("next_vesting_withdrawal", &E::next_vesting_withdrawal),
        json::F("owner", &E::owner), json::F("active", &E::active), json::F("posting", &E::posting),
        json::F("memo_key", &E::memo_key));
  }
};

// The view of `account`: stored figures copied, empty savings shown as
// "0.000 HIVE" / "0.000 HBD", empty keys replaced by the fixed keys above.
// Pure; never fails.
EnrichedAccountData enrichAccount(state::AccountData account);

// The record shown for a name the store does not hold (permissive mode):
// 100 HIVE, 10 HBD, 5000000 VESTS, full voting power with the manabar stamped
// now, created 2018-01-01, no keys. Built in memory only; nothing is stored.
state::AccountData defaultAccount(std::string_view name);

}  // namespace quillfin::rpc
