// Resource credits: each account's RC bar and its size, at the head time
// (chain/mana.h; what transactions spend is chain/resource_credits.h).
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "base/timetext.h"
#include "chain/held_money.h"
#include "chain/mana.h"
#include "json/bind.h"
#include "rpc/accounts.h"
#include "rpc/api_form.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

constexpr int64_t kMaxRCList = 1000;

// A resource-credit manabar, its mana written as a Hive node writes 64-bit
// integers (WideInt).
struct rcManabar {
  json::Value current_mana;
  int64_t last_update_time = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("current_mana", &rcManabar::current_mana),
                        json::F("last_update_time", &rcManabar::last_update_time));
  }
};

// Its defaults are what gets sent: a zero amount, the same for each listed account.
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
  json::Value max_rc;
  json::Value delegated_rc;
  json::Value received_delegated_rc;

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
  json::Value max_rc;
  json::Value delegated_rc;
  json::Value received_delegated_rc;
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

// A limit left out stays 0, which handleListRCAccounts takes as a request for the full 1000.
struct ListRCQuery {
  std::string start;
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("start", &ListRCQuery::start),
                        json::F("limit", &ListRCQuery::limit));
  }
};

struct ListRCDelegationsQuery {
  std::vector<std::string> start;
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("start", &ListRCDelegationsQuery::start),
                        json::F("limit", &ListRCDelegationsQuery::limit));
  }
};

using Text = json::Lenient<std::string>;

// The RC figures of `account` at `now` into `view` (either form).
template <class View>
void fillRC(View& view, const state::AccountData& account, int64_t now) {
  const chain::AccountBars bars = chain::BarsAt(account, now);
  view.account = account.name;
  view.rc_manabar.current_mana = WideInt(bars.rc.current_mana);
  view.rc_manabar.last_update_time = bars.rc.last_update_time;
  view.max_rc = WideInt(bars.rc_max);
  view.max_rc_creation_adjustment.amount =
      std::to_string(std::max<int64_t>(0, account.rc_adjustment.value_or(0)));
  view.delegated_rc = WideInt(account.delegated_rc.value_or(0));
  view.received_delegated_rc = WideInt(account.received_delegated_rc.value_or(0));
}

// The account a name stands for: the stored one; in permissive mode the
// default record for a name the store does not hold; nullopt when strict
// mode leaves the name out (as a real node leaves out unknown accounts) or
// the record does not read.
std::optional<state::AccountData> rcAccountOf(const Context& ctx, const std::string& name) {
  Result<state::AccountData> stored = ctx.store.GetAccount(name);
  if (stored) return std::move(*stored);
  if (stored.error().IsNotFound() && !ctx.strict) return defaultAccount(name);
  return std::nullopt;
}

}  // namespace

HandlerResult handleFindRCAccounts(const Context& ctx, const json::Value& params) {
  // Non-text entries of the positional list are skipped, not refused.
  auto texts = [](const std::vector<Text>& names) { return json::ValuesOf(names); };
  std::vector<std::string> accounts = *json::FirstShape<std::vector<std::string>>(
      params,
      json::As<FindRCQuery>(json::NonEmpty(&FindRCQuery::accounts)),  // {"accounts": [name, ...]}
      json::Positions<std::vector<Text>>(texts),                      // [[name, ...], ...]
      json::AsFarAsReads<FindRCQuery>(&FindRCQuery::accounts));       // what a failed read did fill
  if (accounts.empty()) return std::unexpected(invalidParams());
  const int64_t now = chain::HeadTime(ctx.store).value_or(NowUnix());
  json::Value list = json::Value::Array();
  for (const std::string& name : accounts) {
    std::optional<state::AccountData> account = rcAccountOf(ctx, name);
    if (!account) continue;
    rcAccount view;
    fillRC(view, *account, now);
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

  Result<std::vector<state::AccountData>> accounts =
      ctx.store.AccountsFrom(query.start, static_cast<size_t>(limit));
  if (!accounts) return Fail(accounts.error());
  const int64_t now = chain::HeadTime(ctx.store).value_or(NowUnix());
  json::Value list = json::Value::Array();
  for (const state::AccountData& account : *accounts) {
    rcListedAccount view;
    fillRC(view, account, now);
    list.Push(json::ToValue(view));
  }
  return list;
}

HandlerResult handleListRCDirectDelegations(const Context& ctx, const json::Value& params) {
  using Q = ListRCDelegationsQuery;
  const Q query = *json::FirstShape<Q>(params,
                                       json::As<Q>(),             // {"start", "limit"}
                                       json::FrontOf<Q>(),        // [{...}, ...]
                                       json::AsFarAsReads<Q>());  // what a failed read did fill
  if (query.limit > kMaxRCList) return limitRefused(query.limit, kMaxRCList);
  json::Value list = json::Value::Array();
  // No lender named: nothing is listed (as this node always answered).
  if (query.start.empty()) return list;
  const size_t limit = static_cast<size_t>(query.limit <= 0 ? kMaxRCList : query.limit);
  const std::string& from = query.start[0];
  const std::string to = query.start.size() > 1 ? query.start[1] : "";
  Result<state::AccountData> lender = ctx.store.GetAccount(from);
  if (!lender && !lender.error().IsNotFound()) return Fail(lender.error());
  if (lender && lender->rc_delegations) {
    for (const state::RCDelegationData& d : *lender->rc_delegations) {
      if (d.to < to) continue;
      if (list.items().size() >= limit) break;
      list.Push(json::Value::Record()
                    .Set("from", json::Value::String(from))
                    .Set("to", json::Value::String(d.to))
                    .Set("delegated_rc", WideInt(d.max_rc)));
    }
  }
  return list;
}

}  // namespace quillfin::rpc
