// The JSON-RPC endpoint: request envelope, dispatch and response envelope.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "json/bind.h"
#include "json/parse.h"
#include "json/write.h"
#include "log/log.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

// The envelope as the binding reads it. Params and id are read by reference
// into the parsed request (no copy of the tree); a member left unread points
// at nothing.
struct jsonRPCRequest {
  std::string jsonrpc;
  std::string method;
  json::ValueRef params;  // nothing when the member is absent
  json::ValueRef id;      // nothing or null both answer null

  static constexpr auto JsonFields() {
    return json::Fields(
        json::F("jsonrpc", &jsonRPCRequest::jsonrpc), json::F("method", &jsonRPCRequest::method),
        json::F("params", &jsonRPCRequest::params), json::F("id", &jsonRPCRequest::id));
  }
};

// The text of a request's id in the answer.
std::string idText(const json::Value& id) {
  // The common ids need no writer.
  if (id.is_absent() || id.is_null()) return "null";
  json::Writer w;
  w.WriteValue(id);
  return w.ok() ? w.Take() : "null";
}

// Whether `literal` is written back as it is: a whole number without sign
// below 10^15 (exact as a double, and written without fraction or exponent).
bool writtenAsIs(std::string_view literal) {
  if (literal.empty() || literal.size() > 15) return false;
  if (literal[0] == '0') return literal.size() == 1;
  return literal.find_first_not_of("0123456789") == std::string_view::npos;
}

// The id text of an id member read without a tree.
std::string idText(const json::TopLevel::Member* id) {
  if (id == nullptr || id->kind == json::Kind::kNull) return "null";
  if (id->kind == json::Kind::kNumber && writtenAsIs(id->raw)) return std::string(id->raw);
  Result<json::Document> doc = json::Parse(id->raw);
  return doc ? idText(doc->root()) : "null";
}

// A request envelope read straight from its members.
struct envelope {
  std::string method;
  std::optional<std::string_view> params;    // the params' source text; nullopt when absent
  const json::Value* params_tree = nullptr;  // the params' tree, when the parse built it
  std::string id = "null";                   // the id's text in the answer
};

enum class envelopeRead {
  kRead,     // every member was read
  kRefused,  // jsonrpc or method is neither a text nor null
  kGeneral,  // a key other than the four, or one of them twice: the
             // general reading decides
};

// Reads an envelope whose members are each exactly one of jsonrpc, method,
// params and id, at most once, the way the binding reads jsonRPCRequest:
// a text member takes a text and leaves null unread; params and id take any
// value.
envelopeRead readEnvelope(const json::TopLevel& top, envelope& out) {
  if (top.kind() != json::Kind::kObject) return envelopeRead::kGeneral;
  bool seen[4] = {};
  for (const json::TopLevel::Member& m : top.members()) {
    static constexpr std::string_view kNames[4] = {"jsonrpc", "method", "params", "id"};
    size_t which = 0;
    while (which < 4 && m.key != kNames[which]) ++which;
    if (which == 4 || seen[which]) return envelopeRead::kGeneral;
    seen[which] = true;
    switch (which) {
      case 0:
      case 1:
        if (m.kind != json::Kind::kString && m.kind != json::Kind::kNull) {
          return envelopeRead::kRefused;
        }
        if (which == 1) out.method = m.text;
        break;
      case 2:
        out.params = m.raw;
        if (!m.tree.is_absent()) out.params_tree = &m.tree;
        break;
      default:
        out.id = idText(&m);
        break;
    }
  }
  return envelopeRead::kRead;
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
bool readPlainEnvelope(std::string_view body, envelope& out) {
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

std::string writeError(std::string_view id, int code, std::string_view message) {
  std::string out = R"({"jsonrpc":"2.0","error":{"code":)";
  out.append(std::to_string(code)).append(R"(,"message":)");
  json::AppendQuoted(out, message);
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

}  // namespace

RpcResult RPCHandler::route(const std::string& method, const json::Value& params) const {
  if (size_t entries = overlongList(params)) {
    return rpcFail(kInvalidParams, fmt::format("Invalid parameters: a list of {} entries is over "
                                               "the limit of {}",
                                               entries, kMaxListEntries));
  }
  if (auto it = routes_.find(method); it != routes_.end()) return it->second(params);
  if (std::optional<json::Value> example = handleKnownOpenAPIMethod(method, params)) {
    return std::move(*example);
  }
  return rpcFail(kMethodNotFound, "Method not found: " + method);
}

std::string ErrorAnswer(int code, std::string_view message) {
  return writeError("null", code, message);
}

std::string RPCHandler::ServeJSONRPC(std::string_view body) const { return *serve(body, nullptr); }

std::optional<std::string> RPCHandler::ServeJSONRPC(
    std::string_view body, const std::function<AnswerLater()>& answer_later) const {
  return serve(body, answer_later ? &answer_later : nullptr);
}

std::optional<std::string> RPCHandler::serve(
    std::string_view body, const std::function<AnswerLater()>* answer_later) const {
  envelope env;
  std::optional<json::TopLevel> top;  // what `env` points into, when parsed
  if (!readPlainEnvelope(body, env)) {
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
    switch (readEnvelope(*top, env)) {
      case envelopeRead::kRefused:
        return parseError();
      case envelopeRead::kGeneral:
        return serveGeneral(body, answer_later);
      case envelopeRead::kRead:
        break;
    }
  }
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
  if (*env.params == "[]" || *env.params == "{}") {
    json::Value empty = *env.params == "[]" ? json::Value::Array() : json::Value::Object();
    empty.set_raw(*env.params);
    return answerRouted(env.method, empty, env.id, answer_later);
  }
  if (env.params_tree) return answerRouted(env.method, *env.params_tree, env.id, answer_later);
  Result<json::Document> params = json::Parse(*env.params);
  if (!params) return parseError();
  return answerRouted(env.method, params->root(), env.id, answer_later);
}

std::optional<std::string> RPCHandler::serveGeneral(
    std::string_view body, const std::function<AnswerLater()>* answer_later) const {
  Result<json::Document> doc = json::Parse(body);
  jsonRPCRequest req;
  if (!doc || !(doc->root().is_object() || doc->root().is_null()) ||
      !json::ReadsCleanly(doc->root(), req)) {
    return parseError();
  }
  const json::Value absent;
  const json::Value& params = req.params.value ? *req.params.value : absent;
  if (log::DebugEnabled()) {
    log::Debug("RPC Call: {} | Params: {}", req.method, params.raw());
  }
  std::string id = idText(req.id.value ? *req.id.value : absent);
  if (const precomputedAnswer* answer = precomputedFor(req.method)) {
    return answerPrecomputed(req.method, *answer, id);
  }
  return answerRouted(req.method, params, id, answer_later);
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
    return writeError(id, kInternalError, message);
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
    std::optional<RpcResult> now = handleBroadcastTransactionLater(
        params, [this, name, id_text = std::string(id),
                 later = (*answer_later)()](std::function<RpcResult()> finish) mutable {
          later([this, name, id_text = std::move(id_text), finish = std::move(finish)] {
            return answerOf(*name, finish(), id_text);
          });
        });
    if (!now) return std::nullopt;
    return answerOf(method, *now, id);
  }
  return answerOf(method, route(method, params), id);
}

std::string RPCHandler::answerOf(const std::string& method, const RpcResult& result,
                                 std::string_view id) const {
  if (!result) {
    log::Warn("RPC Error: {} - {}", result.error().code, result.error().message);
    return writeError(id, result.error().code, result.error().message);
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
      return writeError(id, kInternalError, message);
    }
    out = w.Take();
    if (out.size() - start > max_answer_bytes_) {
      std::string message = fmt::format("answer of {} is too large: {} bytes, the limit is {}",
                                        method, out.size() - start, max_answer_bytes_);
      log::Error("RPC Error: {} - {}", kInternalError, message);
      return writeError(id, kInternalError, message);
    }
    out.push_back(',');
  }
  out.append(R"("id":)").append(id).push_back('}');
  return out;
}

}  // namespace quillfin::rpc
