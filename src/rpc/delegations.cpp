// Vesting delegations: the records delegate_vesting_shares operations keep,
// by delegator and delegatee, and the returns a lowered or removed one holds
// until they are due.
#include "json/bind.h"
#include "rpc/api_form.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

// Serves both as the ceiling on every delegation answer and as the default where the caller of
// list_vesting_delegations gives no limit.
constexpr int64_t kMaxDelegationList = 1000;

// A limit left at 0 counts as not given and an empty order as the one order there is;
// handleListVestingDelegations settles both.
struct DelegationListQuery {
  std::vector<std::string> start;  // [delegator, delegatee]
  int64_t limit = 0;
  std::string order;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("start", &DelegationListQuery::start),
                        json::F("limit", &DelegationListQuery::limit),
                        json::F("order", &DelegationListQuery::order));
  }
};

struct DelegationFindQuery {
  std::string account;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &DelegationFindQuery::account));
  }
};

// A limit of 0 or less is `fallback`; one above the most is kept, for the
// method to refuse.
int64_t limitOr(int64_t limit, int64_t fallback) { return limit <= 0 ? fallback : limit; }

json::Value delegationList(const std::vector<state::DelegationData>& delegations, ApiForm form) {
  json::Value out = json::Value::Array();
  int64_t id = 0;
  for (const state::DelegationData& d : delegations) {
    out.Push(json::Value::Record()
                 .Set("id", json::Value::Int(id++))
                 .Set("delegator", json::Value::String(d.delegator))
                 .Set("delegatee", json::Value::String(d.delegatee))
                 .Set("vesting_shares", AssetMember(d.vesting_shares.Text(), form))
                 .Set("min_delegation_time", json::Value::String(d.min_delegation_time)));
  }
  return out;
}

// [account, from, limit] of get_vesting_delegations: the account must be a
// text; a from that is no text is "", a limit that is no number is 100.
struct VestingDelegationsArgs {
  std::string account;
  std::string from;
  int64_t limit = 100;
};

Result<VestingDelegationsArgs> vestingDelegationsArgs(const json::Value& params) {
  using Text = json::Lenient<std::string>;
  using Number = json::Lenient<double>;
  auto positional = [](const Text& account, const Text& from = {},
                       const Number& limit = {}) -> std::optional<VestingDelegationsArgs> {
    if (!account.value) return std::nullopt;
    VestingDelegationsArgs out{*account.value, from.value.value_or("")};
    if (limit.value) {
      out.limit =
          limitOr(*limit.value >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(*limit.value), 100);
    }
    return out;
  };
  return json::FirstShape<VestingDelegationsArgs>(
      params, json::Positions<Text, Text, Number>(positional),  // [account, from, limit]
      json::Positions<Text, Text>(positional),                  // [account, from]
      json::Positions<Text>(positional));                       // [account]
}

json::Value expirationList(const std::vector<state::DelegationReturnData>& returns, ApiForm form) {
  json::Value out = json::Value::Array();
  for (const state::DelegationReturnData& d : returns) {
    out.Push(json::Value::Record()
                 .Set("id", json::Value::Uint(d.id.value_or(0)))
                 .Set("delegator", json::Value::String(d.delegator))
                 .Set("vesting_shares", AssetMember(d.vesting_shares.Text(), form))
                 .Set("expiration", json::Value::String(d.due)));
  }
  return out;
}

// The start list member `i` as a text, "" when there is none.
std::string startText(const std::vector<json::Value>& start, size_t i) {
  return i < start.size() && start[i].is_string() ? start[i].as_string() : std::string();
}

}  // namespace

HandlerResult handleGetExpiringVestingDelegations(const Context& ctx, const json::Value& params) {
  Result<VestingDelegationsArgs> args = vestingDelegationsArgs(params);
  if (!args) return std::unexpected(invalidParams());
  if (args->limit > kMaxDelegationList) return limitRefused(args->limit, kMaxDelegationList);
  const std::string from = args->from.empty() ? "1970-01-01T00:00:00" : args->from;
  Result<std::vector<state::DelegationReturnData>> found =
      ctx.store.DelegationReturnsOf(args->account, from, static_cast<size_t>(args->limit));
  if (!found) return Fail(found.error());
  return expirationList(*found, ApiForm::kLegacy);
}

HandlerResult handleFindVestingDelegationExpirations(const Context& ctx,
                                                     const json::Value& params) {
  DelegationFindQuery q;
  if (!json::ReadsCleanly(params, q) || q.account.empty()) return std::unexpected(invalidParams());
  Result<std::vector<state::DelegationReturnData>> found =
      ctx.store.DelegationReturnsOf(q.account, "", static_cast<size_t>(kMaxDelegationList));
  if (!found) return Fail(found.error());
  return json::Value::Object().Set("delegations", expirationList(*found, ApiForm::kAppbase));
}

HandlerResult handleListVestingDelegationExpirations(const Context& ctx,
                                                     const json::Value& params) {
  const json::Value* args = &params;
  if (params.is_array() && params.items().size() == 1) args = &params.items().front();
  const json::Value* order = args->is_object() ? args->Find("order") : nullptr;
  const json::Value* start = args->is_object() ? args->Find("start") : nullptr;
  const json::Value* limit = args->is_object() ? args->Find("limit") : nullptr;
  if (!order || !order->is_string() || (start && !start->is_array())) {
    return std::unexpected(invalidParams());
  }
  int64_t most = kMaxDelegationList;
  if (limit && limit->is_number()) {
    std::optional<int64_t> n = limit->as_int64();
    if (!n || *n > kMaxDelegationList) {
      return limitRefused(limit->as_double(), kMaxDelegationList);
    }
    most = limitOr(*n, kMaxDelegationList);
  }
  const std::vector<json::Value> none;
  const std::vector<json::Value>& from = start ? start->items() : none;
  Result<std::vector<state::DelegationReturnData>> found =
      std::vector<state::DelegationReturnData>{};
  if (order->as_string() == "by_expiration") {
    found = ctx.store.DelegationReturnsFrom(startText(from, 0), "", static_cast<size_t>(most));
  } else if (order->as_string() == "by_account_expiration") {
    found = ctx.store.DelegationReturnsOf(startText(from, 0), startText(from, 1),
                                          static_cast<size_t>(most), false);
  } else {
    return std::unexpected(invalidParams());
  }
  if (!found) return Fail(found.error());
  return json::Value::Object().Set("delegations", expirationList(*found, ApiForm::kAppbase));
}

HandlerResult handleGetVestingDelegations(const Context& ctx, const json::Value& params) {
  Result<VestingDelegationsArgs> args = vestingDelegationsArgs(params);
  if (!args) return std::unexpected(invalidParams());
  if (args->limit > kMaxDelegationList) return limitRefused(args->limit, kMaxDelegationList);
  Result<std::vector<state::DelegationData>> found =
      ctx.store.DelegationsOf(args->account, args->from, static_cast<size_t>(args->limit));
  if (!found) return Fail(found.error());
  return delegationList(*found, ApiForm::kLegacy);
}

HandlerResult handleListVestingDelegations(const Context& ctx, const json::Value& params) {
  DelegationListQuery q;
  if (!json::ReadsCleanly(params, q) || (!q.order.empty() && q.order != "by_delegation")) {
    return std::unexpected(invalidParams());
  }
  if (q.limit > kMaxDelegationList) return limitRefused(q.limit, kMaxDelegationList);
  const std::string delegator = q.start.size() > 0 ? q.start[0] : "";
  const std::string delegatee = q.start.size() > 1 ? q.start[1] : "";
  Result<std::vector<state::DelegationData>> found = ctx.store.DelegationsFrom(
      delegator, delegatee, static_cast<size_t>(limitOr(q.limit, kMaxDelegationList)));
  if (!found) return Fail(found.error());
  return json::Value::Object().Set("delegations", delegationList(*found, ApiForm::kAppbase));
}

HandlerResult handleFindVestingDelegations(const Context& ctx, const json::Value& params) {
  DelegationFindQuery q;
  if (!json::ReadsCleanly(params, q) || q.account.empty()) return std::unexpected(invalidParams());
  Result<std::vector<state::DelegationData>> found =
      ctx.store.DelegationsOf(q.account, "", static_cast<size_t>(kMaxDelegationList));
  if (!found) return Fail(found.error());
  return json::Value::Object().Set("delegations", delegationList(*found, ApiForm::kAppbase));
}

}  // namespace quillfin::rpc
