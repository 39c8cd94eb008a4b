// The two answer forms of the Hive API. condenser_api answers in the legacy
// form: assets as texts ("1.000 HIVE") and operations as [name, body] pairs.
// Every other API (database_api, block_api, account_history_api, rc_api, ...)
// answers in the appbase form: assets as {"amount", "precision", "nai"}
// objects and operations as {"type": "<name>_operation", "value": body}.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/value.h"

namespace quillfin::rpc {

enum class ApiForm { kLegacy, kAppbase };

// kLegacy for a "condenser_api." method, kAppbase for every other name.
ApiForm FormOfMethod(std::string_view method);

// An asset member of an answer: the legacy text itself in the legacy form;
// in the appbase form its NAI object. A text that is no asset of HIVE, HBD or
// VESTS stays the text in both forms.
json::Value AssetMember(std::string_view legacy_text, ApiForm form);

// A 64-bit integer member as a Hive node writes one in both forms: a number
// from 0 to 2^32 - 1, its decimal text otherwise (as fc writes every value
// wider than 32 bits).
json::Value WideInt(int64_t v);

// One stored operation, whatever form it was broadcast in, in `form`:
// [name, body] with asset texts, or {"type": "<name>_operation", "value":
// body} with NAI objects. A kind or shape the conversion does not know is
// answered as stored.
json::Value OperationMember(const json::Value& op, ApiForm form);

}  // namespace quillfin::rpc
