// Placeholder definitions until this topic's handlers land.
#include "rpc/handlers.h"

namespace quillfin::rpc {

RpcResult RPCHandler::handleBridgePost(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgePostHeader(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgeDiscussion(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgeAccountPosts(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgeRankedPosts(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgeProfile(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgeProfiles(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgeCommunity(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgeListCommunities(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgeListPopCommunities(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgeTrendingTopics(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleBridgePayoutStats(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }

}  // namespace quillfin::rpc
