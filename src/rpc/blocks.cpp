// Placeholder definitions until this topic's handlers land.
#include "rpc/handlers.h"

namespace quillfin::rpc {

RpcResult RPCHandler::handleGetDynamicGlobalProperties(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetBlock(const std::string&, const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetBlockHeader(const std::string&, const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetBlockRange(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleHiveInfo(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleDebugHeadBlock(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleDBHeadState(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }

}  // namespace quillfin::rpc
