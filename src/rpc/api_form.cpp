#include "rpc/api_form.h"

#include <string>

#include "crypto/asset.h"
#include "crypto/operations.h"
#include "json/parse.h"

namespace quillfin::rpc {

ApiForm FormOfMethod(std::string_view method) {
  return method.starts_with("condenser_api.") ? ApiForm::kLegacy : ApiForm::kAppbase;
}

json::Value AssetMember(std::string_view legacy_text, ApiForm form) {
  if (form == ApiForm::kAppbase) {
    if (Result<json::Value> object = crypto::AssetObject(legacy_text)) return std::move(*object);
  }
  return json::Value::String(std::string(legacy_text));
}

namespace {

// The body of an operation in either form, or nullptr.
json::Value* bodyOf(json::Value& op) {
  if (op.is_array() && op.items().size() == 2) return &op.items()[1];
  if (op.is_object()) {
    for (json::Member& m : op.members()) {
      if (m.first == "value") return &m.second;
    }
  }
  return nullptr;
}

}  // namespace

json::Value OperationMember(const json::Value& op, ApiForm form) {
  json::Value converted = crypto::ConvertOperation(
      op, form == ApiForm::kLegacy ? crypto::JsonForm::kLegacy : crypto::JsonForm::kHf26);
  // An operation already in the asked form is answered exactly as it was
  // sent (member order, number spellings).
  if (converted == op) return op;
  // A body that only changes its envelope keeps its exact text too.
  if (const std::string* sent = op.kept_text()) {
    Result<json::Document> doc = json::Parse(*sent);
    json::Value* new_body = bodyOf(converted);
    if (doc && new_body) {
      json::Value sent_op = doc->root();
      const json::Value* sent_body = bodyOf(sent_op);
      if (sent_body && !sent_body->raw().empty() && *sent_body == *new_body) {
        *new_body = json::Value::RawText(std::string(sent_body->raw()));
      }
    }
  }
  return converted;
}

json::Value WideInt(int64_t v) {
  if (v >= 0 && v <= 4294967295LL) return json::Value::Int(v);
  return json::Value::String(std::to_string(v));
}

}  // namespace quillfin::rpc
