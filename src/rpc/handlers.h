// The JSON-RPC service: the handler object, its method table and every
// method handler.
//
// RPCHandler is built once at start-up; initRoutes() fills the method table
// before the server accepts requests, and afterwards it is only read, so any
// number of requests may be served at once without a lock. Handlers share
// data only through the State store.
//
// Every handler takes the request's params (parsed once; the absent value
// when the request had no "params", whose raw() is the exact text otherwise)
// and returns either a result value or an rpcError. A result that is the
// absent json::Value means "no value at all": the response then carries
// neither "result" nor "error". A handler answers its result bare; where a
// name answers it inside a member ({"block": ...}), the method table wraps it.
// Handlers serving both answer forms take the ApiForm of the name called.
//
// The handlers are implemented in one file per topic:
//   endpoint.cpp        request envelope, dispatch, error answers
//   routes.cpp          the method table: one row per name, in name order
//   known_methods.cpp   the catalogue of known methods and canned examples
//   accounts.cpp        account views
//   governance.cpp      resource credits and witnesses
//   blocks.cpp          chain head and synthesized blocks
//   history.cpp         operations and account history
//   transactions.cpp    transaction lookups
//   debug.cpp           debug block generation
//   broadcast.cpp       the broadcast pipeline (the chain checks and applies, chain/)
//   authority.cpp       transaction hex, signature keys, verify methods
//   content.cpp         posts, votes, replies, blogs, discussions, search
//   follows.cpp         follows and reputation
//   bridge.cpp          community-layer posts, profiles and communities
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json/value.h"
#include "rpc/api_form.h"
#include "state/state.h"

namespace quillfin::rpc {

// Error codes of the service, and no others.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kChainError = -32000;

struct rpcError {
  int code = 0;
  std::string message;
};

inline rpcError invalidParams() { return rpcError{kInvalidParams, "Invalid parameters"}; }

// A handler's answer: a value (absent = no value at all) or an error.
using RpcResult = std::expected<json::Value, rpcError>;

inline RpcResult rpcFail(int code, std::string message) {
  return std::unexpected(rpcError{code, std::move(message)});
}

// One method-table entry: params in, result or error out.
using rpcMethodFunc = std::function<RpcResult(const json::Value& params)>;

// One call's envelope, as the endpoint reads it (endpoint.cpp).
struct callEnvelope;

// The error answer of a request that names no method and no id (one that
// could not be read): {"jsonrpc":"2.0","error":{"code":<code>,"message":
// <message>},"id":null}.
std::string ErrorAnswer(int code, std::string_view message);

class RPCHandler {
 public:
  RPCHandler(state::State& state, bool strict) : state_(state), strict_(strict) {}

  // Fills the method table; called once before serving.
  void initRoutes();

  // Dispatch: the method table, then the catalogue, then "Method not found".
  // Params holding a list (at any depth) of more than 1,000 entries are
  // refused first with -32602 "Invalid parameters: a list of <n> entries is
  // over the limit of 1000".
  RpcResult route(const std::string& method, const json::Value& params) const;

  // The endpoint: takes a request body and gives the answer's text. A
  // result whose text would pass the answer limit is answered with -32603
  // "answer of <method> is too large: <n> bytes, the limit is <limit>"
  // instead.
  //
  // The body is one JSON-RPC 2.0 call object, or a batch: an array of them,
  // answered by an array of their answers in call order, each call served
  // on its own. A call without id is answered with id null when it comes
  // alone, and not at all inside a batch (a batch of such calls only is
  // answered by the empty text: no body). The id must be a text, a number
  // or null and is echoed exactly as sent; "jsonrpc" must be "2.0" and
  // "method" a text. Anything else that is JSON (an id of another kind, a
  // member that is not JSON-RPC 2.0, a value that is not an object, an
  // empty batch, a batch of more than kMaxBatchCalls calls) is answered
  // -32600 "Invalid Request: <why>" with id null; text that is not JSON
  // -32700 "Parse error invalid JSON-RPC payload". Every error answer
  // carries a "data" member shaped as a Hive node's (see error_data.h).
  std::string ServeJSONRPC(std::string_view body) const;

  // The most calls one batch may hold.
  static constexpr size_t kMaxBatchCalls = 1000;

  // Hands a call's answer to whoever sends it, later: `finish` makes the
  // answer (call it where the answer is sent from). Called once, from any
  // thread.
  using AnswerLater = std::function<void(std::function<std::string()> finish)>;
  // The same endpoint, for a caller that can send an answer later: a call
  // that waits for the store to write what it changes (a broadcast) does not
  // keep this thread. It answers nullopt then, after taking `answer_later()`,
  // which it calls once the write is done (on the store's thread). Every
  // other call is answered at once, as by ServeJSONRPC(body).
  std::optional<std::string> ServeJSONRPC(std::string_view body,
                                          const std::function<AnswerLater()>& answer_later) const;

  // The longest result text ServeJSONRPC sends, in bytes: 32 MiB unless set
  // (the list caps and every listing's limit keep real answers far below
  // it). Set before serving.
  static constexpr size_t kDefaultMaxAnswerBytes = size_t{32} << 20;
  void SetMaxAnswerBytes(size_t bytes) { max_answer_bytes_ = bytes; }

  const std::unordered_map<std::string, rpcMethodFunc>& routes() const { return routes_; }
  // The methods answered from a result encoded once at start-up (constant
  // table entries and the catalogue fallback), to the compact result text.
  std::vector<std::pair<std::string, std::string>> precomputedResults() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, answer] : precomputed_) out.emplace_back(name, answer.result_text);
    return out;
  }

  // ---- Catalogue (known_methods.cpp) ----
  RpcResult handleGetMethods() const;
  RpcResult handleGetSignature(const json::Value& params) const;
  RpcResult handleOpenAPIExample(const std::string& method) const;
  // The canned example of a catalogue method, or {} when it cannot be
  // produced (what the dispatch fallback answers, without its log line).
  json::Value cannedExampleOrEmpty(const std::string& method) const;
  // The dispatch fallback: for a catalogue method, logs "Using generic
  // OpenAPI mock response for <name>" at debug level and gives its canned
  // example ({} when the example cannot be produced); nullopt when the name is
  // not in the catalogue.
  std::optional<json::Value> handleKnownOpenAPIMethod(const std::string& method,
                                                      const json::Value& params) const;

  // ---- Broadcast (broadcast.cpp) ----
  RpcResult handleBroadcastTransaction(const json::Value& params) const;
  // Hands a call's result on, later: `finish` makes it. Called once, from
  // any thread.
  using ResumeCall = std::function<void(std::function<RpcResult()> finish)>;
  // The same broadcast without waiting for the store: the result when it
  // ends before the update (a refused signature, bad params); otherwise
  // nullopt, and `resume` is called once the update is written or failed.
  std::optional<RpcResult> handleBroadcastTransactionLater(const json::Value& params,
                                                           ResumeCall resume) const;

  // ---- Authority and signature queries (authority.cpp) ----
  // The hex of a transaction's binary form: of [transaction, ...], and in the
  // database form of {"trx": transaction} or [{"trx": transaction}].
  RpcResult handleGetTransactionHex(const json::Value& params) const;
  RpcResult handleDatabaseTransactionHex(const json::Value& params) const;
  // The keys offered in params; nullopt when an object form had no key list.
  std::optional<std::vector<std::string>> extractAvailableKeys(const json::Value& params) const;
  // Every stored key of the authorities the transaction needs; the fewest
  // offered keys that satisfy them.
  RpcResult handlePotentialSignatures(const json::Value& params) const;
  RpcResult handleRequiredSignatures(const json::Value& params) const;
  // Whether the signatures satisfy the authorities the transaction needs;
  // false for an account named without keys; true for any signatures.
  RpcResult handleVerifyAuthority(const json::Value& params) const;
  RpcResult handleVerifyAccountAuthority(const json::Value& params) const;
  RpcResult handleVerifySignatures(const json::Value& params) const;

  // ---- Chain head and blocks (blocks.cpp) ----
  // The head in the legacy form (condenser_api) and in the appbase form
  // (database_api: NAI assets and a numeric "id").
  RpcResult handleGetDynamicGlobalProperties(const json::Value& params) const;
  RpcResult handleDatabaseDynamicGlobalProperties(const json::Value& params) const;
  RpcResult handleGetBlock(ApiForm form, const json::Value& params) const;
  RpcResult handleGetBlockHeader(const json::Value& params) const;
  RpcResult handleGetBlockRange(const json::Value& params) const;
  RpcResult handleHiveInfo(const json::Value& params) const;
  RpcResult handleDebugHeadBlock(const json::Value& params) const;
  RpcResult handleDBHeadState(const json::Value& params) const;

  // ---- Operations and history (history.cpp) ----
  RpcResult handleCondenserGetOpsInBlock(const json::Value& params) const;
  RpcResult handleGetOpsInBlock(const json::Value& params) const;
  RpcResult handleEnumVirtualOps(const json::Value& params) const;
  RpcResult handleGetAccountHistory(ApiForm form, const json::Value& params) const;

  // ---- Transaction lookups (transactions.cpp) ----
  RpcResult handleGetTransaction(ApiForm form, const json::Value& params) const;
  RpcResult handleIsKnownTransaction(const json::Value& params) const;
  RpcResult handleFindTransaction(const json::Value& params) const;

  // ---- Debug block generation (debug.cpp) ----
  RpcResult handleDebugGenerateBlocks(const json::Value& params) const;
  RpcResult handleDebugGenerateBlocksUntil(const json::Value& params) const;

  // ---- Accounts (accounts.cpp) ----
  RpcResult handleGetAccounts(ApiForm form, const json::Value& params) const;
  RpcResult handleFindAccounts(const json::Value& params) const;
  RpcResult handleGetAccountCount(const json::Value& params) const;
  RpcResult handleLookupAccounts(const json::Value& params) const;
  RpcResult handleLookupAccountNames(const json::Value& params) const;
  RpcResult handleListAccounts(const json::Value& params) const;
  RpcResult handleGetKeyReferences(const json::Value& params) const;

  // ---- Resource credits and witnesses (governance.cpp) ----
  RpcResult handleFindRCAccounts(const json::Value& params) const;
  RpcResult handleListRCAccounts(const json::Value& params) const;
  RpcResult handleLookupWitnessAccounts(const json::Value& params) const;
  RpcResult handleGetWitnessByAccount(const json::Value& params) const;

  // ---- Follows and reputation (follows.cpp) ----
  RpcResult handleGetAccountReputations(const json::Value& params) const;
  RpcResult handleGetFollowers(const json::Value& params) const;
  RpcResult handleGetFollowing(const json::Value& params) const;
  RpcResult handleGetFollowCount(const json::Value& params) const;
  RpcResult handleGetRebloggedBy(const json::Value& params) const;
  RpcResult handleBridgeRelationship(const json::Value& params) const;
  // ---- Vesting delegations (delegations.cpp) ----
  RpcResult handleGetVestingDelegations(const json::Value& params) const;
  RpcResult handleListVestingDelegations(const json::Value& params) const;
  RpcResult handleFindVestingDelegations(const json::Value& params) const;

  // ---- Posts, blogs, discussions, search (content.cpp) ----
  RpcResult handleGetContent(const json::Value& params) const;
  RpcResult handleGetContentReplies(const json::Value& params) const;
  RpcResult handleGetActiveVotes(const json::Value& params) const;
  RpcResult handleFindVotes(const json::Value& params) const;
  RpcResult handleListVotes(const json::Value& params) const;
  RpcResult handleFindComments(const json::Value& params) const;
  RpcResult handleCommentPendingPayouts(const json::Value& params) const;
  RpcResult handleGetBlog(const json::Value& params) const;
  RpcResult handleGetBlogEntries(const json::Value& params) const;
  // Posts in the tag's category (the newest of all without a tag).
  RpcResult handleGetDiscussions(const json::Value& params) const;
  // The tag names an account: its own top-level posts.
  RpcResult handleGetDiscussionsByBlog(const json::Value& params) const;
  // The tag names an account: the top-level posts of the accounts it
  // follows, merged newest first.
  RpcResult handleGetDiscussionsByFeed(const json::Value& params) const;
  RpcResult handleListComments(const json::Value& params) const;
  RpcResult handleSearchText(const json::Value& params) const;
  RpcResult handleSimulateCurvePayouts(const json::Value& params) const;

  // ---- Community layer (bridge.cpp) ----
  RpcResult handleBridgePost(const json::Value& params) const;
  RpcResult handleBridgePostHeader(const json::Value& params) const;
  RpcResult handleBridgeDiscussion(const json::Value& params) const;
  RpcResult handleBridgeAccountPosts(const json::Value& params) const;
  RpcResult handleBridgeRankedPosts(const json::Value& params) const;
  RpcResult handleBridgeProfile(const json::Value& params) const;
  RpcResult handleBridgeProfiles(const json::Value& params) const;
  RpcResult handleBridgeCommunity(const json::Value& params) const;
  RpcResult handleBridgeListCommunities(const json::Value& params) const;
  RpcResult handleBridgeListPopCommunities(const json::Value& params) const;
  RpcResult handleBridgeTrendingTopics(const json::Value& params) const;
  RpcResult handleBridgePayoutStats(const json::Value& params) const;

 private:
  state::State& state_;
  bool strict_;
  size_t max_answer_bytes_ = kDefaultMaxAnswerBytes;
  // An answer that is the same bytes on every call, whatever the params.
  struct precomputedAnswer {
    std::string result_text;      // the compact JSON of the result
    bool from_catalogue = false;  // answered by the catalogue fallback
  };
  // Encodes, once, the answer of every method whose result never changes:
  // the table's constant entries (by calling them) and the catalogue methods
  // the table does not claim. Called at the end of initRoutes.
  void precomputeConstantAnswers(const std::vector<std::string>& constant_routes);

  // A batch's answer (see ServeJSONRPC); nullopt when it answers later.
  struct batchAnswer;
  std::optional<std::string> serveBatch(std::string_view body,
                                        const std::function<AnswerLater()>* answer_later) const;
  // One call's answer: nullopt when it answers later.
  std::optional<std::string> answerCall(const callEnvelope& env,
                                        const std::function<AnswerLater()>* answer_later) const;
  // An error answer, with the data a Hive node gives of it.
  std::string errorAnswer(std::string_view id, int code, std::string_view message,
                          const std::string& method) const;
  // The precomputed answer of `method`, or nullptr.
  const precomputedAnswer* precomputedFor(const std::string& method) const;
  // The answer text of a call, with `id` the id's JSON text.
  std::string answerPrecomputed(const std::string& method, const precomputedAnswer& answer,
                                std::string_view id) const;
  // nullopt: the call answers later through `answer_later` (see
  // ServeJSONRPC); never without it.
  std::optional<std::string> answerRouted(const std::string& method, const json::Value& params,
                                          std::string_view id,
                                          const std::function<AnswerLater()>* answer_later) const;
  // The answer text of a routed call's result.
  std::string answerOf(const std::string& method, const RpcResult& result,
                       std::string_view id) const;
  // The same dispatch as ServeJSONRPC, answering later when it may.
  std::optional<std::string> serve(std::string_view body,
                                   const std::function<AnswerLater()>* answer_later) const;

  // A broadcast's steps: before its update (nullopt: go on), the update,
  // and its result once the update is written or failed: the receipt as a
  // tree, or as its pre-encoded text (the same bytes once written) for a
  // caller that only writes it.
  struct broadcastCall;
  enum class ReceiptForm { kTree, kText };
  std::optional<RpcResult> prepareBroadcast(const json::Value& params, broadcastCall& call) const;
  Status applyBroadcast(broadcastCall& call, state::Txn& txn) const;
  RpcResult finishBroadcast(const broadcastCall& call, const Status& committed,
                            ReceiptForm form) const;

  std::unordered_map<std::string, rpcMethodFunc> routes_;
  // Method name to its precomputed answer; filled by initRoutes, read-only
  // afterwards. The endpoint answers these without calling the handler.
  std::unordered_map<std::string, precomputedAnswer> precomputed_;
  // The names answered by handleBroadcastTransaction, which may answer later.
  std::unordered_set<std::string> broadcast_routes_;
};

}  // namespace quillfin::rpc
