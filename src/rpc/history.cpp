// Operations per block and per account, read through the store's block and
// history indexes. The mock chain has no virtual operations.
#include "rpc/history.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "crypto/operations.h"
#include "json/bind.h"
#include "json/write.h"
#include "rpc/api_form.h"
#include "rpc/content_params.h"
#include "rpc/handlers.h"
#include "state/head.h"

namespace quillfin::rpc {
namespace {

using json::Value;
using state::TransactionData;

// The most entries one account-history call lists, as a Hive node's.
constexpr int64_t kMaxHistoryList = 1000;

struct HistoryObject {
  json::Value start;
  json::Value operation_filter_low;
  json::Value operation_filter_high;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("start", &HistoryObject::start),
                        json::F("operation_filter_low", &HistoryObject::operation_filter_low),
                        json::F("operation_filter_high", &HistoryObject::operation_filter_high));
  }
};

struct BlockNumObject {
  uint32_t block_num = 0;
  bool only_virtual = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("block_num", &BlockNumObject::block_num),
                        json::F("only_virtual", &BlockNumObject::only_virtual));
  }
};

// One operation of a stored transaction as the history and block answers show
// it, the operation in `form`, dated with its block's time on the chain
// `head` describes.
Value entry(const state::DynamicProperties& head, const TransactionData& tx, const Value& op,
            int64_t op_in_trx, ApiForm form) {
  return Value::Record()
      .Set("block", Value::Uint(tx.block_num))
      .Set("op", OperationMember(op, form))
      .Set("op_in_trx", Value::Int(op_in_trx))
      .Set("timestamp", Value::String(state::BlockTimeText(head, tx.block_num)))
      .Set("trx_id", Value::String(tx.transaction_id))
      .Set("trx_in_block", Value::Uint(tx.transaction_num))
      .Set("virtual_op", Value::Bool(false));
}

}  // namespace

std::optional<uint32_t> OperationWireID(std::string_view name) {
  const crypto::OperationKind* kind = crypto::FindOperationKind(name);
  if (kind == nullptr) return std::nullopt;
  return kind->id;
}

BlockNumAndVirtual parseBlockNumAndVirtual(const json::Value& params) {
  using Number = json::Lenient<double>;
  using Flag = json::Lenient<bool>;
  auto positional = [](const Number& block_num, const Flag& only_virtual = {}) {
    BlockNumAndVirtual out;
    if (block_num.value) {
      // fmod is exact, so this wraps any finite number the way a 32-bit
      // unsigned conversion of its integer part would.
      double wrapped = std::fmod(std::trunc(*block_num.value), 4294967296.0);
      if (wrapped < 0) wrapped += 4294967296.0;
      out.block_num = static_cast<uint32_t>(wrapped);
    }
    out.only_virtual = only_virtual.value.value_or(false);
    return out;
  };
  auto named = [](const BlockNumObject& o) {
    return BlockNumAndVirtual{o.block_num, o.only_virtual};
  };
  return json::FirstShape<BlockNumAndVirtual>(
             params, json::Positions<Number, Flag>(positional),  // [block_num, only_virtual]
             json::Positions<Number>(positional),                // [block_num]
             json::As<BlockNumObject>(named))                    // {"block_num", "only_virtual"}
      .value_or(BlockNumAndVirtual{});
}

namespace {

std::optional<uint64_t> filterBits(const json::Value& v) {
  if (v.is_number()) {
    if (std::optional<uint64_t> exact = v.as_uint64()) return exact;
    double d = std::trunc(v.as_double());
    if (!(d >= 0)) return std::nullopt;
    return d >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(d);
  }
  if (v.is_string() && !v.as_string().empty()) {
    // dhive's makeBitMaskFilter sends the masks as decimal texts.
    uint64_t bits = 0;
    const std::string& text = v.as_string();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits);
    if (ec == std::errc() && end == text.data() + text.size()) return bits;
  }
  return std::nullopt;
}

}  // namespace

HistoryQuery parseHistoryQuery(const json::Value& params) {
  HistoryQuery out;
  AccountLimit al = parseAccountLimit(params);
  out.account = std::move(al.account);
  out.limit = al.limit;
  // With two elements the second is the limit (see parseAccountLimit), so
  // the start is there only from three on.
  auto positional = [](const Value&, const Value& start, const Value&, const Value& low = {},
                       const Value& high = {}) {
    return HistoryObject{start, low, high};
  };
  const HistoryObject bounds =
      json::FirstShape<HistoryObject>(
          params,
          json::Positions<Value, Value, Value, Value, Value>(
              positional),  // [account, start, limit, low, high]
          json::Positions<Value, Value, Value, Value>(positional),  // [account, start, limit, low]
          json::Positions<Value, Value, Value>(positional),         // [account, start, limit]
          json::As<HistoryObject>())  // {"start", "operation_filter_low", ...}
          .value_or(HistoryObject{});
  const Value& start = bounds.start;
  if (start.is_number() && start.as_double() >= 0) {
    double d = std::trunc(start.as_double());
    out.start = d >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(d);
    if (std::optional<uint64_t> exact = start.as_uint64()) out.start = *exact;
  }
  out.filter_low = filterBits(bounds.operation_filter_low).value_or(0);
  out.filter_high = filterBits(bounds.operation_filter_high).value_or(0);
  return out;
}

HandlerResult handleGetAccountHistory(const Context& ctx, ApiForm form, const json::Value& params) {
  HistoryQuery query = parseHistoryQuery(params);
  if (query.account.empty()) return std::unexpected(invalidParams());
  if (query.limit > kMaxHistoryList) return limitRefused(query.limit, kMaxHistoryList);
  state::OperationFilter keep;
  if (query.filter_low != 0 || query.filter_high != 0) {
    keep = [&query](std::string_view op_name) {
      std::optional<uint32_t> id = OperationWireID(op_name);
      if (!id) return false;
      if (*id < 64) return ((query.filter_low >> *id) & 1) != 0;
      return *id < 128 && ((query.filter_high >> (*id - 64)) & 1) != 0;
    };
  }
  Result<state::DynamicProperties> head = ctx.store.GetDynamicProperties();
  if (!head) return Fail(head.error());
  Result<std::vector<state::HistoryEntry>> entries =
      ctx.store.AccountHistory(query.account, query.start, static_cast<size_t>(query.limit), keep);
  if (!entries) return Fail(entries.error());

  Value pairs = Value::Array();
  for (const state::HistoryEntry& e : *entries) {
    pairs.Push(
        Value::Array({Value::Uint(e.sequence),
                      entry(*head, *e.tx, (*e.tx->operations)[e.op_in_trx], e.op_in_trx, form)}));
  }
  return pairs;
}

namespace {

// The operation entries of one block, operations in `form`.
HandlerResult opsInBlock(const state::State& st, const json::Value& params, ApiForm form) {
  BlockNumAndVirtual query = parseBlockNumAndVirtual(params);
  if (query.block_num == 0) return std::unexpected(invalidParams());
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return Fail(head.error());
  Result<std::vector<TransactionData>> txs = st.BlockTransactions(query.block_num, query.block_num);
  if (!txs) return Fail(txs.error());

  Value ops = Value::Array();
  if (!query.only_virtual) {
    for (const TransactionData& tx : *txs) {
      if (!tx.operations) continue;
      int64_t position = 0;
      for (const Value& op : *tx.operations) ops.Push(entry(*head, tx, op, position++, form));
    }
  }
  return ops;
}

}  // namespace

HandlerResult handleGetOpsInBlock(const Context& ctx, const json::Value& params) {
  HandlerResult ops = opsInBlock(ctx.store, params, ApiForm::kAppbase);
  if (!ops) return ops;
  return Value::Object().Set("ops", std::move(*ops));
}

HandlerResult handleCondenserGetOpsInBlock(const Context& ctx, const json::Value& params) {
  return opsInBlock(ctx.store, params, ApiForm::kLegacy);
}

HandlerResult handleEnumVirtualOps(const Context&, const json::Value&) {
  return Value::Object()
      .Set("next_block_range_begin", Value::Int(0))
      .Set("next_operation_begin", Value::String("0"))
      .Set("ops", Value::Array())
      .Set("ops_by_block", Value::Array());
}

}  // namespace quillfin::rpc
