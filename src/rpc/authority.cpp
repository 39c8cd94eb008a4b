// Queries around signing: a transaction's binary form; the keys that may
// sign it (get_potential_signatures: the keys of every authority its
// operations need, and of the accounts those name) and the ones of those
// offered that must (get_required_signatures); and whether its signatures
// satisfy those authorities (verify_authority). All three evaluate
// authorities as a broadcast is checked (chain/signers.h). Params without a readable transaction
// are answered as before any transaction was looked at: the keys offered, and valid.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chain/signers.h"
#include "chain/validation.h"
#include "crypto/hash.h"
#include "crypto/hex.h"
#include "crypto/signature.h"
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

using Text = json::Lenient<std::string>;

struct accountKeysParams {
  std::string account;
  std::optional<std::vector<std::string>> keys;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &accountKeysParams::account),
                        json::F("keys", &accountKeysParams::keys));
  }
};

// The hex text of a transaction's binary form; -32602 without a transaction.
HandlerResult hexAnswer(const Result<crypto::Transaction>& tx) {
  if (!tx) return std::unexpected(invalidParams());
  Result<crypto::Bytes> bytes = tx->Serialize();
  if (!bytes) return rpcFail(kInvalidParams, bytes.error().message());
  return json::Value::String(crypto::HexEncode(*bytes));
}

void addOnce(std::vector<std::string>& keys, const std::string& key) {
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

json::Value keysAnswer(const std::optional<std::vector<std::string>>& keys) {
  if (!keys) return json::Value::Null();
  json::Value list = json::Value::Array();
  for (const std::string& k : *keys) list.Push(json::Value::String(k));
  return list;
}

// The transaction of a signature-key or verify query: the "trx" member of
// the object form, or the first element of the positional form; fails when
// params hold none that reads.
Result<crypto::Transaction> queryTransaction(const json::Value& params) {
  using Tx = std::optional<crypto::Transaction>;
  // Only a member named exactly "trx" counts (the last one, when repeated).
  auto exactTrx = [](const json::Value& object) -> Tx {
    const json::Value* trx = object.Find("trx");
    Tx tx;
    if (trx == nullptr || !json::ReadsCleanly(*trx, tx)) return std::nullopt;
    return tx;
  };
  return json::FirstShape<crypto::Transaction>(
      params,
      json::As<json::Value>(exactTrx),  // {"trx": transaction}
      json::Positions<Tx>());           // [transaction, ...]
}

// The first list in params holding a text: [transaction, [key, ...], ...].
std::vector<std::string> firstKeyList(
    const std::vector<json::Lenient<std::vector<Text>>>& elements) {
  for (const json::Lenient<std::vector<Text>>& element : elements) {
    if (!element.value) continue;
    std::vector<std::string> keys = json::ValuesOf(*element.value);
    if (!keys.empty()) return keys;
  }
  return {};
}

// The key lists of the object form: "available_keys" unless empty, else "keys".
std::optional<std::vector<std::string>> namedKeys(const keyListParams& named) {
  if (named.available_keys && !named.available_keys->empty()) return named.available_keys;
  return named.keys;
}

// The keys offered in params; nullopt when an object form had no key list.
std::optional<std::vector<std::string>> extractAvailableKeys(const json::Value& params) {
  // The object form answers null when it names no keys; the positional form
  // passes over the transaction and anything else before the key list.
  using Keys = std::optional<std::vector<std::string>>;
  return json::FirstShape<Keys>(
             params,
             json::As<keyListParams>(namedKeys),  // {"available_keys"|"keys": [key, ...]}
             json::As<std::vector<json::Lenient<std::vector<Text>>>>(firstKeyList))  // [tx, [key]]
      .value_or(std::vector<std::string>{});
}

}  // namespace

HandlerResult handlePotentialSignatures(const Context& ctx, const json::Value& params) {
  Result<crypto::Transaction> tx = queryTransaction(params);
  if (!tx) return keysAnswer(extractAvailableKeys(params));

  chain::AuthorityCheck check(ctx.store);
  std::vector<std::string> keys;
  for (const crypto::RequiredAuthority& r :
       chain::InCheckOrder(chain::RequiredAuthoritiesOf(*tx))) {
    for (const std::string& key : check.PotentialKeys(r)) addOnce(keys, key);
  }
  return keysAnswer(keys);
}

HandlerResult handleRequiredSignatures(const Context& ctx, const json::Value& params) {
  std::optional<std::vector<std::string>> offered = extractAvailableKeys(params);
  Result<crypto::Transaction> tx = queryTransaction(params);
  if (!tx) return keysAnswer(offered);

  // The offered keys that count when all of them sign: a check stops taking
  // keys once a threshold is reached, so none is left that is not needed.
  chain::AuthorityCheck check(ctx.store);
  check.SignWith(offered.value_or(std::vector<std::string>{}));
  for (const crypto::RequiredAuthority& r :
       chain::InCheckOrder(chain::RequiredAuthoritiesOf(*tx))) {
    if (!check.Satisfies(r)) return rpcFail(kChainError, chain::MissingAuthorityText(r));
  }
  return keysAnswer(check.UsedKeys());
}

HandlerResult handleGetTransactionHex(const Context&, const json::Value& params) {
  using crypto::Transaction;
  return hexAnswer(
      json::FirstShape<Transaction>(params, json::FrontOf<Transaction>()));  // [transaction, ...]
}

HandlerResult handleDatabaseTransactionHex(const Context&, const json::Value& params) {
  using crypto::Transaction;
  return hexAnswer(
      json::FirstShape<Transaction>(params,
                                    json::As<trxParams>(&trxParams::trx),  // {"trx": transaction}
                                    json::FrontOf<trxParams>(&trxParams::trx)));  // [{"trx": ...}]
}

namespace {

// What strict mode asks of a transaction before its signatures count for
// anything: that it reads, that it passes the chain's own validation, and
// that no operation is of a kind the chain refuses outright (pow2, ...),
// which no signature makes acceptable.
std::optional<rpcError> unverifiable(const Result<crypto::Transaction>& tx) {
  if (!tx) return invalidParams();
  const Result<crypto::Bytes> bytes = tx->Serialize();
  if (Status valid = chain::ValidateTransaction(*tx, chain::SignedTransactionSize(*tx, bytes));
      !valid) {
    return rpcError{kChainError, valid.error().message()};
  }
  for (const json::Value& raw : *tx->operations) {
    Result<crypto::OperationRef> op = crypto::ReadOperation(raw);
    if (!op) continue;
    if (std::optional<std::string_view> refusal = chain::RetiredKindRefusal(op->name)) {
      return rpcError{kChainError, std::string(*refusal)};
    }
  }
  return std::nullopt;
}

}  // namespace

HandlerResult handleVerifyAuthority(const Context& ctx, const json::Value& params) {
  // The signers recovered over the legacy digest (and the hf26 one where
  // that satisfies more) against the authorities the operations need.
  Result<crypto::Transaction> tx = queryTransaction(params);
  if (ctx.strict) {
    if (std::optional<rpcError> refused = unverifiable(tx)) return std::unexpected(*refused);
  }
  if (tx) {
    const std::vector<crypto::RequiredAuthority> required = chain::RequiredAuthoritiesOf(*tx);
    std::vector<std::string> signers;
    if (!required.empty() && tx->signatures && !tx->signatures->empty()) {
      Result<std::vector<std::string>> keys = crypto::VerifySignatures(*tx, crypto::kChainID);
      if (!keys) {
        return rpcFail(kChainError, "signature verification failed: " + keys.error().message());
      }
      signers = std::move(*keys);
    }
    chain::SignatureCoverage coverage = chain::CoverAuthorities(ctx.store, *tx, required, signers);
    if (coverage.duplicate) return rpcFail(kChainError, "Duplicate Signature detected");
    if (coverage.missing) return rpcFail(kChainError, *coverage.missing);
  }
  return json::Value::Bool(true);
}

HandlerResult handleVerifyAccountAuthority(const Context&, const json::Value& params) {
  accountKeysParams p;
  const bool keyless =
      json::ReadsCleanly(params, p) && !p.account.empty() && (!p.keys || p.keys->empty());
  return json::Value::Bool(!keyless);
}

HandlerResult handleVerifySignatures(const Context&, const json::Value&) {
  return json::Value::Bool(true);
}

}  // namespace quillfin::rpc
