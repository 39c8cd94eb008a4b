// The broadcast pipeline: read a transaction, recover its signers, check and
// apply the operations the mock chain models, and store the transaction.
//
// Everything a broadcast changes (its operations' effects, its block number
// and its TransactionData record) happens inside one State::Update, so a
// broadcast is all or nothing and never interleaves with another broadcast
// or with the block producer. Everything that needs no state runs before
// the update and holds no lock: signature recovery (the costly part), the
// transaction id, and the stored record's text but for its block number.
// Served over HTTP, the update is queued (State::UpdateLater) and the
// answer is made once the store has written it, so that the thread which
// read the broadcast serves its other connections meanwhile.
//
// In strict mode the transaction is refused, before any operation is looked
// at, as the chain would refuse it: non-canonical or duplicate signatures
// first, then (inside the update, so that two copies racing each other are
// seen) a stored id, TaPoS and expiration (transaction_checks.h); after the
// operations' own checks, a missing authority and then an unneeded
// signature.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/asset.h"
#include "crypto/hash.h"
#include "crypto/hex.h"
#include "crypto/operations.h"
#include "crypto/signature.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/write.h"
#include "keycodec/digest.h"
#include "log/log.h"
#include "rpc/handlers.h"
#include "rpc/mutators.h"
#include "rpc/operation_effects.h"
#include "rpc/signers.h"
#include "rpc/transaction_checks.h"

namespace quillfin::rpc {
namespace {

// Block number given when the chain head cannot be read.
constexpr uint32_t kFallbackBlockNum = state::kSeedHeadBlock + 1;

// {"trx": transaction}; other members are ignored.
struct namedTransaction {
  std::optional<crypto::Transaction> trx;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("trx", &namedTransaction::trx));
  }
};

using MaybeTransaction = std::optional<crypto::Transaction>;

bool holdsTrx(const namedTransaction& named) { return named.trx.has_value(); }

// The first element of [{"trx": transaction}, ...]: once it has a "trx"
// member it decides, whether that reads or not. Declines for any other
// first element.
// (Read by reference: the element is not copied before it is looked at.)
std::optional<MaybeTransaction> wrappedTransaction(json::ValueRef ref) {
  const json::Value& first = *ref.value;
  if (!first.is_object() || first.Find("trx") == nullptr) return std::nullopt;
  namedTransaction wrapped;
  if (!json::ReadsCleanly(first, wrapped)) return MaybeTransaction();
  return std::move(wrapped.trx);
}

// The transaction from the named form {"trx": transaction}, the positional
// named form [{"trx": transaction}, ...] (what network_broadcast_api callers
// send) or the positional form [transaction, ...]. A transaction has no "trx"
// member, so the wrapped forms are tried first: read as a transaction, the
// wrapper would pass for an empty one.
MaybeTransaction readBroadcastParams(const json::Value& params) {
  using N = namedTransaction;
  if (params.is_array()) {
    // The same shapes but the first, which no array reads as (a record reads
    // from an object or null only), tried without making the reading errors
    // that decide nothing here.
    if (!params.items().empty()) {
      if (std::optional<MaybeTransaction> wrapped =
              wrappedTransaction(json::ValueRef{&params.items().front()})) {
        return std::move(*wrapped);
      }
    }
    return json::FirstShape<MaybeTransaction>(params, json::FrontOf<crypto::Transaction>())
        .value_or(MaybeTransaction());
  }
  return json::FirstShape<MaybeTransaction>(
             params, json::As<N>(json::When(holdsTrx, &N::trx)),   // {"trx": transaction}
             json::Positions<json::ValueRef>(wrappedTransaction),  // [{"trx": ...}, ...]
             json::FrontOf<crypto::Transaction>())                 // [transaction, ...]
      .value_or(MaybeTransaction());
}

// The operations whose shape can be read, their bodies by reference into
// `tx`; the others are skipped everywhere but in the stored record.
std::vector<crypto::OperationRef> parseOperations(const crypto::Transaction& tx) {
  std::vector<crypto::OperationRef> ops;
  if (!tx.operations) return ops;
  ops.reserve(tx.operations->size());
  for (const json::Value& raw : *tx.operations) {
    Result<crypto::OperationRef> op = crypto::ReadOperation(raw);
    if (op) ops.push_back(std::move(*op));
  }
  return ops;
}

// The legacy id: the first 20 bytes of SHA-256 of the transaction bytes
// (`bytes`, what tx.Serialize gave). A
// transaction that has no bytes (only an unsigned one gets here) is named by
// the first 20 bytes of SHA-256 of its JSON as the writer writes it.
std::string transactionID(const crypto::Transaction& tx, const Result<crypto::Bytes>& bytes) {
  if (bytes) return crypto::TransactionID(*bytes);
  Result<std::string> text = json::Encode(tx);
  std::string_view data = text ? std::string_view(*text) : std::string_view();
  keycodec::Sha256Digest digest =
      keycodec::Sha256(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  return crypto::HexEncode(std::span(digest.data(), 20));
}

// The authorities the operations need, in operation order (the operation
// table's rules); a body whose account members do not read is skipped, as it
// is by application.
std::vector<crypto::RequiredAuthority> requiredAuthorities(
    const std::vector<crypto::OperationRef>& ops) {
  std::vector<crypto::RequiredAuthority> out;
  for (const crypto::OperationRef& op : ops) {
    std::vector<crypto::RequiredAuthority> more = crypto::RequiredAuthorities(op.name, *op.body);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// True when the authorities of every operation are known here: its kind is
// in the table with a rule that names who signs, and its body names them.
// Only then can a signature be called unneeded.
bool authoritiesKnown(const crypto::Transaction& tx, const std::vector<crypto::OperationRef>& ops) {
  if (!tx.operations || ops.size() != tx.operations->size()) return false;
  for (const crypto::OperationRef& op : ops) {
    const crypto::OperationKind* kind = crypto::FindOperationKind(op.name);
    if (!kind) return false;
    if (kind->authority.custom) continue;
    if (kind->authority.account_member.empty() ||
        crypto::RequiredAuthorities(op.name, *op.body).empty()) {
      return false;
    }
  }
  return true;
}

rpcError refused(std::string_view why) {
  return rpcError{kChainError, "transaction validation failed: " + std::string(why)};
}

}  // namespace

// One broadcast on its way: what it was made of before the update, and what
// the update found.
struct RPCHandler::broadcastCall {
  broadcastCall() = default;
  // Not copied: `ops` point into `tx`.
  broadcastCall(const broadcastCall&) = delete;
  broadcastCall& operator=(const broadcastCall&) = delete;

  crypto::Transaction tx;  // left as it is once read
  std::vector<std::string> signers;
  std::vector<crypto::OperationRef> ops;  // the readable operations, their bodies in `tx`
  std::vector<crypto::RequiredAuthority> required;
  std::string id;
  std::optional<Result<state::PreparedTransaction>> prepared;
  // Set by the update.
  std::optional<rpcError> refusal;
  MutationLog mutations;
  uint32_t block_num = 0;
};

std::optional<RpcResult> RPCHandler::prepareBroadcast(const json::Value& params,
                                                      broadcastCall& call) const {
  std::optional<crypto::Transaction> tx = readBroadcastParams(params);
  if (!tx) return std::unexpected(invalidParams());
  call.tx = std::move(*tx);

  // Serialized once: the signing digest and the id are both made from it.
  const Result<crypto::Bytes> bytes = call.tx.Serialize();
  if (call.tx.signatures && !call.tx.signatures->empty()) {
    Result<std::vector<std::string>> keys =
        crypto::VerifySignatures(call.tx, bytes, crypto::kChainID);
    if (!keys) {
      log::Warn("Transaction signature verification FAILED: {}", keys.error().message());
      return rpcFail(kChainError, "signature verification failed: " + keys.error().message());
    }
    call.signers = std::move(*keys);
    log::Info("Transaction verified successfully. Recovered signing key(s): [{}]",
              fmt::join(call.signers, " "));
  } else {
    log::Warn(
        "Transaction has no signatures; skipping verification in mock server (permissive mode)");
  }

  call.ops = parseOperations(call.tx);
  if (strict_) call.required = requiredAuthorities(call.ops);
  call.id = transactionID(call.tx, bytes);
  if (strict_) {
    if (Status forms = validateSignatureForms(call.tx, call.signers); !forms) {
      return std::unexpected(refused(forms.error().message()));
    }
  }

  // The record is made ready here, outside the update; the update only
  // gives it its block number.
  state::TransactionData record;
  record.transaction_id = call.id;
  record.transaction_num = 1;
  record.ref_block_num = call.tx.ref_block_num;
  record.ref_block_prefix = call.tx.ref_block_prefix;
  record.expiration = call.tx.expiration;
  record.operations = call.tx.operations;
  record.extensions = call.tx.extensions;
  json::KeepText(record.operations);
  json::KeepText(record.extensions);
  record.signatures = call.tx.signatures;
  call.prepared = state::PreparedTransaction::Prepare(std::move(record));
  return std::nullopt;
}

Status RPCHandler::applyBroadcast(broadcastCall& call, state::Txn& txn) const {
  const crypto::Transaction& tx = call.tx;
  SignatureCoverage coverage;
  if (strict_) {
    if (Status header = validateTransactionHeader(txn, tx, call.id); !header) {
      call.refusal = refused(header.error().message());
      return header;
    }
    coverage = CoverAuthorities(txn, tx, call.required, call.signers);
    if (coverage.duplicate) {
      call.refusal = refused("Duplicate Signature detected");
      return Fail(call.refusal->message);
    }
  }
  const std::optional<std::string>& missing = coverage.missing;
  for (const crypto::OperationRef& op : call.ops) {
    if (strict_) {
      if (Status valid = ValidateOperation(txn, op.name, *op.body); !valid) {
        call.refusal = refused(valid.error().message());
        return valid;
      }
    }
    if (Status applied = ApplyOperation(txn, op.name, *op.body, call.mutations); !applied) {
      return applied;
    }
  }
  if (missing) {
    call.refusal = refused(*missing);
    return Fail(*missing);
  }
  if (coverage.unneeded && authoritiesKnown(tx, call.ops)) {
    call.refusal = refused("Unnecessary signature(s) detected");
    return Fail(call.refusal->message);
  }

  Result<state::DynamicProperties> props = txn.GetDynamicProperties();
  call.block_num = props ? props->head_block_number + 1 : kFallbackBlockNum;
  if (!*call.prepared) return Fail(call.prepared->error());
  return txn.SaveTransaction(**call.prepared, call.block_num);
}

RpcResult RPCHandler::finishBroadcast(const broadcastCall& call, const Status& committed,
                                      ReceiptForm form) const {
  if (call.refusal) return std::unexpected(*call.refusal);
  if (!committed) {
    return rpcFail(kInternalError, "failed to save transaction: " + committed.error().message());
  }
  for (const std::string& line : call.mutations) log::Info("{}", line);

  if (form == ReceiptForm::kText) {
    // The bytes the writer writes for the tree below: its members in key
    // order.
    std::string text;
    text.reserve(call.id.size() + 64);
    text.append(R"({"block_num":)")
        .append(std::to_string(call.block_num))
        .append(R"(,"expired":false,"id":)");
    json::AppendQuoted(text, call.id);
    text.append(R"(,"trx_num":1})");
    return json::Value::RawText(std::move(text));
  }
  return json::Value::Object()
      .Set("block_num", json::Value::Uint(call.block_num))
      .Set("expired", json::Value::Bool(false))
      .Set("id", json::Value::String(call.id))
      .Set("trx_num", json::Value::Int(1));
}

RpcResult RPCHandler::handleBroadcastTransaction(const json::Value& params) const {
  broadcastCall call;
  if (std::optional<RpcResult> early = prepareBroadcast(params, call)) return std::move(*early);
  Status committed = state_.Update([&](state::Txn& txn) { return applyBroadcast(call, txn); });
  return finishBroadcast(call, committed, ReceiptForm::kTree);
}

std::optional<RpcResult> RPCHandler::handleBroadcastTransactionLater(const json::Value& params,
                                                                     ResumeCall resume) const {
  auto call = std::make_shared<broadcastCall>();
  if (std::optional<RpcResult> early = prepareBroadcast(params, *call)) return early;
  state_.UpdateLater([this, call](state::Txn& txn) { return applyBroadcast(*call, txn); },
                     [this, call, resume = std::move(resume)](const Status& committed) {
                       // The result is only written into the answer: its text will do.
                       resume([this, call, committed] {
                         return finishBroadcast(*call, committed, ReceiptForm::kText);
                       });
                     });
  return std::nullopt;
}

}  // namespace quillfin::rpc
