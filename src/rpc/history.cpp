// Operations per block and per account, found by scanning every stored
// transaction. The mock chain has no virtual operations.
#include "rpc/history.h"

#include <cmath>
#include <string>
#include <vector>

#include "json/bind.h"
#include "json/write.h"
#include "rpc/content_params.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

using json::Value;
using state::TransactionData;

struct BlockNumObject {
  uint32_t block_num = 0;
  bool only_virtual = false;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("block_num", &BlockNumObject::block_num),
                        json::F("only_virtual", &BlockNumObject::only_virtual));
  }
};

// One operation of a stored transaction as the history and block answers show it.
Value entry(const TransactionData& tx, const Value& op, int64_t op_in_trx) {
  return Value::Record()
      .Set("block", Value::Uint(tx.block_num))
      .Set("op", op)
      .Set("op_in_trx", Value::Int(op_in_trx))
      .Set("timestamp", Value::String(tx.expiration))
      .Set("trx_id", Value::String(tx.transaction_id))
      .Set("trx_in_block", Value::Uint(tx.transaction_num))
      .Set("virtual_op", Value::Bool(false));
}

}  // namespace

bool operationTouchesAccount(const json::Value& op, std::string_view account) {
  Result<std::string> text = json::Write(op);
  if (!text) return false;
  std::string needle;
  needle.reserve(account.size() + 2);
  needle.append("\"").append(account).append("\"");
  return text->find(needle) != std::string::npos;
}

BlockNumAndVirtual parseBlockNumAndVirtual(const json::Value& params) {
  BlockNumAndVirtual out;
  if (params.is_array() && !params.items().empty()) {
    const std::vector<Value>& items = params.items();
    if (items[0].is_number()) {
      // fmod is exact, so this wraps any finite number the way a 32-bit
      // unsigned conversion of its integer part would.
      double wrapped = std::fmod(std::trunc(items[0].as_double()), 4294967296.0);
      if (wrapped < 0) wrapped += 4294967296.0;
      out.block_num = static_cast<uint32_t>(wrapped);
    }
    if (items.size() >= 2 && items[1].is_bool()) out.only_virtual = items[1].as_bool();
    return out;
  }
  if (BlockNumObject object; params.is_object() && json::ReadsCleanly(params, object)) {
    out.block_num = object.block_num;
    out.only_virtual = object.only_virtual;
  }
  return out;
}

RpcResult RPCHandler::handleGetAccountHistory(const std::string& method,
                                              const json::Value& params) const {
  AccountLimit al = parseAccountLimit(params);
  if (al.account.empty()) return std::unexpected(invalidParams());
  Result<std::vector<TransactionData>> txs = state_.ListTransactions();
  if (!txs) return rpcFail(kInternalError, txs.error().message());

  std::vector<Value> entries;
  for (const TransactionData& tx : *txs) {
    if (static_cast<int64_t>(entries.size()) >= al.limit) break;
    if (!tx.operations) continue;
    for (const Value& op : *tx.operations) {
      if (static_cast<int64_t>(entries.size()) >= al.limit) break;
      if (operationTouchesAccount(op, al.account)) entries.push_back(entry(tx, op, 0));
    }
  }

  if (method == "condenser_api.get_account_history") {
    Value pairs = Value::Array();
    int64_t index = 0;
    for (Value& e : entries) pairs.Push(Value::Array({Value::Int(index++), std::move(e)}));
    return pairs;
  }
  return Value::Object().Set("history", Value::Array(std::move(entries)));
}

RpcResult RPCHandler::handleGetOpsInBlock(const json::Value& params) const {
  BlockNumAndVirtual query = parseBlockNumAndVirtual(params);
  if (query.block_num == 0) return std::unexpected(invalidParams());
  Result<std::vector<TransactionData>> txs = state_.ListTransactions();
  if (!txs) return rpcFail(kInternalError, txs.error().message());

  Value ops = Value::Array();
  if (!query.only_virtual) {
    for (const TransactionData& tx : *txs) {
      if (tx.block_num != query.block_num || !tx.operations) continue;
      int64_t position = 0;
      for (const Value& op : *tx.operations) ops.Push(entry(tx, op, position++));
    }
  }
  return Value::Object().Set("ops", std::move(ops));
}

RpcResult RPCHandler::handleCondenserGetOpsInBlock(const json::Value& params) const {
  RpcResult answer = handleGetOpsInBlock(params);
  if (!answer) return answer;
  const Value* ops = answer->Find("ops");
  return ops ? *ops : Value::Array();
}

RpcResult RPCHandler::handleEnumVirtualOps(const json::Value&) const {
  return Value::Object()
      .Set("next_block_range_begin", Value::Int(0))
      .Set("next_operation_begin", Value::String("0"))
      .Set("ops", Value::Array())
      .Set("ops_by_block", Value::Array());
}

}  // namespace quillfin::rpc
