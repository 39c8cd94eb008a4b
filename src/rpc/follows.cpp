// Placeholder definitions until this topic's handlers land.
#include "rpc/handlers.h"

namespace quillfin::rpc {

RpcResult RPCHandler::handleGetAccountReputations(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetFollowers(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetFollowing(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetFollowCount(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }

}  // namespace quillfin::rpc
