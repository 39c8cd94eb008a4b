// The witnesses kept in the store: each witness object with the chain
// properties it proposes and the price feed it publishes, and the witness
// votes of accounts.
//
//   "wit:" + owner                          -> WitnessData JSON
//   "wvote:" + T(account) + T(witness)      -> WitnessVoteData JSON
//   "proxy:" + T(proxy) + T(account)        -> "" (the accounts proxying to one)
//
// Money is held exactly, in the smallest unit of its symbol (thousandths):
// the fee in HIVE, the feed's base in HBD and its quote in HIVE. A witness's
// vote total is not stored: it follows the voters' vesting shares, so it is
// tallied when read (chain/witness_schedule.h).
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/bind.h"
#include "state/state.h"

namespace quillfin::state {

// The account a fresh store has as its one witness, producing every block
// until others are elected.
inline constexpr std::string_view kInitWitness = "initminer";

struct WitnessData {
  uint64_t id = 0;  // the order of creation, from 0
  std::string owner;
  std::string created;
  std::string url;
  std::string signing_key;
  int64_t account_creation_fee = 3000;  // HIVE thousandths
  uint32_t maximum_block_size = 65536;
  uint16_t hbd_interest_rate = 1000;
  int32_t account_subsidy_budget = 797;
  uint32_t account_subsidy_decay = 347321;
  int64_t feed_base = 0;   // HBD thousandths; 0 until a feed is published
  int64_t feed_quote = 0;  // HIVE thousandths
  std::string last_hbd_exchange_update = "1970-01-01T00:00:00";

  static constexpr auto JsonFields() {
    using W = WitnessData;
    return json::Fields(json::F("id", &W::id), json::F("owner", &W::owner),
                        json::F("created", &W::created), json::F("url", &W::url),
                        json::F("signing_key", &W::signing_key),
                        json::F("account_creation_fee", &W::account_creation_fee),
                        json::F("maximum_block_size", &W::maximum_block_size),
                        json::F("hbd_interest_rate", &W::hbd_interest_rate),
                        json::F("account_subsidy_budget", &W::account_subsidy_budget),
                        json::F("account_subsidy_decay", &W::account_subsidy_decay),
                        json::F("feed_base", &W::feed_base), json::F("feed_quote", &W::feed_quote),
                        json::F("last_hbd_exchange_update", &W::last_hbd_exchange_update));
  }
};

// `account` approves `witness`.
struct WitnessVoteData {
  std::string account;
  std::string witness;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &WitnessVoteData::account),
                        json::F("witness", &WitnessVoteData::witness));
  }
};

// One witness, or NotFound.
[[nodiscard]] Result<WitnessData> GetWitness(const Reader& r, std::string_view owner);
[[nodiscard]] Status SaveWitness(Writer& w, const WitnessData& witness);
// Up to `limit` witnesses with owner >= `lower_bound`, by owner ascending.
[[nodiscard]] Result<std::vector<WitnessData>> WitnessesFrom(const Reader& r,
                                                             std::string_view lower_bound,
                                                             size_t limit);
// How many witnesses are stored.
[[nodiscard]] Result<uint64_t> CountWitnesses(const Reader& r);

[[nodiscard]] Status SaveWitnessVote(Writer& w, const WitnessVoteData& vote);
// A vote that is not stored is no error.
[[nodiscard]] Status DeleteWitnessVote(Writer& w, std::string_view account,
                                       std::string_view witness);
// Up to `limit` votes from (account, witness) on, by account and then
// witness ascending.
[[nodiscard]] Result<std::vector<WitnessVoteData>> WitnessVotesFrom(const Reader& r,
                                                                    std::string_view account,
                                                                    std::string_view witness,
                                                                    size_t limit);

// The index of proxies: `account` proxies its votes to `proxy`. The
// account's record holds its proxy; these entries answer who proxies to
// whom.
[[nodiscard]] Status SaveProxyEntry(Writer& w, std::string_view proxy, std::string_view account);
[[nodiscard]] Status DeleteProxyEntry(Writer& w, std::string_view proxy, std::string_view account);
// The accounts proxying their votes to `proxy`, by name.
[[nodiscard]] Result<std::vector<std::string>> ProxiersOf(const Reader& r, std::string_view proxy);

}  // namespace quillfin::state
