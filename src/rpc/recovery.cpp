// Account recovery and the governance requests that wait: recovery
// requests, owner histories, changes of recovery partner and declines of
// voting rights, as database_api's find_ and list_ methods and condenser's
// get_recovery_request and get_owner_history answer them.
#include "state/recovery.h"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "json/bind.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

using json::Value;

constexpr int64_t kMaxList = 1000;

// The texts of a list start (or the start itself as its first text).
std::string startText(const Value* start, size_t i) {
  if (!start) return "";
  if (start->is_string()) return i == 0 ? start->as_string() : "";
  if (!start->is_array() || start->items().size() <= i || !start->items()[i].is_string()) {
    return "";
  }
  return start->items()[i].as_string();
}

// The named accounts of a find: {"accounts": [...]}; nullopt otherwise.
std::optional<std::vector<std::string>> accountsParam(const Value& params) {
  const Value* q = &params;
  if (params.is_array() && params.items().size() == 1) q = &params.items()[0];
  const Value* accounts = q->is_object() ? q->Find("accounts") : nullptr;
  if (!accounts || !accounts->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& a : accounts->items()) {
    if (!a.is_string()) return std::nullopt;
    out.push_back(a.as_string());
  }
  return out;
}

struct listParams {
  const Value* start = nullptr;
  size_t limit = kMaxList;
  std::string order;
};

// {"start", "limit", "order"}; the error to answer otherwise.
std::expected<listParams, rpcError> readList(const Value& params) {
  const Value* q = &params;
  if (params.is_array() && params.items().size() == 1) q = &params.items()[0];
  if (!q->is_object()) return std::unexpected(invalidParams());
  listParams out;
  out.start = q->Find("start");
  if (const Value* order = q->Find("order"); order && order->is_string()) {
    out.order = order->as_string();
  }
  if (const Value* limit = q->Find("limit")) {
    const std::optional<int64_t> n = limit->is_number() ? limit->as_int64() : std::nullopt;
    if (!n) return std::unexpected(invalidParams());
    if (*n > kMaxList) return std::unexpected(limitRefused(*n, kMaxList).error());
    if (*n > 0) out.limit = static_cast<size_t>(*n);
  }
  return out;
}

// One kind of request kept per account with a time it falls due.
template <class T>
struct requestKind {
  Result<std::vector<T>> (*list)(const state::Reader&);
  std::string T::*account;
  std::string T::*due;
  std::string_view due_order;  // the list order by due time
};

template <class T>
HandlerResult findRequests(const Context& ctx, const json::Value& params,
                           const requestKind<T>& kind) {
  std::optional<std::vector<std::string>> names = accountsParam(params);
  if (!names) return std::unexpected(invalidParams());
  if (names->size() > static_cast<size_t>(kMaxList)) {
    return limitRefused(static_cast<int64_t>(names->size()), kMaxList);
  }
  Result<std::vector<T>> all = kind.list(ctx.store);
  if (!all) return Fail(all.error());
  Value out = Value::Array();
  for (const T& r : *all) {
    if (std::find(names->begin(), names->end(), r.*kind.account) != names->end()) {
      out.Push(json::ToValue(r));
    }
  }
  return out;
}

template <class T>
HandlerResult listRequests(const Context& ctx, const json::Value& params,
                           const requestKind<T>& kind) {
  std::expected<listParams, rpcError> q = readList(params);
  if (!q) return std::unexpected(q.error());
  const bool by_due = q->order == kind.due_order;
  if (!by_due && q->order != "by_account") return std::unexpected(invalidParams());
  Result<std::vector<T>> all = kind.list(ctx.store);
  if (!all) return Fail(all.error());
  auto key = [&](const T& r) {
    return by_due ? std::pair(r.*kind.due, r.*kind.account)
                  : std::pair(r.*kind.account, std::string());
  };
  std::stable_sort(all->begin(), all->end(),
                   [&](const T& a, const T& b) { return key(a) < key(b); });
  const std::pair<std::string, std::string> from =
      by_due ? std::pair(startText(q->start, 0), startText(q->start, 1))
             : std::pair(startText(q->start, 0), std::string());
  Value out = Value::Array();
  for (const T& r : *all) {
    if (key(r) < from) continue;
    if (out.items().size() >= q->limit) break;
    out.Push(json::ToValue(r));
  }
  return out;
}

constexpr requestKind<state::RecoveryRequestData> kRecoveryRequests{
    &state::ListRecoveryRequests, &state::RecoveryRequestData::account_to_recover,
    &state::RecoveryRequestData::expires, "by_expiration"};
constexpr requestKind<state::ChangeRecoveryData> kRecoveryChanges{
    &state::ListChangeRecoveries, &state::ChangeRecoveryData::account_to_recover,
    &state::ChangeRecoveryData::effective_on, "by_effective_date"};
constexpr requestKind<state::DeclineVotingData> kVotingDeclines{
    &state::ListDeclineVotings, &state::DeclineVotingData::account,
    &state::DeclineVotingData::effective_date, "by_effective_date"};

// The one account a condenser call names: [name].
std::optional<std::string> nameParam(const Value& params) {
  if (!params.is_array() || params.items().empty() || !params.items()[0].is_string()) {
    return std::nullopt;
  }
  return params.items()[0].as_string();
}

}  // namespace

HandlerResult handleFindRecoveryRequests(const Context& ctx, const json::Value& params) {
  return findRequests(ctx, params, kRecoveryRequests);
}
HandlerResult handleListRecoveryRequests(const Context& ctx, const json::Value& params) {
  return listRequests(ctx, params, kRecoveryRequests);
}
HandlerResult handleFindRecoveryChanges(const Context& ctx, const json::Value& params) {
  return findRequests(ctx, params, kRecoveryChanges);
}
HandlerResult handleListRecoveryChanges(const Context& ctx, const json::Value& params) {
  return listRequests(ctx, params, kRecoveryChanges);
}
HandlerResult handleFindVotingDeclines(const Context& ctx, const json::Value& params) {
  return findRequests(ctx, params, kVotingDeclines);
}
HandlerResult handleListVotingDeclines(const Context& ctx, const json::Value& params) {
  return listRequests(ctx, params, kVotingDeclines);
}

HandlerResult handleGetRecoveryRequest(const Context& ctx, const json::Value& params) {
  std::optional<std::string> name = nameParam(params);
  if (!name) return std::unexpected(invalidParams());
  Result<std::optional<state::RecoveryRequestData>> r = state::GetRecoveryRequest(ctx.store, *name);
  if (!r) return Fail(r.error());
  return *r ? json::ToValue(**r) : Value::Null();
}

HandlerResult handleGetOwnerHistory(const Context& ctx, const json::Value& params) {
  std::optional<std::string> name = nameParam(params);
  if (!name) return std::unexpected(invalidParams());
  Result<std::vector<state::OwnerHistoryData>> h = state::OwnerHistoryOf(ctx.store, *name);
  if (!h) return Fail(h.error());
  Value out = Value::Array();
  for (const state::OwnerHistoryData& e : *h) out.Push(json::ToValue(e));
  return out;
}

HandlerResult handleFindOwnerHistories(const Context& ctx, const json::Value& params) {
  const Value* q = &params;
  if (params.is_array() && params.items().size() == 1) q = &params.items()[0];
  const Value* owner = q->is_object() ? q->Find("owner") : nullptr;
  if (!owner || !owner->is_string()) return std::unexpected(invalidParams());
  return handleGetOwnerHistory(ctx, Value::Array({*owner}));
}

HandlerResult handleListOwnerHistories(const Context& ctx, const json::Value& params) {
  std::expected<listParams, rpcError> q = readList(params);
  if (!q) return std::unexpected(q.error());
  Result<std::vector<state::OwnerHistoryData>> all = state::ListOwnerHistories(ctx.store);
  if (!all) return Fail(all.error());
  const std::pair<std::string, std::string> from{startText(q->start, 0), startText(q->start, 1)};
  std::stable_sort(all->begin(), all->end(), [](const auto& a, const auto& b) {
    return std::tie(a.account, a.last_valid_time) < std::tie(b.account, b.last_valid_time);
  });
  Value out = Value::Array();
  for (const state::OwnerHistoryData& e : *all) {
    if (std::pair(e.account, e.last_valid_time) < from) continue;
    if (out.items().size() >= q->limit) break;
    out.Push(json::ToValue(e));
  }
  return out;
}

}  // namespace quillfin::rpc
