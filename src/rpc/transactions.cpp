// Transaction lookups by id: is it known, how final is it, what did it hold.
// Store failures are never reported here: they read as unknown, or as the
// fallback transaction (strict mode: as an unknown id).
#include <string>
#include <vector>

#include "base/timetext.h"
#include "json/bind.h"
#include "json/parse.h"
#include "rpc/api_form.h"
#include "rpc/handlers.h"
#include "state/head.h"

namespace quillfin::rpc {
namespace {

// The three member names a client may carry the id under.
struct idMembers {
  std::string id;
  std::string transaction_id;
  std::string trx_id;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("id", &idMembers::id),
                        json::F("transaction_id", &idMembers::transaction_id),
                        json::F("trx_id", &idMembers::trx_id));
  }
  const std::string& first() const {
    if (!id.empty()) return id;
    if (!transaction_id.empty()) return transaction_id;
    return trx_id;
  }
};

// The operation of the fallback transaction, written exactly as it stands.
constexpr char kFallbackOperation[] =
    R"(["transfer",{"from":"initminer","to":"wrenfield","amount":"100.000 HIVE","memo":"fallback mock transaction"}])";

// The fallback's operation in `form`: the legacy form exactly as written above.
json::Value fallbackOperation(ApiForm form) {
  if (form == ApiForm::kLegacy) return json::Value::RawText(kFallbackOperation);
  static const json::Value parsed = json::ParseValue(kFallbackOperation).value_or(json::Value());
  return OperationMember(parsed, form);
}

// The id in params: ["id", ...], {"id"|"transaction_id"|"trx_id": id}, or
// [{...}, ...]; the empty text when none of these gives one.
std::string parseTransactionID(const json::Value& params) {
  return json::FirstShape<std::string>(
             params,
             json::FrontOf<std::string>(),                 // ["id", ...]
             json::As<idMembers>(&idMembers::first),       // {"id": id}
             json::FrontOf<idMembers>(&idMembers::first))  // [{"id": id}, ...]
      .value_or("");
}

// The expiration a status lookup may carry: {"transaction_id": ..,
// "expiration": ".."}.
struct expirationMember {
  std::string expiration;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("expiration", &expirationMember::expiration));
  }
};

// How far back a status lookup tracks expired transactions: 64,000 blocks,
// a node's default tracking depth.
constexpr int64_t kTrackedExpiredSeconds = 64000 * state::kBlockInterval.count();

// The status of an id the store does not hold whose transaction expires at
// `expiration` on the chain `head` describes: unknown until it expires, then
// expired (reversible until its expiration is at or before the last
// irreversible block's time), too old once it lies beyond the tracked depth.
const char* unstoredStatus(const state::DynamicProperties& head, int64_t expiration) {
  const int64_t now = state::BlockTime(head, head.head_block_number);
  if (expiration > now) return "unknown";
  if (expiration < now - kTrackedExpiredSeconds) return "too_old";
  if (expiration <= state::BlockTime(head, head.last_irreversible_block_num)) {
    return "expired_irreversible";
  }
  return "expired_reversible";
}

// A stored transaction as get_transaction answers it: the record's members
// in stored order, operations in `form`, and lists never filled as [].
json::Value transactionView(const state::TransactionData& tx, ApiForm form) {
  auto list = [](const auto& stored, auto each) {
    json::Value out = json::Value::Array();
    if (stored) {
      for (const auto& e : *stored) out.Push(each(e));
    }
    return out;
  };
  return json::Value::Record()
      .Set("transaction_id", json::Value::String(tx.transaction_id))
      .Set("block_num", json::Value::Uint(tx.block_num))
      .Set("transaction_num", json::Value::Uint(tx.transaction_num))
      .Set("ref_block_num", json::Value::Uint(tx.ref_block_num))
      .Set("ref_block_prefix", json::Value::Uint(tx.ref_block_prefix))
      .Set("expiration", json::Value::String(tx.expiration))
      .Set("operations",
           list(tx.operations, [form](const json::Value& op) { return OperationMember(op, form); }))
      .Set("extensions", list(tx.extensions, [](const json::Value& e) { return e; }))
      .Set("signatures",
           list(tx.signatures, [](const std::string& sig) { return json::Value::String(sig); }));
}

json::Value fallbackTransaction(const std::string& id, ApiForm form) {
  return json::Value::Record()
      .Set("transaction_id", json::Value::String(id))
      .Set("block_num", json::Value::Uint(100000))
      .Set("transaction_num", json::Value::Uint(0))
      .Set("ref_block_num", json::Value::Uint(1097))
      .Set("ref_block_prefix", json::Value::Uint(2181793527))
      .Set("expiration", json::Value::String("2026-05-26T18:00:00"))
      .Set("operations", json::Value::Array({fallbackOperation(form)}))
      .Set("extensions", json::Value::Array())
      .Set("signatures", json::Value::Array());
}

}  // namespace

HandlerResult handleIsKnownTransaction(const Context& ctx, const json::Value& params) {
  std::string id = parseTransactionID(params);
  if (id.empty()) return std::unexpected(invalidParams());
  return json::Value::Bool(ctx.store.GetTransaction(id).has_value());
}

HandlerResult handleFindTransaction(const Context& ctx, const json::Value& params) {
  std::string id = parseTransactionID(params);
  if (id.empty()) return std::unexpected(invalidParams());
  auto status = [](const char* text) {
    return json::Value::Object().Set("status", json::Value::String(text));
  };
  Result<state::TransactionData> tx = ctx.store.GetTransaction(id);
  Result<state::DynamicProperties> props = ctx.store.GetDynamicProperties();
  if (!tx) {
    Result<std::string> expiration_text = json::FirstShape<std::string>(
        params, json::As<expirationMember>([](const expirationMember& m) { return m.expiration; }));
    if (!props || !expiration_text) return status("unknown");
    Result<int64_t> expiration = ParseTimeText(*expiration_text);
    if (!expiration) return status("unknown");
    return status(unstoredStatus(*props, *expiration));
  }
  if (!props || props->last_irreversible_block_num < tx->block_num) {
    return status("within_reversible_block");
  }
  return status("within_irreversible_block");
}

HandlerResult handleGetTransaction(const Context& ctx, ApiForm form, const json::Value& params) {
  std::string id = parseTransactionID(params);
  if (id.empty()) return std::unexpected(invalidParams());
  Result<state::TransactionData> tx = ctx.store.GetTransaction(id);
  // Strict mode makes nothing up: an unknown id is refused, naming it, as a
  // Hive node refuses it.
  if (!tx && ctx.strict) return rpcFail(kChainError, "Unknown Transaction " + id);
  if (!tx) return fallbackTransaction(id, form);
  return transactionView(*tx, form);
}

}  // namespace quillfin::rpc
