// Queries around signing, answered from the request alone: a transaction's
// binary form, the keys that may or must sign it (the keys offered), and the
// verify methods (valid, but for an account offered no keys).
#include <optional>
#include <string>
#include <vector>

#include "crypto/hex.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

// {"trx": transaction}; an object without "trx" gives the empty transaction.
struct trxParams {
  crypto::Transaction trx;
  static constexpr auto JsonFields() { return json::Fields(json::F("trx", &trxParams::trx)); }
};

// The key lists of the object form of the signature-key methods.
struct keyListParams {
  std::optional<std::vector<std::string>> available_keys;
  std::optional<std::vector<std::string>> keys;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("available_keys", &keyListParams::available_keys),
                        json::F("keys", &keyListParams::keys));
  }
};

struct accountKeysParams {
  std::string account;
  std::optional<std::vector<std::string>> keys;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &accountKeysParams::account),
                        json::F("keys", &accountKeysParams::keys));
  }
};

std::optional<crypto::Transaction> transactionForHex(const std::string& method,
                                                     const json::Value& params) {
  if (method == "database_api.get_transaction_hex") {
    trxParams named;
    if (json::ReadsCleanly(params, named)) return std::move(named.trx);
    std::vector<trxParams> list;
    if (json::ReadsCleanly(params, list) && !list.empty()) return std::move(list.front().trx);
    return std::nullopt;
  }
  std::vector<crypto::Transaction> list;
  if (json::ReadsCleanly(params, list) && !list.empty()) return std::move(list.front());
  return std::nullopt;
}

}  // namespace

RpcResult RPCHandler::handleGetTransactionHex(const std::string& method,
                                              const json::Value& params) const {
  std::optional<crypto::Transaction> tx = transactionForHex(method, params);
  if (!tx) return std::unexpected(invalidParams());
  Result<crypto::Bytes> bytes = tx->Serialize();
  if (!bytes) return rpcFail(kInvalidParams, bytes.error().message());
  json::Value hex = json::Value::String(crypto::HexEncode(*bytes));
  if (method == "database_api.get_transaction_hex") {
    return json::Value::Object().Set("hex", std::move(hex));
  }
  return hex;
}

std::optional<std::vector<std::string>> RPCHandler::extractAvailableKeys(
    const json::Value& params) const {
  keyListParams named;
  if (json::ReadsCleanly(params, named)) {
    if (named.available_keys && !named.available_keys->empty()) return named.available_keys;
    return named.keys;
  }
  if (params.is_array()) {
    // The transaction and anything else before the key list are passed over.
    for (const json::Value& element : params.items()) {
      if (!element.is_array()) continue;
      std::vector<std::string> keys;
      for (const json::Value& item : element.items()) {
        if (item.is_string()) keys.push_back(item.as_string());
      }
      if (!keys.empty()) return keys;
    }
  }
  return std::vector<std::string>{};
}

RpcResult RPCHandler::handleVerifyAuthority(const std::string& method,
                                            const json::Value& params) const {
  bool valid = true;
  if (method == "database_api.verify_account_authority") {
    accountKeysParams p;
    if (json::ReadsCleanly(params, p) && !p.account.empty() && (!p.keys || p.keys->empty())) {
      valid = false;
    }
  }
  if (method.starts_with("database_api.")) {
    return json::Value::Object().Set("valid", json::Value::Bool(valid));
  }
  return json::Value::Bool(valid);
}

}  // namespace quillfin::rpc
