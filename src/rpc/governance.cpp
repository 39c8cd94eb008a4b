// Resource credits (fixed figures: the mock chain does not track them).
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

using Text = json::Lenient<std::string>;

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

}  // namespace quillfin::rpc
