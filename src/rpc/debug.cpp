// Placeholder definitions until this topic's handlers land.
#include "rpc/handlers.h"

namespace quillfin::rpc {

RpcResult RPCHandler::handleDebugGenerateBlocks(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleDebugGenerateBlocksUntil(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::advanceBlocks(uint32_t) const { return rpcFail(kInternalError, "not implemented"); }

}  // namespace quillfin::rpc
