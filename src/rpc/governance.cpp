// Placeholder definitions until this topic's handlers land.
#include "rpc/handlers.h"

namespace quillfin::rpc {

RpcResult RPCHandler::handleFindRCAccounts(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleListRCAccounts(const std::string&, const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleLookupWitnessAccounts(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetWitnessByAccount(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }

}  // namespace quillfin::rpc

namespace quillfin::rpc {

RpcResult RPCHandler::handleEmptyDatabaseState(const std::string& method) const {
  // The one member is named after what the method lists; the first match wins.
  struct Rule {
    std::initializer_list<std::string_view> needles;
    const char* member;
  };
  static const Rule kRules[] = {
      {{"recovery", "conversion", "decline_voting"}, "requests"},
      {{"escrow"}, "escrows"},
      {{"limit_order"}, "orders"},
      {{"owner_histor"}, "owner_auths"},
      {{"recurrent_transfer"}, "recurrent_transfers"},
      {{"savings_withdraw"}, "withdrawals"},
      {{"vesting_delegation"}, "delegations"},
      {{"withdraw_vesting"}, "routes"},
  };
  const char* member = "items";
  for (const Rule& rule : kRules) {
    bool hit = false;
    for (std::string_view needle : rule.needles) hit = hit || method.find(needle) != std::string::npos;
    if (hit) {
      member = rule.member;
      break;
    }
  }
  return json::Value::Object().Set(member, json::Value::Array());
}

}  // namespace quillfin::rpc
