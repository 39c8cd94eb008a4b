// The catalogue of known methods and the handlers built on it.
#include "rpc/known_methods.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "json/bind.h"
#include "json/parse.h"
#include "log/log.h"
#include "rpc/handlers.h"

// Reads an embedded JSON object, keyed by method name, into a set of known names and a map of
// compact example texts, and answers method listings, signatures and canned examples from them.
// The catalogue is built on the first call of catalogue() and shared by later calls. Data that
// cannot be read stops the process, while an example that fails later costs only that one answer.
extern const unsigned char kOpenAPIMockResponsesData[];
// The array is declared without a bound, so its length has to come separately.
extern const std::size_t kOpenAPIMockResponsesData_size;

namespace quillfin::rpc {
namespace {

// Never returns, which is why buildCatalogue can use doc and text right after its checks.
[[noreturn]] void badCatalogue(const std::string& why) {
  std::fprintf(stderr, "invalid method catalogue: %s\n", why.c_str());
  std::abort();
}

Catalogue buildCatalogue() {
  std::string_view data(reinterpret_cast<const char*>(kOpenAPIMockResponsesData),
                        kOpenAPIMockResponsesData_size);
  Result<json::Document> doc = json::Parse(data);
  if (!doc) badCatalogue(doc.error().message());
  if (!doc->root().is_object()) badCatalogue("not an object");
  Catalogue c;
  c.knownHiveAPIMethods.reserve(doc->root().members().size());
  c.openAPIMockResponses.reserve(doc->root().members().size());
  for (const json::Member& m : doc->root().members()) {
    // Kept as text of its own, since the parsed document goes away when this function ends.
    Result<std::string> text = json::Minify(m.second.raw());
    if (!text) badCatalogue(m.first + ": " + text.error().message());
    c.knownHiveAPIMethods.insert(m.first);
    c.openAPIMockResponses[m.first] = std::move(*text);
  }
  return c;
}

// {"method": text}, as "jsonrpc.get_signature" reads it.
struct SignatureQuery {
  std::string method;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("method", &SignatureQuery::method));
  }
};

}  // namespace

const Catalogue& catalogue() {
  // A function-local static is initialized once even when several threads arrive together, so
  // concurrent handlers need no lock.
  static const Catalogue c = buildCatalogue();
  return c;
}

RpcResult OpenAPIExample(const Catalogue& catalogue, const std::string& method) {
  const auto& examples = catalogue.openAPIMockResponses;
  auto it = examples.find(method);
  if (it != examples.end()) {
    if (Result<json::Value> v = json::ParseValue(it->second)) return std::move(*v);
  }
  return rpcFail(kInternalError, "invalid OpenAPI mock response for " + method);
}

std::optional<json::Value> KnownOpenAPIMethod(const Catalogue& catalogue,
                                              const std::string& method) {
  if (!catalogue.knownHiveAPIMethods.contains(method)) return std::nullopt;
  log::Debug("Using generic OpenAPI mock response for {}", method);
  return CannedExampleOrEmpty(catalogue, method);
}

json::Value CannedExampleOrEmpty(const Catalogue& catalogue, const std::string& method) {
  RpcResult example = OpenAPIExample(catalogue, method);
  if (!example) return json::Value::Object();
  return std::move(*example);
}

HandlerResult handleGetMethods(const Context& ctx) {
  std::vector<std::string> names(ctx.catalogue.knownHiveAPIMethods.begin(),
                                 ctx.catalogue.knownHiveAPIMethods.end());
  for (std::string& own : OwnListedMethods()) names.push_back(std::move(own));
  std::sort(names.begin(), names.end());
  json::Value list = json::Value::Array();
  for (std::string& n : names) list.Push(json::Value::String(std::move(n)));
  return list;
}

HandlerResult handleGetSignature(const Context& ctx, const json::Value& params) {
  using Q = SignatureQuery;
  const std::string method =
      json::FirstShape<std::string>(params,
                                    json::As<Q>(json::NonEmpty(&Q::method)),  // {"method": name}
                                    json::FrontOf<Q>(&Q::method))  // [{"method": name}, ...]
          .value_or("");
  if (method.empty()) return std::unexpected(invalidParams());
  if (!ctx.catalogue.knownHiveAPIMethods.contains(method)) {
    return rpcFail(kMethodNotFound, "Method not found: " + method);
  }
  RpcResult example = OpenAPIExample(ctx.catalogue, method);
  json::Value args = json::Value::Object()
                         .Set("method", json::Value::String(method))
                         .Set("params", json::Value::String(kSignatureParamsText));
  return json::Value::Object()
      .Set("args", std::move(args))
      .Set("ret", example ? std::move(*example) : json::Value::Null());
}

}  // namespace quillfin::rpc
