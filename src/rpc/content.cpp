// Placeholder definitions until this topic's handlers land.
#include "rpc/handlers.h"

namespace quillfin::rpc {

// The handlers in this block leave their parameter unnamed because they never read it:
// well-formed, empty and malformed params all get the same kInternalError result with the same
// text. The failure is handed back as the return value.
RpcResult RPCHandler::handleGetContent(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetContentReplies(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetActiveVotes(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleDatabaseVotes(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleFindComments(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleCommentPendingPayouts(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
// As const members that touch neither params nor any field, these give an answer that does not
// depend on stored posts, accounts or earlier calls, so repeating a request or changing the order
// of requests makes no difference.
RpcResult RPCHandler::handleGetBlog(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetBlogEntries(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleGetDiscussions(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleListComments(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleSearchText(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }
RpcResult RPCHandler::handleSimulateCurvePayouts(const json::Value&) const { return rpcFail(kInternalError, "not implemented"); }

}  // namespace quillfin::rpc
