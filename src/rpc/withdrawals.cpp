// What leaves an account over time: its withdraw vesting routes (where its
// power-down installments go) and its pending savings withdrawals, in the
// shapes of a real node's condenser and database answers.
#include <fmt/format.h>

#include <limits>

#include "rpc/api_form.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

using json::Value;

constexpr int64_t kMaxList = 1000;

// The name at `i` of a start list, "" when there is none.
std::string textAt(const std::vector<Value>& start, size_t i) {
  return i < start.size() && start[i].is_string() ? start[i].as_string() : std::string();
}

// The number at `i` of a start list as a uint32 (a negative one, as a real
// node reads -1, the largest), `fallback` when there is none.
uint64_t numberAt(const std::vector<Value>& start, size_t i, uint64_t fallback, uint64_t most) {
  if (i >= start.size() || !start[i].is_number()) return fallback;
  std::optional<int64_t> n = start[i].as_int64();
  if (!n) return most;
  return *n < 0 ? most : std::min<uint64_t>(static_cast<uint64_t>(*n), most);
}

// {start, limit, order} of a database_api list: start must be a list (or
// absent), limit at most kMaxList (0 or absent: kMaxList).
struct ListQuery {
  std::vector<Value> start;
  size_t limit = kMaxList;
  std::string order;
};

std::expected<ListQuery, HandlerFailure> listQuery(const Value& params) {
  const Value* args = &params;
  if (params.is_array() && params.items().size() == 1) args = &params.items().front();
  if (!args->is_object()) return std::unexpected(invalidParams());
  ListQuery q;
  const Value* start = args->Find("start");
  const Value* limit = args->Find("limit");
  const Value* order = args->Find("order");
  if (!order || !order->is_string()) return std::unexpected(invalidParams());
  q.order = order->as_string();
  if (start && start->is_array()) {
    q.start = start->items();
  } else if (start && !start->is_null()) {
    return std::unexpected(invalidParams());
  }
  if (limit && limit->is_number()) {
    std::optional<int64_t> n = limit->as_int64();
    if (!n) return limitRefused(limit->as_double(), kMaxList);
    if (*n > kMaxList) return limitRefused(*n, kMaxList);
    if (*n > 0) q.limit = static_cast<size_t>(*n);
  }
  return q;
}

// The "account" text of a database_api find call.
std::optional<std::string> accountOf(const Value& params) {
  const Value* args = &params;
  if (params.is_array() && params.items().size() == 1) args = &params.items().front();
  const Value* account = args->is_object() ? args->Find("account") : nullptr;
  if (!account || !account->is_string()) return std::nullopt;
  return account->as_string();
}

// The first positional text of a condenser call, and the rest.
std::optional<std::string> firstText(const Value& params) {
  if (!params.is_array() || params.items().empty() || !params.items()[0].is_string()) {
    return std::nullopt;
  }
  return params.items()[0].as_string();
}

std::unexpected<rpcError> unknownOrder(std::string_view order) {
  return rpcFail(kInvalidParams, fmt::format("Invalid parameters: unknown order \"{}\"", order));
}

// ---- Withdraw vesting routes ----

// A route as condenser writes it (no id) or as database_api does.
Value routeValue(const state::WithdrawRouteData& r, ApiForm form) {
  Value out = Value::Record();
  if (form == ApiForm::kAppbase) out.Set("id", Value::Uint(r.id));
  return out.Set("from_account", Value::String(r.from_account))
      .Set("to_account", Value::String(r.to_account))
      .Set("percent", Value::Uint(r.percent))
      .Set("auto_vest", Value::Bool(r.auto_vest));
}

Value routeList(const std::vector<state::WithdrawRouteData>& routes, ApiForm form) {
  Value out = Value::Array();
  for (const state::WithdrawRouteData& r : routes) out.Push(routeValue(r, form));
  return out;
}

// ---- Savings withdrawals ----

Value withdrawValue(const state::SavingsWithdrawData& w, ApiForm form) {
  return Value::Record()
      .Set("id", Value::Uint(w.id.value_or(0)))
      .Set("from", Value::String(w.from))
      .Set("to", Value::String(w.to))
      .Set("memo", Value::String(w.memo))
      .Set("request_id", Value::Uint(w.request_id))
      .Set("amount", AssetMember(w.amount, form))
      .Set("complete", Value::String(w.complete));
}

Value withdrawList(const std::vector<state::SavingsWithdrawData>& list, ApiForm form) {
  Value out = Value::Array();
  for (const state::SavingsWithdrawData& w : list) out.Push(withdrawValue(w, form));
  return out;
}

}  // namespace

HandlerResult handleGetWithdrawRoutes(const Context& ctx, const json::Value& params) {
  std::optional<std::string> account = firstText(params);
  if (!account) return std::unexpected(invalidParams());
  std::string type = "outgoing";
  if (params.items().size() > 1) {
    const Value& t = params.items()[1];
    if (!t.is_string()) return std::unexpected(invalidParams());
    type = t.as_string();
  }
  if (type != "outgoing" && type != "incoming" && type != "all") {
    return rpcFail(kInvalidParams,
                   fmt::format("Invalid parameters: the route type must be \"outgoing\", "
                               "\"incoming\" or \"all\", not \"{}\"",
                               type));
  }
  std::vector<state::WithdrawRouteData> routes;
  if (type != "incoming") {
    Result<std::vector<state::WithdrawRouteData>> out = ctx.store.WithdrawRoutesOf(*account);
    if (!out) return Fail(out.error());
    routes = std::move(*out);
  }
  if (type != "outgoing") {
    Result<std::vector<state::WithdrawRouteData>> in =
        ctx.store.WithdrawRoutesTo(*account, 0, state::kNoLimit, true);
    if (!in) return Fail(in.error());
    routes.insert(routes.end(), in->begin(), in->end());
  }
  return routeList(routes, ApiForm::kLegacy);
}

HandlerResult handleFindWithdrawVestingRoutes(const Context& ctx, const json::Value& params) {
  std::optional<std::string> account = accountOf(params);
  const Value* args = params.is_array() && !params.items().empty() ? &params.items()[0] : &params;
  const Value* order = args->is_object() ? args->Find("order") : nullptr;
  if (!account || !order || !order->is_string()) return std::unexpected(invalidParams());
  Result<std::vector<state::WithdrawRouteData>> routes = std::vector<state::WithdrawRouteData>{};
  if (order->as_string() == "by_withdraw_route") {
    routes = ctx.store.WithdrawRoutesOf(*account);
  } else if (order->as_string() == "by_destination") {
    routes = ctx.store.WithdrawRoutesTo(*account, 0, state::kNoLimit, true);
  } else {
    return unknownOrder(order->as_string());
  }
  if (!routes) return Fail(routes.error());
  return Value::Object().Set("routes", routeList(*routes, ApiForm::kAppbase));
}

HandlerResult handleListWithdrawVestingRoutes(const Context& ctx, const json::Value& params) {
  std::expected<ListQuery, HandlerFailure> q = listQuery(params);
  if (!q) return std::unexpected(q.error());
  Result<std::vector<state::WithdrawRouteData>> routes = std::vector<state::WithdrawRouteData>{};
  if (q->order == "by_withdraw_route") {
    routes = ctx.store.WithdrawRoutesFrom(textAt(q->start, 0), textAt(q->start, 1), q->limit);
  } else if (q->order == "by_destination") {
    routes = ctx.store.WithdrawRoutesTo(
        textAt(q->start, 0), numberAt(q->start, 1, 0, std::numeric_limits<uint64_t>::max()),
        q->limit, false);
  } else {
    return unknownOrder(q->order);
  }
  if (!routes) return Fail(routes.error());
  return Value::Object().Set("routes", routeList(*routes, ApiForm::kAppbase));
}

HandlerResult handleGetSavingsWithdrawFrom(const Context& ctx, const json::Value& params) {
  std::optional<std::string> account = firstText(params);
  if (!account) return std::unexpected(invalidParams());
  Result<std::vector<state::SavingsWithdrawData>> found = ctx.store.SavingsWithdrawsOf(*account);
  if (!found) return Fail(found.error());
  return withdrawList(*found, ApiForm::kLegacy);
}

HandlerResult handleGetSavingsWithdrawTo(const Context& ctx, const json::Value& params) {
  std::optional<std::string> account = firstText(params);
  if (!account) return std::unexpected(invalidParams());
  Result<std::vector<state::SavingsWithdrawData>> found = ctx.store.SavingsWithdrawsTo(*account);
  if (!found) return Fail(found.error());
  return withdrawList(*found, ApiForm::kLegacy);
}

HandlerResult handleFindSavingsWithdrawals(const Context& ctx, const json::Value& params) {
  std::optional<std::string> account = accountOf(params);
  if (!account) return std::unexpected(invalidParams());
  Result<std::vector<state::SavingsWithdrawData>> found = ctx.store.SavingsWithdrawsOf(*account);
  if (!found) return Fail(found.error());
  return Value::Object().Set("withdrawals", withdrawList(*found, ApiForm::kAppbase));
}

HandlerResult handleListSavingsWithdrawals(const Context& ctx, const json::Value& params) {
  std::expected<ListQuery, HandlerFailure> q = listQuery(params);
  if (!q) return std::unexpected(q.error());
  constexpr uint64_t kMostId = std::numeric_limits<uint32_t>::max();
  Result<std::vector<state::SavingsWithdrawData>> found = std::vector<state::SavingsWithdrawData>{};
  if (q->order == "by_from_id") {
    found = ctx.store.SavingsWithdrawsFrom(
        textAt(q->start, 0), static_cast<uint32_t>(numberAt(q->start, 1, 0, kMostId)), q->limit);
  } else if (q->order == "by_complete_from_id") {
    found = ctx.store.SavingsWithdrawsByTime(
        textAt(q->start, 0), textAt(q->start, 1),
        static_cast<uint32_t>(numberAt(q->start, 2, 0, kMostId)), q->limit);
  } else {
    return unknownOrder(q->order);
  }
  if (!found) return Fail(found.error());
  return Value::Object().Set("withdrawals", withdrawList(*found, ApiForm::kAppbase));
}

}  // namespace quillfin::rpc
