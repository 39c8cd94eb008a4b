// The chain head and synthesized blocks. No blocks are stored: a block is made
// up on demand for any number from its scheduled witness
// (chain/witness_schedule.h), ids from BlockID, the block's own time
// (state::BlockTime, from the head), and the
// stored transactions placed in that block (read through the store's block
// index, so a block costs what it holds). The witness signs the header as it
// is answered: signing_key is its key and witness_signature its signature
// over the header's digest (crypto/block_header.h), which a client checks by
// recovering the key from it.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/timetext.h"
#include "chain/witness_schedule.h"
#include "crypto/block_header.h"
#include "json/bind.h"
#include "rpc/chain_view.h"
#include "rpc/handlers.h"
#include "state/head.h"

namespace quillfin::rpc {
namespace {

using json::Value;
using state::TransactionData;

constexpr char kMerkleRoot[] = "0000000000000000000000000000000000000000";
// The id before block 1: the genesis's 40 zeros.
constexpr char kGenesisPrevious[] = "0000000000000000000000000000000000000000";
constexpr uint32_t kMaxRangeBlocks = 1000;

struct BlockNumQuery {
  uint32_t block_num = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("block_num", &BlockNumQuery::block_num));
  }
};

struct RangeQuery {
  uint32_t starting_block_num = 0;
  uint32_t count = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("starting_block_num", &RangeQuery::starting_block_num),
                        json::F("count", &RangeQuery::count));
  }
};

// The block number of a block or header request; fails when no form fits.
Result<uint32_t> parseBlockNum(const Value& params) {
  using Q = BlockNumQuery;
  auto named = [](const Q& q) { return q.block_num != 0; };
  return json::FirstShape<uint32_t>(
      params,
      json::FrontOf<uint32_t>(),  // [n, ...]: every element an integer; 0 allowed
      json::As<Q>(json::When(named, &Q::block_num)),  // {"block_num": n}, n != 0
      json::FrontOf<Q>(&Q::block_num));               // [{"block_num": n}, ...]: missing is 0
}

// Block n's "previous": the id of n - 1; block 1 (and 0) follow the genesis.
std::string previousID(uint32_t n) { return n <= 1 ? kGenesisPrevious : state::BlockID(n - 1); }

// The header of block n as its producer signs it, with the signing key and
// the signature: the producer's when the store has one, else the seeded
// witness's name, the null key and a zero signature (no block a node here
// can sign).
struct SignedHeader {
  crypto::BlockHeader header;
  std::string signing_key;
  std::string signature;
};

Result<SignedHeader> signedHeader(const std::vector<chain::BlockProducer>& schedule,
                                  const state::DynamicProperties& head, uint32_t n) {
  SignedHeader out;
  out.header = crypto::BlockHeader{previousID(n), state::BlockTime(head, n),
                                   std::string(state::kInitWitness), kMerkleRoot};
  if (schedule.empty()) {
    out.signing_key = std::string(chain::kNullSigningKey);
    out.signature = std::string(130, '0');
    return out;
  }
  const chain::BlockProducer& producer = schedule[n % schedule.size()];
  out.header.witness = producer.witness;
  out.signing_key = producer.signing_key;
  Result<std::string> signature = crypto::SignBlockHeader(out.header, producer.wif);
  if (!signature) return Fail(signature.error().Wrap("failed to sign block " + std::to_string(n)));
  out.signature = std::move(*signature);
  return out;
}

// A stored list as answers show it: [] also for one never filled.
template <class T>
Value listOf(const std::optional<std::vector<T>>& list) {
  Value out = Value::Array();
  if (!list) return out;
  for (const T& e : *list) {
    if constexpr (std::is_same_v<T, std::string>) {
      out.Push(Value::String(e));
    } else {
      out.Push(e);
    }
  }
  return out;
}

// A stored transaction as a block lists it, operations in `form`: condenser
// (the legacy form) also names its id, block and position, as a Hive node's
// condenser does; the other APIs leave them to the block.
Value blockTransaction(const TransactionData& tx, ApiForm form) {
  Value operations = Value::Array();
  if (tx.operations) {
    for (const Value& op : *tx.operations) operations.Push(OperationMember(op, form));
  }
  Value out = Value::Object()
                  .Set("expiration", Value::String(tx.expiration))
                  .Set("extensions", listOf(tx.extensions))
                  .Set("operations", std::move(operations))
                  .Set("ref_block_num", Value::Uint(tx.ref_block_num))
                  .Set("ref_block_prefix", Value::Uint(tx.ref_block_prefix))
                  .Set("signatures", listOf(tx.signatures));
  if (form == ApiForm::kLegacy) {
    out.Set("block_num", Value::Uint(tx.block_num))
        .Set("transaction_id", Value::String(tx.transaction_id))
        .Set("transaction_num", Value::Uint(tx.transaction_num));
  }
  return out;
}

// Block n with the transactions txs[begin, end), all of block n, in order.
Value blockObject(uint32_t n, const SignedHeader& signed_header,
                  const std::vector<TransactionData>& txs, size_t begin, size_t end, ApiForm form) {
  const crypto::BlockHeader& header = signed_header.header;
  Value ids = Value::Array();
  Value transactions = Value::Array();
  for (size_t i = begin; i < end; ++i) {
    ids.Push(Value::String(txs[i].transaction_id));
    transactions.Push(blockTransaction(txs[i], form));
  }
  return Value::Object()
      .Set("block_id", Value::String(state::BlockID(n)))
      .Set("extensions", Value::Array())
      .Set("previous", Value::String(header.previous))
      .Set("signing_key", Value::String(signed_header.signing_key))
      .Set("timestamp", Value::String(FormatTimeText(header.timestamp)))
      .Set("transaction_ids", std::move(ids))
      .Set("transaction_merkle_root", Value::String(header.transaction_merkle_root))
      .Set("transactions", std::move(transactions))
      .Set("witness", Value::String(header.witness))
      .Set("witness_signature", Value::String(signed_header.signature));
}

// Block n read fresh from the store.
HandlerResult loadBlock(const state::State& st, uint32_t n, ApiForm form) {
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return Fail(head.error());
  Result<std::vector<TransactionData>> txs = st.BlockTransactions(n, n);
  if (!txs) return Fail(txs.error());
  Result<std::vector<chain::BlockProducer>> schedule = chain::WitnessSchedule(st);
  if (!schedule) return Fail(schedule.error());
  Result<SignedHeader> header = signedHeader(*schedule, *head, n);
  if (!header) return Fail(header.error());
  return blockObject(n, *header, *txs, 0, txs->size(), form);
}

// The head view as encoded text. The view is made from the stored head alone
// (when its time reads), and the head changes once per block while it is read
// far more often, so each thread keeps the last view it encoded per form with
// the stored text it came from, and shares it while that text is the same.
HandlerResult encodedHeadView(const state::State& st, ApiForm form) {
  Result<std::shared_ptr<const std::string>> stored = st.HeadText();
  if (!stored) return Fail(stored.error());
  struct lastView {
    std::shared_ptr<const std::string> stored;
    std::shared_ptr<const std::string> text;
  };
  thread_local lastView last[2];
  lastView& cached = last[form == ApiForm::kAppbase ? 1 : 0];
  if (cached.text && (cached.stored == *stored || *cached.stored == **stored)) {
    // The same text (written again, when not the same pointer).
    if (cached.stored != *stored) cached.stored = std::move(*stored);
    return Value::SharedRawText(cached.text);
  }
  Result<state::DynamicProperties> props = state::Reader::DecodeDynamicProperties(**stored);
  if (!props) return Fail(props.error());
  Value view = HeadView(*props, form);
  if (!ParseTimeText(props->time)) return view;
  Result<std::string> text = json::Write(view);
  if (!text) return view;
  cached = lastView{std::move(*stored), std::make_shared<const std::string>(std::move(*text))};
  return Value::SharedRawText(cached.text);
}

}  // namespace

HandlerResult handleGetDynamicGlobalProperties(const Context& ctx, const json::Value&) {
  return encodedHeadView(ctx.store, ApiForm::kLegacy);
}

HandlerResult handleDatabaseDynamicGlobalProperties(const Context& ctx, const json::Value&) {
  return encodedHeadView(ctx.store, ApiForm::kAppbase);
}

HandlerResult handleGetBlock(const Context& ctx, ApiForm form, const json::Value& params) {
  Result<uint32_t> n = parseBlockNum(params);
  if (!n) return std::unexpected(invalidParams());
  return loadBlock(ctx.store, *n, form);
}

HandlerResult handleGetBlockHeader(const Context& ctx, const json::Value& params) {
  Result<uint32_t> n = parseBlockNum(params);
  if (!n) return std::unexpected(invalidParams());
  return BlockHeaderView(ctx.store, *n);
}

HandlerResult BlockView(const state::State& st, uint32_t n, ApiForm form) {
  return loadBlock(st, n, form);
}

HandlerResult BlockHeaderView(const state::State& st, uint32_t n) {
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return Fail(head.error());
  Result<std::optional<chain::BlockProducer>> producer = chain::ProducerOf(st, n);
  if (!producer) return Fail(producer.error());
  return Value::Object()
      .Set("extensions", Value::Array())
      .Set("previous", Value::String(previousID(n)))
      .Set("timestamp", Value::String(state::BlockTimeText(*head, n)))
      .Set("transaction_merkle_root", Value::String(kMerkleRoot))
      .Set("witness",
           Value::String(*producer ? (*producer)->witness : std::string(state::kInitWitness)));
}

HandlerResult handleGetBlockRange(const Context& ctx, const json::Value& params) {
  auto counted = [](const RangeQuery& r) { return r.count != 0; };
  const RangeQuery range = *json::FirstShape<RangeQuery>(
      params,
      json::As<RangeQuery>(json::When(counted)),  // {"starting_block_num", "count"}
      json::FrontOf<RangeQuery>(),                // [{...}, ...]
      json::AsFarAsReads<RangeQuery>());          // what a failed read did fill
  if (range.count == 0) return std::unexpected(invalidParams());
  if (range.count > kMaxRangeBlocks) {
    return limitRefused(static_cast<int64_t>(range.count), kMaxRangeBlocks);
  }
  uint32_t count = range.count;

  // Each block is requested as {"block_num": n}, a form that refuses 0, so a
  // range reaching block 0 (also by wrapping past 4294967295) fails. One
  // ranged read serves every block of the call.
  const uint64_t last = uint64_t{range.starting_block_num} + count - 1;
  if (range.starting_block_num == 0 || last > UINT32_MAX) return std::unexpected(invalidParams());
  Result<std::vector<TransactionData>> txs =
      ctx.store.BlockTransactions(range.starting_block_num, static_cast<uint32_t>(last));
  if (!txs) return Fail(txs.error());
  Result<state::DynamicProperties> head = ctx.store.GetDynamicProperties();
  if (!head) return Fail(head.error());
  Result<std::vector<chain::BlockProducer>> schedule = chain::WitnessSchedule(ctx.store);
  if (!schedule) return Fail(schedule.error());
  Value blocks = Value::Array();
  size_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t n = range.starting_block_num + i;
    size_t end = at;
    while (end < txs->size() && (*txs)[end].block_num == n) ++end;
    Result<SignedHeader> header = signedHeader(*schedule, *head, n);
    if (!header) return Fail(header.error());
    blocks.Push(blockObject(n, *header, *txs, at, end, ApiForm::kAppbase));
    at = end;
  }
  return Value::Object().Set("blocks", std::move(blocks));
}

HandlerResult handleHiveInfo(const Context& ctx, const json::Value&) {
  Result<state::DynamicProperties> props = ctx.store.GetDynamicProperties();
  if (!props) return Fail(props.error());
  return Value::Object()
      .Set("database_head_block", Value::Uint(props->head_block_number))
      .Set("database_patch_date", Value::String(props->time))
      .Set("database_patched_to_revision", Value::String("quillfin"))
      .Set("database_schema_version", Value::Int(2))
      .Set("hivemind_git_date", Value::String(props->time))
      .Set("hivemind_git_rev", Value::String("quillfin"))
      .Set("hivemind_version", Value::String("quillfin-0.1.0"));
}

HandlerResult handleDebugHeadBlock(const Context& ctx, const json::Value&) {
  Result<state::DynamicProperties> props = ctx.store.GetDynamicProperties();
  if (!props) return Fail(props.error());
  HandlerResult block = loadBlock(ctx.store, props->head_block_number, ApiForm::kAppbase);
  if (!block) return block;
  return Value::Object().Set("block", std::move(*block));
}

HandlerResult handleDBHeadState(const Context& ctx, const json::Value&) {
  Result<state::DynamicProperties> props = ctx.store.GetDynamicProperties();
  if (!props) return Fail(props.error());
  // The community layer's head: its block and time, a space between date
  // and time.
  std::string time = props->time;
  if (time.size() > 10 && time[10] == 'T') time[10] = ' ';
  return Value::Record()
      .Set("db_head_block", Value::Uint(props->head_block_number))
      .Set("db_head_time", Value::String(std::move(time)));
}

}  // namespace quillfin::rpc
