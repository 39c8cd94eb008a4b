// Resource credits and witnesses (fixed figures: the mock chain tracks
// neither).
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/timetext.h"
#include "json/bind.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

constexpr char kMaxRC[] = "16450459302631";
constexpr int64_t kMaxRCList = 1000;
constexpr int64_t kMaxWitnessList = 1000;
constexpr char kWitnessURL[] = "http://localhost/quillfin-witness";

// The witness schedule, in its own (unsorted) order.
constexpr std::array<std::string_view, 21> kWitnesses = {
    "kestrin",      "morvane",     "tillerhouse", "blocktrades", "ravelin",   "solberin",
    "pale-lantern", "qov",         "harrowfield", "lark-relay",  "dunmere",   "velquar",
    "corbenet",     "quiet.relay", "ambermoor",   "nimbrel",     "ottervale", "brindlefox",
    "islecast",     "gorsewick",   "vyre",
};

// A resource-credit manabar: the mana above 32 bits, written as its decimal
// text as a Hive node writes 64-bit integers.
struct rcManabar {
  std::string current_mana = kMaxRC;
  int64_t last_update_time = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("current_mana", &rcManabar::current_mana),
                        json::F("last_update_time", &rcManabar::last_update_time));
  }
};

struct rcAdjustment {
  std::string amount = "0";
  std::string nai = "@@000000037";
  int64_t precision = 6;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("amount", &rcAdjustment::amount),
                        json::F("nai", &rcAdjustment::nai),
                        json::F("precision", &rcAdjustment::precision));
  }
};

// The resource-credit view of one account, as find_rc_accounts answers it.
struct rcAccount {
  std::string account;
  rcManabar rc_manabar;
  rcAdjustment max_rc_creation_adjustment;
  std::string max_rc = kMaxRC;
  int64_t delegated_rc = 0;
  int64_t received_delegated_rc = 0;

  static constexpr auto JsonFields() {
    using A = rcAccount;
    return json::Fields(json::F("account", &A::account), json::F("rc_manabar", &A::rc_manabar),
                        json::F("max_rc_creation_adjustment", &A::max_rc_creation_adjustment),
                        json::F("max_rc", &A::max_rc), json::F("delegated_rc", &A::delegated_rc),
                        json::F("received_delegated_rc", &A::received_delegated_rc));
  }
};

// The listing form: the same figures, the adjustment last.
struct rcListedAccount {
  std::string account;
  rcManabar rc_manabar;
  std::string max_rc = kMaxRC;
  int64_t delegated_rc = 0;
  int64_t received_delegated_rc = 0;
  rcAdjustment max_rc_creation_adjustment;

  static constexpr auto JsonFields() {
    using L = rcListedAccount;
    return json::Fields(json::F("account", &L::account), json::F("rc_manabar", &L::rc_manabar),
                        json::F("max_rc", &L::max_rc), json::F("delegated_rc", &L::delegated_rc),
                        json::F("received_delegated_rc", &L::received_delegated_rc),
                        json::F("max_rc_creation_adjustment", &L::max_rc_creation_adjustment));
  }
};

struct FindRCQuery {
  std::vector<std::string> accounts;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("accounts", &FindRCQuery::accounts));
  }
};

struct ListRCQuery {
  std::string start;
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("start", &ListRCQuery::start),
                        json::F("limit", &ListRCQuery::limit));
  }
};

struct WitnessQuery {
  std::string account;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &WitnessQuery::account));
  }
};

using Text = json::Lenient<std::string>;
using Number = json::Lenient<double>;

// [lower_bound, limit] of the witness lookup: a lower bound that is no text
// is "", a limit that is no number above 0 is the most (one above the most
// is refused).
struct WitnessRange {
  std::string lower_bound;
  double limit = kMaxWitnessList;
};

WitnessRange witnessRangeParam(const json::Value& params) {
  auto range = [](const Text& lower_bound, const Number& limit = {}) {
    WitnessRange out{lower_bound.value.value_or("")};
    if (limit.value && *limit.value > 0) out.limit = std::trunc(*limit.value);
    return out;
  };
  WitnessRange out = json::FirstShape<WitnessRange>(
                         params, json::Positions<Text, Number>(range),  // [lower_bound, limit]
                         json::Positions<Text>(range))                  // [lower_bound]
                         .value_or(WitnessRange{});
  if (out.limit <= 0) out.limit = kMaxWitnessList;
  return out;
}

json::Value mockWitness(std::string_view owner) {
  // Every member sits in a map, so the writer puts them in name order.
  json::Value props = json::Value::Object()
                          .Set("account_creation_fee", json::Value::String("3.000 HIVE"))
                          .Set("account_subsidy_budget", json::Value::Int(797))
                          .Set("account_subsidy_decay", json::Value::Int(347321))
                          .Set("hbd_interest_rate", json::Value::Int(1500))
                          .Set("maximum_block_size", json::Value::Int(65536));
  json::Value rate = json::Value::Object()
                         .Set("base", json::Value::String("0.200 HBD"))
                         .Set("quote", json::Value::String("1.000 HIVE"));
  return json::Value::Object()
      .Set("created", json::Value::String("2016-03-24T16:00:00"))
      .Set("hbd_exchange_rate", std::move(rate))
      .Set("id", json::Value::Int(0))
      .Set("last_aslot", json::Value::Int(0))
      .Set("last_confirmed_block_num", json::Value::Int(0))
      .Set("owner", json::Value::String(std::string(owner)))
      .Set("props", std::move(props))
      .Set("signing_key",
           json::Value::String("ARB1dbEXEQlCtXVTLtTRWlDxRZt7Y5yjvOxPZpPQkKwENmT2J6KrM"))
      .Set("total_missed", json::Value::Int(0))
      .Set("url", json::Value::String(kWitnessURL))
      .Set("virtual_last_update", json::Value::String("0"))
      .Set("virtual_position", json::Value::String("0"))
      .Set("virtual_scheduled_time", json::Value::String("0"))
      .Set("votes", json::Value::String("0"));
}

}  // namespace

HandlerResult handleFindRCAccounts(const Context&, const json::Value& params) {
  // Non-text entries of the positional list are skipped, not refused.
  auto texts = [](const std::vector<Text>& names) { return json::ValuesOf(names); };
  std::vector<std::string> accounts = *json::FirstShape<std::vector<std::string>>(
      params,
      json::As<FindRCQuery>(json::NonEmpty(&FindRCQuery::accounts)),  // {"accounts": [name, ...]}
      json::Positions<std::vector<Text>>(texts),                      // [[name, ...], ...]
      json::AsFarAsReads<FindRCQuery>(&FindRCQuery::accounts));       // what a failed read did fill
  if (accounts.empty()) return std::unexpected(invalidParams());
  const int64_t now = NowUnix();
  json::Value list = json::Value::Array();
  for (std::string& name : accounts) {
    rcAccount view;
    view.account = std::move(name);
    view.rc_manabar.last_update_time = now;
    list.Push(json::ToValue(view));
  }
  return json::Value::Object().Set("rc_accounts", std::move(list));
}

HandlerResult handleListRCAccounts(const Context& ctx, const json::Value& params) {
  const ListRCQuery query = *json::FirstShape<ListRCQuery>(
      params,
      json::As<ListRCQuery>(),             // {"start", "limit"}
      json::FrontOf<ListRCQuery>(),        // [{...}, ...]
      json::AsFarAsReads<ListRCQuery>());  // what a failed read did fill
  if (query.limit > kMaxRCList) return limitRefused(query.limit, kMaxRCList);
  const int64_t limit = query.limit <= 0 ? kMaxRCList : query.limit;

  Result<std::vector<std::string>> names =
      ctx.store.AccountNamesFrom(query.start, static_cast<size_t>(limit));
  if (!names) return Fail(names.error());
  const int64_t now = NowUnix();
  json::Value list = json::Value::Array();
  for (std::string& name : *names) {
    rcListedAccount view;
    view.account = std::move(name);
    view.rc_manabar.last_update_time = now;
    list.Push(json::ToValue(view));
  }
  return list;
}

HandlerResult handleLookupWitnessAccounts(const Context&, const json::Value& params) {
  const WitnessRange range = witnessRangeParam(params);
  if (range.limit > kMaxWitnessList) return limitRefused(range.limit, kMaxWitnessList);
  const size_t max_names = static_cast<size_t>(range.limit);

  json::Value out = json::Value::Array();
  for (std::string_view name : kWitnesses) {
    if (out.items().size() >= max_names) break;
    if (name < range.lower_bound) continue;
    out.Push(json::Value::String(std::string(name)));
  }
  return out;
}

HandlerResult handleGetWitnessByAccount(const Context&, const json::Value& params) {
  const std::string account =
      json::FirstShape<std::string>(
          params,
          json::FrontOf<std::string>(json::NonEmpty()),    // [name, ...]
          json::As<WitnessQuery>(&WitnessQuery::account))  // {"account": name}
          .value_or("");
  if (account.empty()) return std::unexpected(invalidParams());
  if (std::find(kWitnesses.begin(), kWitnesses.end(), account) == kWitnesses.end()) {
    return json::Value::Null();
  }
  return mockWitness(account);
}

}  // namespace quillfin::rpc
