// The JSON-RPC endpoint: request envelope, dispatch and response envelope.
#include "rpc/endpoint.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/bind.h"
#include "json/parse.h"
#include "json/write.h"
#include "log/log.h"
#include "rpc/error_data.h"
#include "rpc/known_methods.h"

namespace quillfin::rpc {
namespace {}  // namespace

// A request envelope as read. Params point into the parsed request (no copy
// of the tree).
struct callEnvelope {
  std::string method;
  std::optional<std::string_view> params;    // the params' source text; nullopt when absent
  const json::Value* params_tree = nullptr;  // the params' tree, when the parse built it
  std::string id = "null";                   // the id's text in the answer: as sent
  bool notification = true;                  // the call has no id member
};

namespace {

// Whether `literal` is written back as it is: a whole number without sign
// below 10^15 (exact as a double, and written without fraction or exponent).
bool writtenAsIs(std::string_view literal) {
  if (literal.empty() || literal.size() > 15) return false;
  if (literal[0] == '0') return literal.size() == 1;
  return literal.find_first_not_of("0123456789") == std::string_view::npos;
}

// Whether a number literal's value is within a double's range (a value that
// would be infinite as a double reads as no number at all; one too small
// for a double is zero, as any reader takes it).
bool withinDoubleRange(std::string_view literal) {
  if (literal.size() < 309 && literal.find_first_of("eE") == std::string_view::npos) return true;
  return std::isfinite(std::strtod(std::string(literal).c_str(), nullptr));
}

// One member of an envelope, whichever reading listed it.
struct memberView {
  std::string_view key;
  json::Kind kind;
  std::string_view raw;     // the value's exact source text
  std::string_view text;    // a string's decoded text
  const json::Value* tree;  // the value's tree, or nullptr when not built
};

memberView viewOf(const json::TopLevel::Member& m) {
  return {m.key, m.kind, m.raw, m.text, m.tree.is_absent() ? nullptr : &m.tree};
}
memberView viewOf(const json::Member& m) {
  return {m.first, m.second.kind(), m.second.raw(),
          m.second.is_string() ? std::string_view(m.second.as_string()) : std::string_view(),
          &m.second};
}

// Reads a JSON-RPC 2.0 call from its members, as the binding matches
// member names (exactly, else without regard to case; a later member
// overwrites an earlier one; null leaves a text unread). Empty when it is
// a call; otherwise why it is not, for the -32600 answer.
template <class Members>
std::optional<std::string> readEnvelope(const Members& members, callEnvelope& out) {
  static constexpr std::string_view kNames[4] = {"jsonrpc", "method", "params", "id"};
  std::optional<std::string_view> version;
  bool has_method = false;
  for (const auto& member : members) {
    const memberView m = viewOf(member);
    size_t which = 0;
    while (which < 4 && m.key != kNames[which]) ++which;
    if (which == 4) {
      which = 0;
      while (which < 4 && !json::NamesFoldEqual(m.key, kNames[which])) ++which;
    }
    switch (which) {
      case 0:
        if (m.kind == json::Kind::kString) {
          version = m.text;
        } else if (m.kind != json::Kind::kNull) {
          return R"(jsonrpc must be "2.0")";
        }
        break;
      case 1:
        if (m.kind == json::Kind::kString) {
          out.method.assign(m.text);
          has_method = true;
        } else if (m.kind != json::Kind::kNull) {
          return "method must be a text";
        }
        break;
      case 2:
        out.params = m.raw;
        out.params_tree = m.tree;
        break;
      case 3:
        if (m.kind != json::Kind::kString && m.kind != json::Kind::kNull &&
            !(m.kind == json::Kind::kNumber && withinDoubleRange(m.raw))) {
          return "id must be a text, a number or null";
        }
        out.id.assign(m.raw);
        out.notification = false;
        break;
      default:
        break;
    }
  }
  if (version != "2.0") return R"(jsonrpc must be "2.0")";
  if (!has_method) return "method must be a text";
  return std::nullopt;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

// Reads the commonest request without a parse: exactly
// {"jsonrpc":"2.0","method":"NAME","params":[],"id":N} (or params {}), with
// no space, NAME made of letters, digits, '_' and '.', and N a number
// written back as it is. Such a body is valid JSON and reads as that
// envelope, so readEnvelope would read the same from its parse. False for
// any other body, which then takes the parse.
bool readPlainEnvelope(std::string_view body, callEnvelope& out) {
  constexpr std::string_view kHead = R"({"jsonrpc":"2.0","method":")";
  constexpr std::string_view kParams = R"(","params":)";
  constexpr std::string_view kId = R"(,"id":)";
  if (!body.starts_with(kHead) || !body.ends_with('}')) return false;
  std::string_view rest = body.substr(kHead.size(), body.size() - kHead.size() - 1);
  size_t name = 0;
  while (name < rest.size() && isNameChar(rest[name])) ++name;
  if (name == 0) return false;
  const std::string_view method = rest.substr(0, name);
  rest.remove_prefix(name);
  if (!rest.starts_with(kParams)) return false;
  rest.remove_prefix(kParams.size());
  const std::string_view params = rest.substr(0, 2);
  if (params != "[]" && params != "{}") return false;
  rest.remove_prefix(params.size());
  if (!rest.starts_with(kId)) return false;
  rest.remove_prefix(kId.size());
  if (!writtenAsIs(rest)) return false;
  out.method.assign(method);
  out.params = params;
  out.id.assign(rest);
  return true;
}

// A real node refuses a list parameter longer than this, so that no request
// makes its answer grow with the size of the request.
constexpr size_t kMaxListEntries = 1000;

// The length of the first list in `v` (at any depth) longer than
// kMaxListEntries, or 0 when there is none.
size_t overlongList(const json::Value& v) {
  if (v.is_array()) {
    if (v.items().size() > kMaxListEntries) return v.items().size();
    for (const json::Value& item : v.items()) {
      if (size_t n = overlongList(item)) return n;
    }
  } else if (v.is_object()) {
    for (const json::Member& m : v.members()) {
      if (size_t n = overlongList(m.second)) return n;
    }
  }
  return 0;
}

std::string writeError(std::string_view id, int code, std::string_view message,
                       std::string_view method = {}, MethodApi api = MethodApi::kUnknown) {
  std::string out = R"({"jsonrpc":"2.0","error":{"code":)";
  out.append(std::to_string(code)).append(R"(,"message":)");
  json::AppendQuoted(out, message);
  out.append(R"(,"data":)");
  AppendErrorData(out, code, message, method, api);
  out.append(R"(},"id":)").append(id).push_back('}');
  return out;
}

// The bytes of the pre-encoded texts in `v`: room to keep for its answer,
// so that writing those texts does not move what was written before them.
size_t preEncodedBytes(const json::Value& v) {
  if (v.kind() == json::Kind::kRawText) return v.as_string().size();
  size_t bytes = 0;
  for (const json::Value& item : v.items()) bytes += preEncodedBytes(item) + 1;
  for (const json::Member& m : v.members()) bytes += preEncodedBytes(m.second) + m.first.size() + 4;
  return bytes;
}

std::string parseError() {
  return writeError("null", kParseError, "Parse error invalid JSON-RPC payload");
}

// The answer to what is not a JSON-RPC 2.0 call: why, with id null.
std::string invalidRequest(std::string_view why) {
  return writeError("null", kInvalidRequest, fmt::format("Invalid Request: {}", why));
}

// Joins a batch's answers into its answer: an array, or nothing at all
// when every call was a notification.
std::string joinBatch(const std::vector<std::string>& answers) {
  size_t bytes = 2;
  for (const std::string& a : answers) bytes += a.size() + 1;
  std::string out;
  out.reserve(bytes);
  for (const std::string& a : answers) {
    if (a.empty()) continue;
    out.push_back(out.empty() ? '[' : ',');
    out.append(a);
  }
  if (!out.empty()) out.push_back(']');
  return out;
}

}  // namespace

RpcResult RPCHandler::route(const std::string& method, const json::Value& params) const {
  if (size_t entries = overlongList(params)) {
    return rpcFail(kInvalidParams, fmt::format("Invalid parameters: a list of {} entries is over "
                                               "the limit of {}",
                                               entries, kMaxListEntries));
  }
  if (auto it = routes_.find(method); it != routes_.end()) return it->second(params);
  if (std::optional<json::Value> example = KnownOpenAPIMethod(context_.catalogue, method)) {
    return std::move(*example);
  }
  return rpcFail(kMethodNotFound, "Method not found: " + method);
}

std::unexpected<rpcError> limitRefused(int64_t asked, int64_t most) {
  return rpcFail(
      kInvalidParams,
      fmt::format("Invalid parameters: limit {} is over the maximum of {}", asked, most));
}

std::unexpected<rpcError> limitRefused(double asked, int64_t most) {
  const double whole = std::trunc(asked);
  return limitRefused(whole >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(whole), most);
}

std::string ErrorAnswer(int code, std::string_view message) {
  return writeError("null", code, message);
}

std::string RPCHandler::errorAnswer(std::string_view id, int code, std::string_view message,
                                    const std::string& method) const {
  MethodApi api = MethodApi::kUnknown;
  if (code == kMethodNotFound) {
    const std::string_view prefix = std::string_view(method).substr(0, method.rfind('.') + 1);
    auto servedHere = [&](const std::string& name) {
      return !prefix.empty() && name.starts_with(prefix) &&
             name.find('.', prefix.size()) == std::string::npos;
    };
    for (const auto& [name, unused] : routes_) {
      if (servedHere(name)) api = MethodApi::kKnown;
    }
    for (const std::string& name : context_.catalogue.knownHiveAPIMethods) {
      if (servedHere(name)) api = MethodApi::kKnown;
    }
  }
  return writeError(id, code, message, method, api);
}

std::string RPCHandler::ServeJSONRPC(std::string_view body) const { return *serve(body, nullptr); }

std::optional<std::string> RPCHandler::ServeJSONRPC(
    std::string_view body, const std::function<AnswerLater()>& answer_later) const {
  return serve(body, answer_later ? &answer_later : nullptr);
}

std::optional<std::string> RPCHandler::serve(
    std::string_view body, const std::function<AnswerLater()>* answer_later) const {
  callEnvelope env;
  std::optional<json::TopLevel> top;  // what `env` points into, when parsed
  if (!readPlainEnvelope(body, env)) {
    const size_t first = body.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && body[first] == '[')
      return serveBatch(body, answer_later);
    // The params' tree is built in the same parse, unless a method named
    // before them is answered without it.
    Result<json::TopLevel> parsed = json::ParseTopLevel(
        body, "params", [this](const std::vector<json::TopLevel::Member>& before) {
          for (const json::TopLevel::Member& m : before) {
            if (m.key == "method") return precomputedFor(m.text) == nullptr;
          }
          return true;
        });
    if (!parsed) return parseError();
    top = std::move(*parsed);
    if (top->kind() != json::Kind::kObject) return invalidRequest("not a call object");
    if (std::optional<std::string> why = readEnvelope(top->members(), env)) {
      return invalidRequest(*why);
    }
  }
  // A call without id is answered all the same (with id null): Hive nodes
  // behind the usual proxies answer one, and clients sending one wait for
  // it. Only inside a batch does a call without id go unanswered.
  return answerCall(env, answer_later);
}

std::optional<std::string> RPCHandler::answerCall(
    const callEnvelope& env, const std::function<AnswerLater()>* answer_later) const {
  if (log::DebugEnabled()) {
    log::Debug("RPC Call: {} | Params: {}", env.method, env.params.value_or(std::string_view()));
  }
  if (const precomputedAnswer* answer = precomputedFor(env.method)) {
    return answerPrecomputed(env.method, *answer, env.id);
  }
  // The params tree, built from the member's text: the tree the whole
  // request's parse would have held. No params and empty ones need no
  // parse.
  if (!env.params) return answerRouted(env.method, json::Value(), env.id, answer_later);
  if (env.params_tree) return answerRouted(env.method, *env.params_tree, env.id, answer_later);
  if (*env.params == "[]" || *env.params == "{}") {
    json::Value empty = *env.params == "[]" ? json::Value::Array() : json::Value::Object();
    empty.set_raw(*env.params);
    return answerRouted(env.method, empty, env.id, answer_later);
  }
  Result<json::Document> params = json::Parse(*env.params);
  if (!params) return parseError();
  return answerRouted(env.method, params->root(), env.id, answer_later);
}

// A batch's calls are answered in order, each on its own. Broadcasts among
// them may answer later: the batch then answers once the last of them has.
// `pending` counts the calls not yet answered plus one for the pass over
// them, so that whoever brings it to zero (the pass, or the last broadcast
// on the store's thread) sends the answer.
struct RPCHandler::batchAnswer {
  std::vector<std::string> answers;  // in call order; empty: no answer
  // A later call's answer, made where the batch's answer is sent from.
  std::vector<std::function<std::string()>> later;
  std::vector<char> dropped;  // the call has no id: its answer is made and dropped
  std::atomic<size_t> pending{0};
  AnswerLater send;  // taken with the first call that may answer later
};

std::optional<std::string> RPCHandler::serveBatch(
    std::string_view body, const std::function<AnswerLater()>* answer_later) const {
  Result<json::Document> doc = json::Parse(body);
  if (!doc || !doc->root().is_array()) return parseError();
  const std::vector<json::Value>& calls = doc->root().items();
  if (calls.empty()) return invalidRequest("an empty batch");
  if (calls.size() > kMaxBatchCalls) {
    return invalidRequest(
        fmt::format("a batch of {} calls is over the limit of {}", calls.size(), kMaxBatchCalls));
  }
  auto batch = std::make_shared<batchAnswer>();
  batch->answers.resize(calls.size());
  batch->later.resize(calls.size());
  batch->dropped.resize(calls.size());
  batch->pending = calls.size() + 1;
  // Sends the whole answer; called once every call is answered.
  auto finishBatch = [](const std::shared_ptr<batchAnswer>& b) {
    b->send([b] {
      for (size_t i = 0; i < b->answers.size(); ++i) {
        if (!b->later[i]) continue;
        std::string answer = b->later[i]();
        if (!b->dropped[i]) b->answers[i] = std::move(answer);
      }
      return joinBatch(b->answers);
    });
  };
  size_t answered_now = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const json::Value& call = calls[i];
    callEnvelope env;
    std::optional<std::string> why;
    if (!call.is_object()) {
      why = "not a call object";
    } else {
      why = readEnvelope(call.members(), env);
    }
    if (why) {
      batch->answers[i] = invalidRequest(*why);
      ++answered_now;
      continue;
    }
    // A call that answers later hands its answer to its slot of the batch.
    std::function<AnswerLater()> slot_later;
    if (answer_later) {
      slot_later = [&batch, answer_later, i, finishBatch]() -> AnswerLater {
        if (!batch->send) batch->send = (*answer_later)();
        return [batch, i, finishBatch](std::function<std::string()> finish) {
          batch->later[i] = std::move(finish);
          if (batch->pending.fetch_sub(1) == 1) finishBatch(batch);
        };
      };
    }
    batch->dropped[i] = env.notification;
    std::optional<std::string> answer = answerCall(env, slot_later ? &slot_later : nullptr);
    if (!answer) continue;
    ++answered_now;
    if (!env.notification) batch->answers[i] = std::move(*answer);
  }
  const bool deferred = answered_now < calls.size();
  if (batch->pending.fetch_sub(answered_now + 1) != answered_now + 1) return std::nullopt;
  if (!deferred) return joinBatch(batch->answers);
  finishBatch(batch);
  return std::nullopt;
}

const RPCHandler::precomputedAnswer* RPCHandler::precomputedFor(const std::string& method) const {
  auto it = precomputed_.find(method);
  return it == precomputed_.end() ? nullptr : &it->second;
}

// A constant answer: its result bytes were encoded at start-up; only the id
// is written per call.
std::string RPCHandler::answerPrecomputed(const std::string& method,
                                          const precomputedAnswer& answer,
                                          std::string_view id) const {
  if (answer.from_catalogue) log::Debug("Using generic OpenAPI mock response for {}", method);
  const std::string& text = answer.result_text;
  if (text.size() > max_answer_bytes_) {
    std::string message = fmt::format("answer of {} is too large: {} bytes, the limit is {}",
                                      method, text.size(), max_answer_bytes_);
    log::Error("RPC Error: {} - {}", kInternalError, message);
    return errorAnswer(id, kInternalError, message, method);
  }
  std::string out;
  out.reserve(text.size() + 48);
  out.append(R"({"jsonrpc":"2.0","result":)").append(text).append(R"(,"id":)");
  out.append(id).push_back('}');
  return out;
}

std::optional<std::string> RPCHandler::answerRouted(
    const std::string& method, const json::Value& params, std::string_view id,
    const std::function<AnswerLater()>* answer_later) const {
  if (auto route = answer_later ? broadcast_routes_.find(method) : broadcast_routes_.end();
      route != broadcast_routes_.end() && overlongList(params) == 0) {
    // The id's text is kept for the answer: `id` points into the request.
    // The method's name is the table's, which outlives the call; each
    // closure is called once and hands what it holds on.
    const std::string* name = &*route;
    std::optional<HandlerResult> now = handleBroadcastTransactionLater(
        context_, params,
        [this, name, id_text = std::string(id),
         later = (*answer_later)()](std::function<HandlerResult()> finish) mutable {
          later([this, name, id_text = std::move(id_text), finish = std::move(finish)] {
            return answerOf(*name, Answered(finish()), id_text);
          });
        });
    if (!now) return std::nullopt;
    return answerOf(method, Answered(std::move(*now)), id);
  }
  return answerOf(method, route(method, params), id);
}

std::string RPCHandler::answerOf(const std::string& method, const RpcResult& result,
                                 std::string_view id) const {
  if (!result) {
    if (!result.error().logged) {
      log::Warn("RPC Error: {} - {}", result.error().code, result.error().message);
    }
    return errorAnswer(id, result.error().code, result.error().message, method);
  }
  std::string out = R"({"jsonrpc":"2.0",)";
  if (!result->is_absent()) {
    if (size_t room = preEncodedBytes(*result)) out.reserve(room + id.size() + 64);
    out.append(R"("result":)");
    const size_t start = out.size();
    // The result is written straight after the envelope's head.
    json::Writer w(std::move(out));
    w.WriteValue(*result);
    if (!w.ok()) {
      std::string message = "failed to encode result of " + method;
      log::Warn("RPC Error: {} - {}", kInternalError, message);
      return errorAnswer(id, kInternalError, message, method);
    }
    out = w.Take();
    if (out.size() - start > max_answer_bytes_) {
      std::string message = fmt::format("answer of {} is too large: {} bytes, the limit is {}",
                                        method, out.size() - start, max_answer_bytes_);
      log::Error("RPC Error: {} - {}", kInternalError, message);
      return errorAnswer(id, kInternalError, message, method);
    }
    out.push_back(',');
  }
  out.append(R"("id":)").append(id).push_back('}');
  return out;
}

}  // namespace quillfin::rpc
