// Queries around signing: a transaction's binary form; the keys that may
// sign it (get_potential_signatures: the stored keys of every authority its
// operations need) and the ones of those offered that must
// (get_required_signatures); and whether its signatures satisfy those
// authorities (verify_authority). The authorities come from the operation
// table (rpc/signers.h). Params without a readable transaction are answered
// as before any transaction was looked at: the keys offered, and valid.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "crypto/hex.h"
#include "crypto/signature.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "rpc/handlers.h"
#include "rpc/signers.h"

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

json::Value keysAnswer(const std::optional<std::vector<std::string>>& keys) {
  if (!keys) return json::Value::Null();
  json::Value list = json::Value::Array();
  for (const std::string& k : *keys) list.Push(json::Value::String(k));
  return list;
}

// The transaction of a signature-key or verify query: the "trx" member of
// the object form, or the first element of the positional form when it is
// an object; nullopt when params hold none that reads.
std::optional<crypto::Transaction> queryTransaction(const json::Value& params) {
  const json::Value* trx = nullptr;
  if (params.is_object()) {
    trx = params.Find("trx");
  } else if (params.is_array() && !params.items().empty()) {
    trx = &params.items().front();
  }
  if (!trx || !trx->is_object()) return std::nullopt;
  crypto::Transaction tx;
  if (!json::ReadsCleanly(*trx, tx)) return std::nullopt;
  return tx;
}

}  // namespace

RpcResult RPCHandler::handleSignatureKeys(const std::string& method,
                                          const json::Value& params) const {
  std::optional<std::vector<std::string>> offered = extractAvailableKeys(params);
  std::optional<crypto::Transaction> tx = queryTransaction(params);
  if (!tx) return keysAnswer(offered);

  const std::vector<crypto::RequiredAuthority> required = RequiredAuthoritiesOf(*tx);
  const AccountKeys accounts(state_, required);
  std::vector<std::string> keys;
  auto add = [&](const std::string& key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  if (method.ends_with(".get_potential_signatures")) {
    for (const crypto::RequiredAuthority& r : required) {
      for (const std::string& key : accounts.KeysFor(r)) add(key);
    }
    return keysAnswer(keys);
  }
  // The fewest offered keys, taken in the order offered, that satisfy every
  // authority in turn.
  const std::vector<std::string> none;
  const std::vector<std::string>& available = offered ? *offered : none;
  for (const crypto::RequiredAuthority& r : required) {
    auto satisfies = [&](const std::string& key) { return accounts.Satisfies(key, r); };
    if (std::any_of(keys.begin(), keys.end(), satisfies)) continue;
    auto key = std::find_if(available.begin(), available.end(), satisfies);
    if (key == available.end()) return rpcFail(kChainError, MissingAuthorityText(r));
    add(*key);
  }
  return keysAnswer(keys);
}

RpcResult RPCHandler::handleGetTransactionHex(const std::string& method,
                                              const json::Value& params) const {
  std::optional<crypto::Transaction> tx = transactionForHex(method, params);
  if (!tx) return std::unexpected(invalidParams());
  Result<crypto::Bytes> bytes = tx->Serialize();
  if (!bytes) return rpcFail(kInvalidParams, bytes.error().message());
  return json::Value::String(crypto::HexEncode(*bytes));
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
  if (method.ends_with(".verify_authority")) {
    // The signers recovered over the legacy digest (and the hf26 one where
    // that satisfies more) against the authorities the operations need.
    if (std::optional<crypto::Transaction> tx = queryTransaction(params)) {
      const std::vector<crypto::RequiredAuthority> required = RequiredAuthoritiesOf(*tx);
      std::vector<std::string> signers;
      if (!required.empty() && tx->signatures && !tx->signatures->empty()) {
        Result<std::vector<std::string>> keys = crypto::VerifySignatures(*tx, crypto::kChainID);
        if (!keys) {
          return rpcFail(kChainError, "signature verification failed: " + keys.error().message());
        }
        signers = std::move(*keys);
      }
      SignatureCoverage coverage = CoverAuthorities(state_, *tx, required, signers);
      if (coverage.missing) return rpcFail(kChainError, *coverage.missing);
    }
  }
  if (method == "database_api.verify_account_authority") {
    accountKeysParams p;
    if (json::ReadsCleanly(params, p) && !p.account.empty() && (!p.keys || p.keys->empty())) {
      valid = false;
    }
  }
  return json::Value::Bool(valid);
}

}  // namespace quillfin::rpc
