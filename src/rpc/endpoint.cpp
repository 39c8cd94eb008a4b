// The JSON-RPC endpoint: request envelope, dispatch and response envelope.
#include <fmt/format.h>

#include <string>

#include "json/bind.h"
#include "json/parse.h"
#include "json/write.h"
#include "log/log.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

// A member of the request read as it is, by reference into the parsed
// document (no copy of the tree): the same as a json::Value field.
struct valueRef {
  const json::Value* value = &kAbsent;
  static const json::Value kAbsent;
};
const json::Value valueRef::kAbsent;

Status ReadJson(const json::Value& v, valueRef& out) {
  out.value = &v;
  return Ok();
}
// The binding asks every custom type for both directions; a request is only
// ever read, so nothing calls this.
[[maybe_unused]] void WriteJson(json::Writer& w, const valueRef& ref) { w.WriteValue(*ref.value); }

struct jsonRPCRequest {
  std::string jsonrpc;
  std::string method;
  valueRef params;  // absent when the member is absent
  valueRef id;      // absent or null both answer null

  static constexpr auto JsonFields() {
    return json::Fields(
        json::F("jsonrpc", &jsonRPCRequest::jsonrpc), json::F("method", &jsonRPCRequest::method),
        json::F("params", &jsonRPCRequest::params), json::F("id", &jsonRPCRequest::id));
  }
};

void appendId(std::string& out, const json::Value& id) {
  // The common ids need no writer.
  if (id.is_absent() || id.is_null()) {
    out.append("null");
    return;
  }
  json::Writer w;
  w.WriteValue(id);
  out.append(w.ok() ? w.str() : "null");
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

std::string writeError(const json::Value& id, int code, std::string_view message) {
  std::string out = R"({"jsonrpc":"2.0","error":{"code":)";
  out.append(std::to_string(code)).append(R"(,"message":)");
  json::AppendQuoted(out, message);
  out.append(R"(},"id":)");
  appendId(out, id);
  out.push_back('}');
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
  if (std::optional<json::Value> example = handleKnownOpenAPIMethod(method, params)) {
    return std::move(*example);
  }
  return rpcFail(kMethodNotFound, "Method not found: " + method);
}

std::string ErrorAnswer(int code, std::string_view message) {
  return writeError(json::Value(), code, message);
}

std::string RPCHandler::ServeJSONRPC(std::string_view body) const {
  const json::Value no_id;
  Result<json::Document> doc = json::Parse(body);
  jsonRPCRequest req;
  if (!doc || !(doc->root().is_object() || doc->root().is_null()) ||
      !json::ReadsCleanly(doc->root(), req)) {
    return writeError(no_id, kParseError, "Parse error invalid JSON-RPC payload");
  }

  const json::Value& params = *req.params.value;
  const json::Value& id = *req.id.value;
  if (log::DebugEnabled()) {
    log::Debug("RPC Call: {} | Params: {}", req.method, params.raw());
  }

  // A constant answer: its result bytes were encoded at start-up; only the
  // id is written per call.
  if (auto it = precomputed_.find(req.method); it != precomputed_.end()) {
    if (it->second.from_catalogue) {
      log::Debug("Using generic OpenAPI mock response for {}", req.method);
    }
    const std::string& text = it->second.result_text;
    if (text.size() > max_answer_bytes_) {
      std::string message = fmt::format("answer of {} is too large: {} bytes, the limit is {}",
                                        req.method, text.size(), max_answer_bytes_);
      log::Error("RPC Error: {} - {}", kInternalError, message);
      return writeError(id, kInternalError, message);
    }
    std::string out;
    out.reserve(text.size() + 48);
    out.append(R"({"jsonrpc":"2.0","result":)").append(text).append(R"(,"id":)");
    appendId(out, id);
    out.push_back('}');
    return out;
  }

  RpcResult result = route(req.method, params);
  if (!result) {
    log::Warn("RPC Error: {} - {}", result.error().code, result.error().message);
    return writeError(id, result.error().code, result.error().message);
  }

  std::string out = R"({"jsonrpc":"2.0",)";
  if (!result->is_absent()) {
    json::Writer w;
    w.WriteValue(*result);
    if (!w.ok()) {
      std::string message = "failed to encode result of " + req.method;
      log::Warn("RPC Error: {} - {}", kInternalError, message);
      return writeError(id, kInternalError, message);
    }
    if (w.str().size() > max_answer_bytes_) {
      std::string message = fmt::format("answer of {} is too large: {} bytes, the limit is {}",
                                        req.method, w.str().size(), max_answer_bytes_);
      log::Error("RPC Error: {} - {}", kInternalError, message);
      return writeError(id, kInternalError, message);
    }
    out.reserve(w.str().size() + 48);
    out.append(R"("result":)").append(w.str()).push_back(',');
  }
  out.append(R"("id":)");
  appendId(out, id);
  out.push_back('}');
  return out;
}

}  // namespace quillfin::rpc
