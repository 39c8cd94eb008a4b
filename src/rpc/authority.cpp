// Placeholder definitions until this topic's handlers land.
#include "rpc/handlers.h"

namespace quillfin::rpc {

RpcResult RPCHandler::handleGetTransactionHex(const std::string&, const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
std::optional<std::vector<std::string>> RPCHandler::extractAvailableKeys(const json::Value&) const { return std::nullopt; }
RpcResult RPCHandler::handleVerifyAuthority(const std::string&, const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }

}  // namespace quillfin::rpc
