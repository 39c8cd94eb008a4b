// Placeholder definitions until this topic's handlers land.
#include "rpc/handlers.h"

namespace quillfin::rpc {

RpcResult RPCHandler::handleCondenserGetOpsInBlock(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetOpsInBlock(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleEnumVirtualOps(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetAccountHistory(const std::string&, const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }

}  // namespace quillfin::rpc
