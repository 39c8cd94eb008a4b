// Operations per block and per account, read through the store's block,
// virtual-operation and history indexes, and the virtual operations of a
// block range (enum_virtual_ops).
#include "rpc/history.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chain/history_placement.h"
#include "crypto/operations.h"
#include "crypto/virtual_operations.h"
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

// Turns loosely shaped params into block and account-history queries, runs them against the store
// and writes the stored operations out as answer rows. The parse functions take the first param
// shape that fits and otherwise fall back to defaults. The handlers then refuse an empty account
// or block 0 and pass a store failure on as an internal error. Both query paths build their rows
// through entry(), where the ApiForm decides how the operation is written. Nothing is kept between
// calls.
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

// An object without a block number ends as block 0, which opsInBlock refuses.
struct BlockNumObject {
  uint32_t block_num = 0;
  bool only_virtual = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("block_num", &BlockNumObject::block_num),
                        json::F("only_virtual", &BlockNumObject::only_virtual));
  }
};

// A virtual operation's transaction id and position, as a Hive node writes
// them for what the chain did by itself.
constexpr char kVirtualTrxID[] = "0000000000000000000000000000000000000000";
constexpr uint32_t kVirtualTrxInBlock = UINT32_MAX;

// The most entries one enum_virtual_ops call lists, as a history node's.
constexpr int64_t kMaxVirtualOpsList = 150000;

// How many blocks a range is read by at a time.
constexpr uint64_t kBlockWindow = 20000;

ListedOperation fromTransaction(const TransactionData& tx, uint32_t op_in_trx, uint32_t op_pos) {
  return ListedOperation{
      tx.block_num, tx.transaction_id,          tx.transaction_num, op_in_trx, op_pos,
      false,        (*tx.operations)[op_in_trx]};
}

// A virtual operation an operation of a transaction left names that
// transaction and its place after the transaction's operations; one the
// chain did by itself has no transaction.
ListedOperation fromVirtual(const state::VirtualOpData& vop, uint32_t index, uint32_t tx_ops) {
  if (vop.trx_id) {
    return ListedOperation{vop.block,
                           *vop.trx_id,
                           vop.trx_in_block.value_or(0),
                           vop.op_in_trx.value_or(0),
                           tx_ops + index,
                           true,
                           vop.op};
  }
  return ListedOperation{vop.block, kVirtualTrxID, kVirtualTrxInBlock, index + 1, tx_ops + index,
                         true,      vop.op};
}

uint32_t operationCount(const TransactionData& tx) {
  return tx.operations ? static_cast<uint32_t>(tx.operations->size()) : 0;
}

// One block's stored operations, what places each operation in it.
// A block's virtual operations are not read to place one of them: its
// number in the block is its place, so a block of many costs no more.
struct BlockContents {
  std::vector<TransactionData> txs;  // by position
  uint32_t tx_ops = 0;               // the operations of txs
};

Result<BlockContents> readBlock(const state::Reader& st, uint32_t block) {
  BlockContents out;
  Result<std::vector<TransactionData>> txs = st.BlockTransactions(block, block);
  if (!txs) return Fail(txs.error());
  out.txs = std::move(*txs);
  for (const TransactionData& tx : out.txs) out.tx_ops += operationCount(tx);
  return out;
}

}  // namespace

std::optional<uint32_t> OperationWireID(std::string_view name) {
  return crypto::OperationTypeID(name);
}

bool HistoryFilterKeeps(uint64_t low, uint64_t high, std::string_view name) {
  if (low == 0 && high == 0) return true;
  std::optional<uint32_t> id = OperationWireID(name);
  if (!id) return false;
  if (*id < 64) return ((low >> *id) & 1) != 0;
  return *id < 128 && ((high >> (*id - 64)) & 1) != 0;
}

bool VirtualOpsFilterKeeps(std::optional<uint64_t> filter, std::string_view name) {
  if (!filter) return true;
  const crypto::VirtualOperationKind* kind = crypto::FindVirtualOperationKind(name);
  if (kind == nullptr) return false;
  const uint32_t bit = kind->id - crypto::kFirstVirtualOperationID;
  return bit < 64 && ((*filter >> bit) & 1) != 0;
}

Result<std::vector<ListedOperation>> BlockOperations(const state::Reader& st, uint32_t first,
                                                     uint32_t last, bool only_virtual,
                                                     size_t limit) {
  std::vector<ListedOperation> out;
  if (first > last || limit == 0) return out;
  Result<std::vector<state::VirtualOpData>> vops = st.VirtualOps(first, last, limit);
  if (!vops) return Fail(vops.error());
  // Only the blocks that hold virtual operations are read for their
  // transactions' count when only those are listed.
  std::vector<TransactionData> txs;
  if (!only_virtual) {
    Result<std::vector<TransactionData>> read = st.BlockTransactions(first, last);
    if (!read) return Fail(read.error());
    txs = std::move(*read);
  }
  size_t t = 0, v = 0;
  while ((t < txs.size() || v < vops->size()) && out.size() < limit) {
    const uint32_t block = std::min(t < txs.size() ? txs[t].block_num : UINT32_MAX,
                                    v < vops->size() ? (*vops)[v].block : UINT32_MAX);
    uint32_t pos = 0;
    for (; t < txs.size() && txs[t].block_num == block; ++t) {
      for (uint32_t i = 0; i < operationCount(txs[t]) && out.size() < limit; ++i) {
        out.push_back(fromTransaction(txs[t], i, pos++));
      }
    }
    if (v < vops->size() && (*vops)[v].block == block && only_virtual) {
      Result<std::vector<TransactionData>> in_block = st.BlockTransactions(block, block);
      if (!in_block) return Fail(in_block.error());
      for (const TransactionData& tx : *in_block) pos += operationCount(tx);
    }
    for (uint32_t index = 0; v < vops->size() && (*vops)[v].block == block; ++v, ++index) {
      if (out.size() < limit) out.push_back(fromVirtual((*vops)[v], index, pos));
    }
  }
  return out;
}

Status VisitBlockOperations(const state::Reader& st, uint32_t first, uint32_t last,
                            bool only_virtual,
                            const std::function<bool(const ListedOperation&)>& visit) {
  for (uint64_t from = first; from <= last; from += kBlockWindow) {
    const auto to = static_cast<uint32_t>(std::min<uint64_t>(last, from + kBlockWindow - 1));
    Result<std::vector<ListedOperation>> ops =
        BlockOperations(st, static_cast<uint32_t>(from), to, only_virtual);
    if (!ops) return Fail(ops.error());
    for (const ListedOperation& op : *ops) {
      if (!visit(op)) return Ok();
    }
  }
  return Ok();
}

Result<std::vector<ListedOperation>> ListedHistory(
    const state::Reader& st, const std::vector<state::HistoryEntry>& entries) {
  std::vector<ListedOperation> out;
  out.reserve(entries.size());
  std::map<uint32_t, BlockContents> blocks;
  for (const state::HistoryEntry& e : entries) {
    const uint32_t block = e.block();
    auto found = blocks.find(block);
    if (found == blocks.end()) {
      Result<BlockContents> read = readBlock(st, block);
      if (!read) return Fail(read.error());
      found = blocks.emplace(block, std::move(*read)).first;
    }
    const BlockContents& contents = found->second;
    if (e.tx) {
      uint32_t pos = 0;
      for (const TransactionData& tx : contents.txs) {
        if (tx.transaction_id == e.tx->transaction_id) break;
        pos += operationCount(tx);
      }
      out.push_back(fromTransaction(*e.tx, e.op_in_trx, pos + e.op_in_trx));
      continue;
    }
    out.push_back(fromVirtual(*e.vop, e.vop_number, contents.tx_ops));
  }
  return out;
}

json::Value OperationEntry(const state::DynamicProperties& head, const ListedOperation& op,
                           ApiForm form) {
  Value entry = Value::Record()
                    .Set("block", Value::Uint(op.block))
                    .Set("op", OperationMember(op.op, form))
                    .Set("op_in_trx", Value::Uint(op.op_in_trx));
  if (form == ApiForm::kAppbase) {
    entry.Set("operation_id", Value::String(std::to_string(op.OperationID())));
  }
  return entry.Set("timestamp", Value::String(state::BlockTimeText(head, op.block)))
      .Set("trx_id", Value::String(op.trx_id))
      .Set("trx_in_block", Value::Uint(op.trx_in_block))
      .Set("virtual_op", Value::Bool(op.virtual_op));
}

BlockNumAndVirtual parseBlockNumAndVirtual(const json::Value& params) {
  using Number = json::Lenient<double>;
  using Flag = json::Lenient<bool>;
  // The default flag lets this one lambda serve both the two-element and the one-element shape.
  auto positional = [](const Number& block_num, const Flag& only_virtual = {}) {
    BlockNumAndVirtual out;
    if (block_num.value) {
      // fmod is exact, so this wraps any finite number the way a 32-bit
      // unsigned conversion of its integer part would.
      double wrapped = std::fmod(std::trunc(*block_num.value), 4294967296.0);
      // fmod keeps the sign of its first operand, and converting a negative double to an unsigned
      // type is undefined. So -1 becomes 4294967295 here, while 4294967301 has already wrapped to
      // 5.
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
    // The exact reading comes first because a double holds only 53 significant bits:
    // 9007199254740993 would turn into 9007199254740992 and lose bit 0 of the mask.
    if (std::optional<uint64_t> exact = v.as_uint64()) return exact;
    double d = std::trunc(v.as_double());
    // Written as a negation so that NaN is refused along with negative numbers.
    if (!(d >= 0)) return std::nullopt;
    // The literal rounds to 2^64 as a double. Values from there up are capped, since casting them
    // to uint64_t would be undefined.
    return d >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(d);
  }
  if (v.is_string() && !v.as_string().empty()) {
    // dhive's makeBitMaskFilter sends the masks as decimal texts.
    uint64_t bits = 0;
    const std::string& text = v.as_string();
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits);
    // The whole text has to be a number that fits: "12abc" stops early and "18446744073709551616"
    // is out of range, so both count as no filter.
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
  // Params of two elements fit none of the positional shapes, so start stays null and the query
  // begins at the newest entry.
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
  // Null, text or a negative start such as -1 skips this block and leaves the UINT64_MAX default.
  if (start.is_number() && start.as_double() >= 0) {
    double d = std::trunc(start.as_double());
    out.start = d >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(d);
    // Replaces the rounded value with the exact integer when there is one, as sequence numbers
    // above 2^53 do not survive the trip through double.
    if (std::optional<uint64_t> exact = start.as_uint64()) out.start = *exact;
  }
  // An unreadable mask becomes 0. If the other mask is set, filtering still applies and this half
  // simply matches no kind.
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
      return HistoryFilterKeeps(query.filter_low, query.filter_high, op_name);
    };
  }
  Result<state::DynamicProperties> head = ctx.store.GetDynamicProperties();
  if (!head) return Fail(head.error());
  Result<std::vector<state::HistoryEntry>> entries =
      ctx.store.AccountHistory(query.account, query.start, static_cast<size_t>(query.limit), keep);
  if (!entries) return Fail(entries.error());
  Result<std::vector<ListedOperation>> listed = ListedHistory(ctx.store, *entries);
  if (!listed) return Fail(listed.error());

  Value pairs = Value::Array();
  for (size_t i = 0; i < entries->size(); ++i) {
    pairs.Push(Value::Array(
        {Value::Uint((*entries)[i].sequence), OperationEntry(*head, (*listed)[i], form)}));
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
  Result<std::vector<ListedOperation>> listed =
      BlockOperations(st, query.block_num, query.block_num, query.only_virtual);
  if (!listed) return Fail(listed.error());
  Value ops = Value::Array();
  for (const ListedOperation& op : *listed) ops.Push(OperationEntry(*head, op, form));
  return ops;
}

// A whole number of a param: a number, or a decimal text (ids above 2^53
// come back as the texts they were answered as).
std::optional<uint64_t> wholeNumber(const Value& v) {
  if (v.is_number()) {
    if (std::optional<uint64_t> exact = v.as_uint64()) return exact;
    if (std::optional<int64_t> negative = v.as_int64()) return static_cast<uint64_t>(*negative);
    return std::nullopt;
  }
  if (v.is_string()) {
    const std::string& text = v.as_string();
    uint64_t n = 0;
    if (!text.empty() && text[0] == '-') {
      int64_t signed_n = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), signed_n);
      if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
      return static_cast<uint64_t>(signed_n);
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size()) return n;
  }
  return std::nullopt;
}

}  // namespace

std::optional<VirtualOpsQuery> parseVirtualOpsQuery(const json::Value& params) {
  const Value* object = &params;
  if (params.is_array() && params.items().size() == 1) object = &params.items()[0];
  if (!object->is_object()) return std::nullopt;
  VirtualOpsQuery q;
  auto number = [&](const char* name) -> std::optional<uint64_t> {
    const Value* v = object->Find(name);
    if (v == nullptr || v->is_null()) return std::nullopt;
    return wholeNumber(*v);
  };
  auto flag = [&](const char* name, bool& out) {
    const Value* v = object->Find(name);
    if (v != nullptr && v->is_bool()) out = v->as_bool();
    return v == nullptr || v->is_null() || v->is_bool();
  };
  std::optional<uint64_t> begin = number("block_range_begin");
  std::optional<uint64_t> end = number("block_range_end");
  if (!begin || !end || *begin > UINT32_MAX || *end > UINT32_MAX) return std::nullopt;
  q.block_range_begin = static_cast<uint32_t>(*begin);
  q.block_range_end = static_cast<uint32_t>(*end);
  if (const Value* v = object->Find("operation_begin"); v != nullptr && !v->is_null()) {
    std::optional<uint64_t> n = wholeNumber(*v);
    if (!n) return std::nullopt;
    q.operation_begin = *n;
  }
  if (const Value* v = object->Find("limit"); v != nullptr && !v->is_null()) {
    std::optional<uint64_t> n = wholeNumber(*v);
    if (!n) return std::nullopt;
    q.limit = static_cast<int64_t>(std::min<uint64_t>(*n, INT64_MAX));
  }
  if (const Value* v = object->Find("filter"); v != nullptr && !v->is_null()) {
    q.filter = wholeNumber(*v);
    if (!q.filter) return std::nullopt;
  }
  if (!flag("include_reversible", q.include_reversible)) return std::nullopt;
  if (!flag("group_by_block", q.group_by_block)) return std::nullopt;
  return q;
}

HandlerResult handleGetOpsInBlock(const Context& ctx, const json::Value& params) {
  HandlerResult ops = opsInBlock(ctx.store, params, ApiForm::kAppbase);
  if (!ops) return ops;
  return Value::Object().Set("ops", std::move(*ops));
}

HandlerResult handleCondenserGetOpsInBlock(const Context& ctx, const json::Value& params) {
  return opsInBlock(ctx.store, params, ApiForm::kLegacy);
}

HandlerResult handleEnumVirtualOps(const Context& ctx, const json::Value& params) {
  std::optional<VirtualOpsQuery> query = parseVirtualOpsQuery(params);
  if (!query) return std::unexpected(invalidParams());
  if (query->block_range_end <= query->block_range_begin) {
    return rpcFail(kInvalidParams,
                   "Invalid parameters: block_range_end must be above "
                   "block_range_begin");
  }
  if (query->limit < 1) return std::unexpected(invalidParams());
  if (query->limit > kMaxVirtualOpsList) return limitRefused(query->limit, kMaxVirtualOpsList);
  Result<state::DynamicProperties> head = ctx.store.GetDynamicProperties();
  if (!head) return Fail(head.error());
  // Blocks past the last irreversible one are listed only when asked for;
  // the next range then begins at the first block left out.
  const uint32_t newest =
      query->include_reversible ? head->head_block_number : head->last_irreversible_block_num;
  const uint32_t last = std::min(query->block_range_end - 1, newest);
  std::vector<ListedOperation> kept;
  std::optional<ListedOperation> next;
  const uint32_t first =
      std::max(query->block_range_begin, static_cast<uint32_t>(query->operation_begin >> 32));
  Status read = VisitBlockOperations(ctx.store, first, last, true, [&](const ListedOperation& op) {
    if (op.OperationID() < query->operation_begin) return true;
    if (!VirtualOpsFilterKeeps(query->filter, chain::OperationName(op.op))) return true;
    if (kept.size() == static_cast<size_t>(query->limit)) {
      next = op;
      return false;
    }
    kept.push_back(op);
    return true;
  });
  if (!read) return Fail(read.error());
  uint32_t next_block = query->block_range_end;
  if (last < query->block_range_end - 1) next_block = std::max(query->block_range_begin, last + 1);
  uint64_t next_operation = 0;
  if (next) {
    next_block = next->block;
    next_operation = next->OperationID();
  }

  Value ops = Value::Array();
  Value by_block = Value::Array();
  if (query->group_by_block) {
    for (size_t i = 0; i < kept.size();) {
      const uint32_t block = kept[i].block;
      Value in_block = Value::Array();
      for (; i < kept.size() && kept[i].block == block; ++i) {
        in_block.Push(OperationEntry(*head, kept[i], ApiForm::kAppbase));
      }
      by_block.Push(
          Value::Record()
              .Set("block", Value::Uint(block))
              .Set("irreversible", Value::Bool(block <= head->last_irreversible_block_num))
              .Set("timestamp", Value::String(state::BlockTimeText(*head, block)))
              .Set("ops", std::move(in_block)));
    }
  } else {
    for (const ListedOperation& op : kept) ops.Push(OperationEntry(*head, op, ApiForm::kAppbase));
  }
  return Value::Record()
      .Set("next_block_range_begin", Value::Uint(next_block))
      .Set("next_operation_begin", Value::String(std::to_string(next_operation)))
      .Set("ops", std::move(ops))
      .Set("ops_by_block", std::move(by_block));
}

}  // namespace quillfin::rpc
