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
// What the chain checks and applies is chain::ApplyTransaction's
// (chain/apply_transaction.h); this file reads the call, recovers the
// signers, stores the record and answers the receipt.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/apply_transaction.h"
#include "chain/timed_effects.h"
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
#include "rpc/test_controls.h"
#include "state/head.h"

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

chain::Mode chainMode(bool strict) {
  return strict ? chain::Mode::kStrict : chain::Mode::kPermissive;
}

rpcError refused(std::string_view why) {
  return rpcError{kChainError, "transaction validation failed: " + std::string(why)};
}

// One broadcast on its way: what it was made of before the update, and what
// the update found.
struct broadcastCall {
  broadcastCall() = default;
  // Not copied: `pending` points into `tx`.
  broadcastCall(const broadcastCall&) = delete;
  broadcastCall& operator=(const broadcastCall&) = delete;

  crypto::Transaction tx;  // left as it is once read
  chain::PendingTransaction pending;
  std::optional<Result<state::PreparedTransaction>> prepared;
  // Set by the update.
  chain::AppliedTransaction applied;
  uint32_t block_num = 0;
};

// A broadcast's receipt: as a tree, or as its pre-encoded text (the same
// bytes once written) for a caller that only writes it.
enum class ReceiptForm { kTree, kText };

// A broadcast's steps: what runs before its update (nullopt: go on), the
// update, and its result once the update is written or failed.
std::optional<HandlerResult> prepareBroadcast(const Context& ctx, const json::Value& params,
                                              broadcastCall& call) {
  std::optional<crypto::Transaction> tx = readBroadcastParams(params);
  if (!tx) return std::unexpected(invalidParams());
  call.tx = std::move(*tx);

  // Serialized once: the signing digest and the id are both made from it.
  const Result<crypto::Bytes> bytes = call.tx.Serialize();
  std::vector<std::string> signers;
  if (call.tx.signatures && !call.tx.signatures->empty()) {
    Result<std::vector<std::string>> keys =
        crypto::VerifySignatures(call.tx, bytes, crypto::kChainID);
    if (!keys) {
      log::Warn("Transaction signature verification FAILED: {}", keys.error().message());
      return rpcFail(kChainError, "signature verification failed: " + keys.error().message());
    }
    signers = std::move(*keys);
    log::Info("Transaction verified successfully. Recovered signing key(s): [{}]",
              fmt::join(signers, " "));
  } else {
    log::Warn(
        "Transaction has no signatures; skipping verification in mock server (permissive mode)");
  }

  std::string id = transactionID(call.tx, bytes);
  if (Status ready = chain::PrepareTransaction(call.tx, bytes, std::move(signers), std::move(id),
                                               chainMode(ctx.strict), call.pending);
      !ready) {
    return std::unexpected(refused(ready.error().message()));
  }
  // An impersonated account's authorities (test_api.impersonate) need no
  // signature; everything else is checked as ever.
  if (const TestControls* test = ctx.test; test && !test->impersonated.Empty()) {
    std::erase_if(call.pending.required, [test](const crypto::RequiredAuthority& r) {
      return test->impersonated.Contains(r.account);
    });
  }

  // The record is made ready here, outside the update; the update only
  // gives it its block number.
  state::TransactionData record;
  record.transaction_id = call.pending.id;
  record.transaction_num = 1;
  record.ref_block_num = call.tx.ref_block_num;
  record.ref_block_prefix = call.tx.ref_block_prefix;
  record.expiration = call.tx.expiration;
  record.operations = call.tx.operations;
  record.extensions = call.tx.extensions;
  json::KeepText(record.operations);
  json::KeepText(record.extensions);
  record.signatures = call.tx.signatures;
  call.prepared = ctx.store.PrepareTransaction(std::move(record));
  return std::nullopt;
}

Status applyBroadcast(const Context& ctx, broadcastCall& call, state::Txn& txn) {
  if (Status applied =
          chain::ApplyTransaction(txn, call.pending, chainMode(ctx.strict), call.applied);
      !applied) {
    return applied;
  }

  Result<state::DynamicProperties> props = txn.GetDynamicProperties();
  call.block_num = props ? props->head_block_number + 1 : kFallbackBlockNum;
  if (!*call.prepared) return Fail(call.prepared->error());
  if (Status saved = txn.SaveTransaction(**call.prepared, call.block_num); !saved) return saved;
  // -instant-blocks: the block that holds the transaction is made with it,
  // so the receipt's block exists once the receipt is answered.
  if (ctx.test && ctx.test->instant_blocks && props) {
    Result<uint32_t> head = chain::AdvanceChainIn(txn, 1);
    if (!head) return Fail(head.error());
  }
  return Ok();
}

HandlerResult finishBroadcast(const broadcastCall& call, const Status& committed,
                              ReceiptForm form) {
  if (call.applied.refusal) return std::unexpected(refused(*call.applied.refusal));
  if (!committed) {
    return Fail(committed.error().Wrap("failed to save transaction"));
  }
  for (const std::string& line : call.applied.mutations) log::Info("{}", line);

  if (form == ReceiptForm::kText) {
    // The bytes the writer writes for the tree below: its members in key
    // order.
    std::string text;
    text.reserve(call.pending.id.size() + 64);
    text.append(R"({"block_num":)")
        .append(std::to_string(call.block_num))
        .append(R"(,"expired":false,"id":)");
    json::AppendQuoted(text, call.pending.id);
    text.append(R"(,"trx_num":1})");
    return json::Value::RawText(std::move(text));
  }
  return json::Value::Object()
      .Set("block_num", json::Value::Uint(call.block_num))
      .Set("expired", json::Value::Bool(false))
      .Set("id", json::Value::String(call.pending.id))
      .Set("trx_num", json::Value::Int(1));
}

}  // namespace

HandlerResult handleBroadcastTransaction(const Context& ctx, const json::Value& params) {
  broadcastCall call;
  if (std::optional<HandlerResult> early = prepareBroadcast(ctx, params, call)) {
    return std::move(*early);
  }
  Status committed =
      ctx.store.Update([&](state::Txn& txn) { return applyBroadcast(ctx, call, txn); });
  return finishBroadcast(call, committed, ReceiptForm::kTree);
}

std::optional<HandlerResult> handleBroadcastTransactionLater(const Context& ctx,
                                                             const json::Value& params,
                                                             ResumeCall resume) {
  auto call = std::make_shared<broadcastCall>();
  if (std::optional<HandlerResult> early = prepareBroadcast(ctx, params, *call)) return early;
  ctx.store.UpdateLater(
      [&ctx, call](state::Txn& txn) { return applyBroadcast(ctx, *call, txn); },
      [call, resume = std::move(resume)](const Status& committed) {
        // The result is only written into the answer: its text will do.
        resume([call, committed] { return finishBroadcast(*call, committed, ReceiptForm::kText); });
      });
  return std::nullopt;
}

}  // namespace quillfin::rpc
