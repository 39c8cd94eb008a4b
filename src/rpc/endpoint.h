// The JSON-RPC endpoint: reads a request, dispatches it through the method
// table to its handler (handlers.h) and writes the answer, within the
// answer limit; a broadcast served over HTTP is answered later, once the
// store has written it.
//
// RPCHandler is built once at start-up; initRoutes() fills the method table
// before the server accepts requests, and afterwards it is only read, so any
// number of requests may be served at once without a lock.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json/value.h"
#include "rpc/handlers.h"
#include "rpc/test_controls.h"
#include "state/state.h"

namespace quillfin::rpc {

// One method-table entry: params in, result or error out.
using rpcMethodFunc = std::function<RpcResult(const json::Value& params)>;

// The error answer of a request that names no method and no id (one that
// could not be read): {"jsonrpc":"2.0","error":{"code":<code>,"message":
// <message>},"id":null}.
std::string ErrorAnswer(int code, std::string_view message);

// One call's envelope, as the endpoint reads it (endpoint.cpp).
struct callEnvelope;

class RPCHandler {
 public:
  // `state` must outlive the endpoint.
  RPCHandler(state::State& state, bool strict) : context_{state, strict, catalogue(), &test_} {}

  // What the test_api methods change (test_controls.h); set its options
  // before serving.
  TestControls& testControls() { return test_; }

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

 private:
  TestControls test_;
  Context context_;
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

  std::unordered_map<std::string, rpcMethodFunc> routes_;
  // Method name to its precomputed answer; filled by initRoutes, read-only
  // afterwards. The endpoint answers these without calling the handler.
  std::unordered_map<std::string, precomputedAnswer> precomputed_;
  // The names answered by handleBroadcastTransaction, which may answer later.
  std::unordered_set<std::string> broadcast_routes_;
};

}  // namespace quillfin::rpc
