#include "rpc/api_form.h"

#include <string>

#include "crypto/asset.h"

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

}  // namespace quillfin::rpc
