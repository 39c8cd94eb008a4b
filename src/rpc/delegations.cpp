// Vesting delegations: the records delegate_vesting_shares operations keep,
// by delegator and delegatee.
#include "json/bind.h"
#include "rpc/api_form.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

constexpr int64_t kMaxDelegationList = 1000;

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

int64_t clampLimit(int64_t limit, int64_t fallback) {
  if (limit <= 0) return fallback;
  return limit > kMaxDelegationList ? kMaxDelegationList : limit;
}

json::Value delegationList(const std::vector<state::DelegationData>& delegations, ApiForm form) {
  json::Value out = json::Value::Array();
  int64_t id = 0;
  for (const state::DelegationData& d : delegations) {
    out.Push(json::Value::Object()
                 .Set("id", json::Value::Int(id++))
                 .Set("delegator", json::Value::String(d.delegator))
                 .Set("delegatee", json::Value::String(d.delegatee))
                 .Set("vesting_shares", AssetMember(d.vesting_shares, form))
                 .Set("min_delegation_time", json::Value::String(d.min_delegation_time)));
  }
  return out;
}

RpcResult storeFailure(const Error& err) { return rpcFail(kInternalError, err.message()); }

}  // namespace

RpcResult RPCHandler::handleGetVestingDelegations(const json::Value& params) const {
  if (!params.is_array() || params.items().empty() || !params.items()[0].is_string()) {
    return std::unexpected(invalidParams());
  }
  const auto& items = params.items();
  std::string from;
  int64_t limit = 100;
  if (items.size() > 1 && items[1].is_string()) from = std::string(items[1].as_string());
  if (items.size() > 2 && items[2].is_number()) {
    limit = clampLimit(static_cast<int64_t>(items[2].as_double()), 100);
  }
  Result<std::vector<state::DelegationData>> found =
      state_.DelegationsOf(items[0].as_string(), from, static_cast<size_t>(limit));
  if (!found) return storeFailure(found.error());
  return delegationList(*found, ApiForm::kLegacy);
}

RpcResult RPCHandler::handleListVestingDelegations(const json::Value& params) const {
  DelegationListQuery q;
  if (!json::ReadsCleanly(params, q) || (!q.order.empty() && q.order != "by_delegation")) {
    return std::unexpected(invalidParams());
  }
  const std::string delegator = q.start.size() > 0 ? q.start[0] : "";
  const std::string delegatee = q.start.size() > 1 ? q.start[1] : "";
  Result<std::vector<state::DelegationData>> found = state_.DelegationsFrom(
      delegator, delegatee, static_cast<size_t>(clampLimit(q.limit, kMaxDelegationList)));
  if (!found) return storeFailure(found.error());
  return json::Value::Object().Set("delegations", delegationList(*found, ApiForm::kAppbase));
}

RpcResult RPCHandler::handleFindVestingDelegations(const json::Value& params) const {
  DelegationFindQuery q;
  if (!json::ReadsCleanly(params, q) || q.account.empty()) return std::unexpected(invalidParams());
  Result<std::vector<state::DelegationData>> found =
      state_.DelegationsOf(q.account, "", static_cast<size_t>(kMaxDelegationList));
  if (!found) return storeFailure(found.error());
  return json::Value::Object().Set("delegations", delegationList(*found, ApiForm::kAppbase));
}

}  // namespace quillfin::rpc
