#include "gateway/rest_paths.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "base/timetext.h"
#include "chain/history_placement.h"
#include "crypto/operations.h"
#include "crypto/virtual_operations.h"
#include "json/value.h"
#include "json/write.h"
#include "rpc/api_form.h"
#include "rpc/handlers.h"
#include "rpc/history.h"
#include "state/head.h"

namespace quillfin::gateway {
namespace {

constexpr std::string_view kHafah = "/hafah-api";
constexpr std::string_view kHivemind = "/hivemind-api";
constexpr int64_t kDefaultPageSize = 100;
constexpr int64_t kMaxPageSize = 1000;

http::Response jsonAnswer(unsigned status, const json::Value& body) {
  http::Response res;
  res.status = status;
  res.headers.emplace_back("Content-Type", "application/json");
  res.body = json::Write(body).value_or("null");
  return res;
}

}  // namespace

http::Response RestError(unsigned status, std::string message) {
  return jsonAnswer(status, json::Value::Record()
                                .Set("code", json::Value::String(std::to_string(status)))
                                .Set("details", json::Value::Null())
                                .Set("hint", json::Value::Null())
                                .Set("message", json::Value::String(std::move(message))));
}

namespace {

// "%2C" and the like decoded, "+" as a blank.
std::string decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size()) {
      unsigned value = 0;
      auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (ec == std::errc() && end == text.data() + i + 3) {
        out.push_back(static_cast<char>(value));
        i += 2;
      } else {
        out.push_back('%');
      }
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::map<std::string, std::string> queryOf(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    const size_t amp = std::min(query.find('&'), query.size());
    std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      out[decoded(pair)] = "";
    } else {
      out[decoded(pair.substr(0, eq))] = decoded(pair.substr(eq + 1));
    }
    query.remove_prefix(std::min(amp + 1, query.size()));
  }
  return out;
}

std::optional<int64_t> integer(const std::string& text) {
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Every kind's id and name ("vote_operation"), with whether it is virtual.
struct KindName {
  uint32_t id;
  std::string name;
  bool is_virtual;
};

std::vector<KindName> allKinds() {
  std::vector<KindName> out;
  for (const crypto::OperationKind& kind : crypto::OperationKinds()) {
    out.push_back(KindName{kind.id, std::string(kind.name) + "_operation", false});
  }
  for (const crypto::VirtualOperationKind& kind : crypto::VirtualOperationKinds()) {
    out.push_back(KindName{kind.id, std::string(kind.name) + "_operation", true});
  }
  return out;
}

http::Response operationTypes(const std::map<std::string, std::string>& query) {
  auto partial = query.find("partial-operation-name");
  json::Value list = json::Value::Array();
  for (const KindName& kind : allKinds()) {
    if (partial != query.end() && kind.name.find(partial->second) == std::string::npos) continue;
    list.Push(json::Value::Record()
                  .Set("op_type_id", json::Value::Uint(kind.id))
                  .Set("operation_name", json::Value::String(kind.name))
                  .Set("is_virtual", json::Value::Bool(kind.is_virtual)));
  }
  return jsonAnswer(200, list);
}

// The ids of `operation-types` ("18,12"): nullopt when the query has none
// (every kind), an error answer for an id of no kind.
struct TypeFilter {
  std::vector<bool> wanted;  // empty: every kind
  bool Keeps(std::string_view name) const {
    if (wanted.empty()) return true;
    std::optional<uint32_t> id = crypto::OperationTypeID(name);
    return id && *id < wanted.size() && wanted[*id];
  }
};
std::variant<TypeFilter, http::Response> typeFilter(
    const std::map<std::string, std::string>& query) {
  TypeFilter out;
  auto it = query.find("operation-types");
  if (it == query.end() || it->second.empty()) return out;
  out.wanted.assign(allKinds().size(), false);
  std::string_view ids = it->second;
  while (!ids.empty()) {
    const size_t comma = std::min(ids.find(','), ids.size());
    std::optional<int64_t> id = integer(std::string(ids.substr(0, comma)));
    if (!id || *id < 0 || *id >= static_cast<int64_t>(out.wanted.size())) {
      return RestError(400, "operation-types holds an unknown operation type id");
    }
    out.wanted[static_cast<size_t>(*id)] = true;
    ids.remove_prefix(std::min(comma + 1, ids.size()));
  }
  return out;
}

// A page size from `name` (`fallback` when absent), 1 to `most`.
std::variant<int64_t, http::Response> pageSize(const std::map<std::string, std::string>& query,
                                               const char* name, int64_t fallback, int64_t most) {
  auto it = query.find(name);
  if (it == query.end() || it->second.empty()) return fallback;
  std::optional<int64_t> n = integer(it->second);
  if (!n || *n < 1 || *n > most) {
    return RestError(
        400, std::string(name) + " must be a whole number from 1 to " + std::to_string(most));
  }
  return *n;
}

// A history service's id of an operation: the block in the high 32 bits,
// its place in the block in the next 24 and its type id in the low 8.
uint64_t restOperationID(const rpc::ListedOperation& op, uint64_t type) {
  return (uint64_t{op.block} << 32) | ((uint64_t{op.op_pos} & 0xFFFFFF) << 8) | (type & 0xFF);
}

// One operation as the REST lists give it: {op {type, value}, block, trx_id
// (null for a virtual operation), op_pos, op_type_id, timestamp, virtual_op,
// operation_id (a text), trx_in_block (-1 for a virtual operation)}.
json::Value restOperation(const state::DynamicProperties& head, const rpc::ListedOperation& op) {
  const uint64_t type = crypto::OperationTypeID(chain::OperationName(op.op)).value_or(0);
  return json::Value::Record()
      .Set("op", rpc::OperationMember(op.op, rpc::ApiForm::kAppbase))
      .Set("block", json::Value::Uint(op.block))
      .Set("trx_id", op.virtual_op ? json::Value::Null() : json::Value::String(op.trx_id))
      .Set("op_pos", json::Value::Uint(op.op_in_trx))
      .Set("op_type_id", json::Value::Uint(type))
      .Set("timestamp", json::Value::String(state::BlockTimeText(head, op.block)))
      .Set("virtual_op", json::Value::Bool(op.virtual_op))
      .Set("operation_id", json::Value::String(std::to_string(restOperationID(op, type))))
      .Set("trx_in_block",
           op.virtual_op ? json::Value::Int(-1) : json::Value::Uint(op.trx_in_block));
}

http::Response storeFailure(const Error& error) { return RestError(500, error.message()); }

http::Response handlerFailure(const rpc::HandlerFailure& failure) {
  if (const Error* error = std::get_if<Error>(&failure)) return storeFailure(*error);
  return RestError(500, std::get<rpc::rpcError>(failure).message);
}

// The block a path or query names: its number, or the last block whose
// time is at or before a time text ("2026-01-02 03:04:05" or with a "T");
// nullopt for neither (or a time before block 1).
std::optional<uint32_t> blockNamed(const state::DynamicProperties& head, std::string text) {
  if (std::optional<int64_t> n = integer(text)) {
    if (*n < 0 || *n > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*n);
  }
  if (text.size() > 10 && text[10] == ' ') text[10] = 'T';
  Result<int64_t> time = ParseTimeText(text);
  if (!time || head.head_block_number == 0) return std::nullopt;
  // Block times grow with the number: the last one not after `time`.
  uint32_t low = 1, high = head.head_block_number;
  if (state::BlockTime(head, low) > *time) return std::nullopt;
  while (low < high) {
    const uint32_t mid = low + (high - low + 1) / 2;
    if (state::BlockTime(head, mid) <= *time) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

// A block named in the query under `name`, or an error answer.
std::variant<uint32_t, http::Response> queryBlock(const state::DynamicProperties& head,
                                                  const std::map<std::string, std::string>& query,
                                                  const char* name) {
  auto it = query.find(name);
  if (it == query.end() || it->second.empty()) {
    return RestError(400, std::string(name) + " is required");
  }
  std::optional<uint32_t> n = blockNamed(head, it->second);
  if (!n) return RestError(400, std::string(name) + " must be a block number or a time");
  return *n;
}

// The blocks from-block and to-block name, or an error answer.
struct BlockSpan {
  uint32_t from = 0;
  uint32_t to = 0;
};
std::variant<BlockSpan, http::Response> querySpan(const state::DynamicProperties& head,
                                                  const std::map<std::string, std::string>& query) {
  std::variant<uint32_t, http::Response> from = queryBlock(head, query, "from-block");
  if (auto* refused = std::get_if<http::Response>(&from)) return std::move(*refused);
  std::variant<uint32_t, http::Response> to = queryBlock(head, query, "to-block");
  if (auto* refused = std::get_if<http::Response>(&to)) return std::move(*refused);
  return BlockSpan{std::get<uint32_t>(from), std::get<uint32_t>(to)};
}

constexpr uint32_t kMaxRestBlocks = 1000;

http::Response block(const state::State& st, uint32_t n, bool header_only) {
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return storeFailure(head.error());
  // A block past the head does not exist yet.
  if (n == 0 || n > head->head_block_number) return jsonAnswer(200, json::Value::Null());
  rpc::HandlerResult view =
      header_only ? rpc::BlockHeaderView(st, n) : rpc::BlockView(st, n, rpc::ApiForm::kAppbase);
  if (!view) return handlerFailure(view.error());
  return jsonAnswer(200, *view);
}

http::Response blockRange(const state::State& st, const std::map<std::string, std::string>& query) {
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return storeFailure(head.error());
  std::variant<BlockSpan, http::Response> span = querySpan(*head, query);
  if (auto* refused = std::get_if<http::Response>(&span)) return std::move(*refused);
  const uint32_t first = std::max<uint32_t>(std::get<BlockSpan>(span).from, 1);
  const uint32_t last = std::min(std::get<BlockSpan>(span).to, head->head_block_number);
  if (last >= first && last - first >= kMaxRestBlocks) {
    return RestError(400, "the block range is over the maximum of " +
                              std::to_string(kMaxRestBlocks) + " blocks");
  }
  json::Value blocks = json::Value::Array();
  for (uint32_t n = first; n <= last && n >= first; ++n) {
    rpc::HandlerResult view = rpc::BlockView(st, n, rpc::ApiForm::kAppbase);
    if (!view) return handlerFailure(view.error());
    blocks.Push(std::move(*view));
    if (n == UINT32_MAX) break;
  }
  return jsonAnswer(200, blocks);
}

http::Response transaction(const state::State& st, const std::string& id) {
  Result<state::TransactionData> tx = st.GetTransaction(id);
  if (!tx) {
    if (tx.error().IsNotFound()) return RestError(404, "Transaction '" + id + "' does not exist");
    return storeFailure(tx.error());
  }
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return storeFailure(head.error());
  json::Value operations = json::Value::Array();
  if (tx->operations) {
    for (const json::Value& op : *tx->operations) {
      operations.Push(rpc::OperationMember(op, rpc::ApiForm::kAppbase));
    }
  }
  auto texts = [](const std::optional<std::vector<std::string>>& list) {
    json::Value out = json::Value::Array();
    if (list) {
      for (const std::string& text : *list) out.Push(json::Value::String(text));
    }
    return out;
  };
  json::Value extensions = json::Value::Array();
  if (tx->extensions) {
    for (const json::Value& e : *tx->extensions) extensions.Push(e);
  }
  return jsonAnswer(
      200, json::Value::Record()
               .Set("transaction_json",
                    json::Value::Record()
                        .Set("ref_block_num", json::Value::Uint(tx->ref_block_num))
                        .Set("ref_block_prefix", json::Value::Uint(tx->ref_block_prefix))
                        .Set("extensions", std::move(extensions))
                        .Set("expiration", json::Value::String(tx->expiration))
                        .Set("operations", std::move(operations))
                        .Set("signatures", texts(tx->signatures)))
               .Set("transaction_id", json::Value::String(tx->transaction_id))
               .Set("block_num", json::Value::Uint(tx->block_num))
               .Set("transaction_num", json::Value::Uint(tx->transaction_num))
               .Set("timestamp", json::Value::String(state::BlockTimeText(*head, tx->block_num))));
}

// Which operations of a range /operations lists: operation-group-type
// "virtual", "real" or "all" (the default).
std::optional<int> groupType(const std::map<std::string, std::string>& query) {
  auto it = query.find("operation-group-type");
  if (it == query.end() || it->second.empty() || it->second == "all") return 0;
  if (it->second == "virtual") return 1;
  if (it->second == "real") return 2;
  return std::nullopt;
}

constexpr int64_t kMaxRangeOperations = 150000;

http::Response rangeOperations(const state::State& st,
                               const std::map<std::string, std::string>& query) {
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return storeFailure(head.error());
  std::variant<BlockSpan, http::Response> span = querySpan(*head, query);
  if (auto* refused = std::get_if<http::Response>(&span)) return std::move(*refused);
  std::variant<TypeFilter, http::Response> types = typeFilter(query);
  if (auto* refused = std::get_if<http::Response>(&types)) return std::move(*refused);
  const TypeFilter& filter = std::get<TypeFilter>(types);
  std::optional<int> group = groupType(query);
  if (!group) return RestError(400, "operation-group-type must be all, virtual or real");
  std::variant<int64_t, http::Response> size =
      pageSize(query, "page-size", 1000, kMaxRangeOperations);
  if (auto* refused = std::get_if<http::Response>(&size)) return std::move(*refused);
  const size_t limit = static_cast<size_t>(std::get<int64_t>(size));
  int64_t begin = -1;
  if (auto it = query.find("operation-begin"); it != query.end() && !it->second.empty()) {
    std::optional<int64_t> n = integer(it->second);
    if (!n) return RestError(400, "operation-begin must be an operation id");
    begin = *n;
  }
  auto reversible = query.find("include-reversible");
  const bool with_reversible = reversible != query.end() && reversible->second == "true";
  const uint32_t newest =
      with_reversible ? head->head_block_number : head->last_irreversible_block_num;
  const uint32_t first = std::get<BlockSpan>(span).from;
  const uint32_t to_block = std::get<BlockSpan>(span).to;
  const uint32_t last = std::min(to_block, newest);
  json::Value ops = json::Value::Array();
  size_t count = 0;
  uint32_t next_block = to_block < last + 1 ? to_block : last + 1;
  std::string next_operation = "-1";
  Status read =
      rpc::VisitBlockOperations(st, first, last, *group == 1, [&](const rpc::ListedOperation& op) {
        if (*group == 2 && op.virtual_op) return true;
        const std::string name = chain::OperationName(op.op);
        if (!filter.Keeps(name)) return true;
        const uint64_t id = restOperationID(op, crypto::OperationTypeID(name).value_or(0));
        if (begin >= 0 && id < static_cast<uint64_t>(begin)) return true;
        if (count == limit) {
          next_block = op.block;
          next_operation = std::to_string(id);
          return false;
        }
        ops.Push(restOperation(*head, op));
        ++count;
        return true;
      });
  if (!read) return storeFailure(read.error());
  return jsonAnswer(200, json::Value::Record()
                             .Set("next_block_range_begin", json::Value::Uint(next_block))
                             .Set("next_operation_begin", json::Value::String(next_operation))
                             .Set("ops", std::move(ops)));
}

http::Response operationByID(const state::State& st, const std::string& text) {
  std::optional<int64_t> id = integer(text);
  if (!id || *id < 0) return RestError(400, "operation-id must be an operation id");
  const uint64_t bits = static_cast<uint64_t>(*id);
  const uint32_t block = static_cast<uint32_t>(bits >> 32);
  const uint32_t pos = static_cast<uint32_t>((bits >> 8) & 0xFFFFFF);
  Result<std::vector<rpc::ListedOperation>> listed = rpc::BlockOperations(st, block, block, false);
  if (!listed) return storeFailure(listed.error());
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return storeFailure(head.error());
  for (const rpc::ListedOperation& op : *listed) {
    if (op.op_pos == pos) return jsonAnswer(200, restOperation(*head, op));
  }
  return RestError(404, "Operation " + text + " does not exist");
}

http::Response blockOperations(const state::State& st, uint32_t n,
                               const std::map<std::string, std::string>& query) {
  std::variant<TypeFilter, http::Response> types = typeFilter(query);
  if (auto* refused = std::get_if<http::Response>(&types)) return std::move(*refused);
  const TypeFilter& filter = std::get<TypeFilter>(types);
  std::variant<int64_t, http::Response> size =
      pageSize(query, "page-size", kDefaultPageSize, kMaxPageSize);
  if (auto* refused = std::get_if<http::Response>(&size)) return std::move(*refused);
  const int64_t page_size = std::get<int64_t>(size);
  int64_t page = 1;
  if (auto it = query.find("page"); it != query.end() && !it->second.empty()) {
    std::optional<int64_t> p = integer(it->second);
    if (!p || *p < 1) return RestError(400, "page must be a whole number from 1 on");
    page = *p;
  }
  auto order = query.find("page-order");
  if (order != query.end() && order->second != "asc" && order->second != "desc") {
    return RestError(400, "page-order must be asc or desc");
  }
  const bool newest_first = order == query.end() || order->second == "desc";
  std::string account;
  if (auto it = query.find("account-name"); it != query.end()) account = it->second;
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return storeFailure(head.error());
  Result<std::vector<rpc::ListedOperation>> listed = rpc::BlockOperations(st, n, n, false);
  if (!listed) return storeFailure(listed.error());
  std::vector<const rpc::ListedOperation*> kept;
  for (const rpc::ListedOperation& op : *listed) {
    if (!filter.Keeps(chain::OperationName(op.op))) continue;
    if (!account.empty()) {
      std::vector<state::HistoryPlacement> placed = chain::PlaceInHistories({op.op});
      const auto& texts = placed.front().texts;
      if (std::none_of(texts.begin(), texts.end(),
                       [&](const state::HistoryText& t) { return t.text == account; })) {
        continue;
      }
    }
    kept.push_back(&op);
  }
  if (newest_first) std::reverse(kept.begin(), kept.end());
  const int64_t total = static_cast<int64_t>(kept.size());
  const int64_t pages = (total + page_size - 1) / page_size;
  if (page > std::max<int64_t>(pages, 1)) {
    return RestError(400, "page of " + std::to_string(page) + " is greater than maximum page");
  }
  json::Value items = json::Value::Array();
  const size_t from = static_cast<size_t>((page - 1) * page_size);
  for (size_t i = from; i < kept.size() && i < from + static_cast<size_t>(page_size); ++i) {
    items.Push(restOperation(*head, *kept[i]));
  }
  return jsonAnswer(200, json::Value::Record()
                             .Set("total_operations", json::Value::Int(total))
                             .Set("total_pages", json::Value::Int(pages))
                             .Set("operations_result", std::move(items)));
}

http::Response accountOperations(const state::State& st, const std::string& account,
                                 const std::map<std::string, std::string>& query, bool hivemind) {
  std::variant<int64_t, http::Response> size =
      pageSize(query, "page-size", kDefaultPageSize, kMaxPageSize);
  if (auto* refused = std::get_if<http::Response>(&size)) return std::move(*refused);
  const int64_t page_size = std::get<int64_t>(size);
  std::optional<int64_t> page;
  if (auto it = query.find("page"); it != query.end() && !it->second.empty()) {
    page = integer(it->second);
    if (!page || *page < 1) return RestError(400, "page must be a whole number from 1 on");
  }
  std::variant<TypeFilter, http::Response> types = typeFilter(query);
  if (auto* refused = std::get_if<http::Response>(&types)) return std::move(*refused);
  const TypeFilter& filter = std::get<TypeFilter>(types);
  Result<state::AccountData> stored = st.GetAccount(account);
  if (!stored) {
    if (stored.error().IsNotFound())
      return RestError(404, "Account '" + account + "' does not exist");
    return storeFailure(stored.error());
  }
  // Without a type filter the account-history service lists every kind,
  // the social layer's only those of transactions.
  state::OperationFilter keep = [&filter, hivemind](std::string_view op_name) {
    if (hivemind && filter.wanted.empty()) {
      return crypto::FindVirtualOperationKind(op_name) == nullptr;
    }
    return filter.Keeps(op_name);
  };
  Result<std::vector<state::HistoryEntry>> history =
      st.AccountHistory(account, UINT64_MAX, state::kNoLimit, keep);
  if (!history) return storeFailure(history.error());
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return storeFailure(head.error());
  const int64_t total = static_cast<int64_t>(history->size());
  const int64_t pages = (total + page_size - 1) / page_size;
  const int64_t shown = page.value_or(std::max<int64_t>(pages, 1));
  if (shown > std::max<int64_t>(pages, 1)) {
    return RestError(400, "page of " + std::to_string(shown) + " is greater than maximum page");
  }
  // Page p holds the oldest entries from (p - 1) * size on, newest first.
  const size_t from = static_cast<size_t>((shown - 1) * page_size);
  const size_t to = std::min(history->size(), static_cast<size_t>(shown * page_size));
  std::vector<state::HistoryEntry> on_page(history->begin() + static_cast<ptrdiff_t>(from),
                                           history->begin() + static_cast<ptrdiff_t>(to));
  Result<std::vector<rpc::ListedOperation>> listed = rpc::ListedHistory(st, on_page);
  if (!listed) return storeFailure(listed.error());
  json::Value items = json::Value::Array();
  uint32_t lowest_block = UINT32_MAX, highest_block = 0;
  for (auto op = listed->rbegin(); op != listed->rend(); ++op) {
    lowest_block = std::min(lowest_block, op->block);
    highest_block = std::max(highest_block, op->block);
    items.Push(restOperation(*head, *op));
  }
  json::Value out = json::Value::Record()
                        .Set("total_operations", json::Value::Int(total))
                        .Set("total_pages", json::Value::Int(pages));
  if (hivemind) {
    out.Set("block_range",
            json::Value::Record()
                .Set("from", json::Value::Uint(highest_block == 0 ? 0 : lowest_block))
                .Set("to", json::Value::Uint(highest_block)));
  }
  out.Set("operations_result", std::move(items));
  return jsonAnswer(200, out);
}

// The type ids of the kinds in `account`'s history, ascending.
http::Response accountOperationTypes(const state::State& st, const std::string& account) {
  Result<state::AccountData> stored = st.GetAccount(account);
  if (!stored) {
    if (stored.error().IsNotFound())
      return RestError(404, "Account '" + account + "' does not exist");
    return storeFailure(stored.error());
  }
  std::vector<bool> seen(allKinds().size(), false);
  Result<std::vector<state::HistoryEntry>> history =
      st.AccountHistory(account, UINT64_MAX, state::kNoLimit, {});
  if (!history) return storeFailure(history.error());
  for (const state::HistoryEntry& e : *history) {
    std::optional<uint32_t> id = crypto::OperationTypeID(e.op_name);
    if (id && *id < seen.size()) seen[*id] = true;
  }
  json::Value ids = json::Value::Array();
  for (size_t id = 0; id < seen.size(); ++id) {
    if (seen[id]) ids.Push(json::Value::Uint(id));
  }
  return jsonAnswer(200, ids);
}

// The block, transaction, range and head paths of the account-history
// service; nullopt for a path that is none of them.
std::optional<http::Response> hafahPath(const state::State& st, std::string_view path,
                                        const std::map<std::string, std::string>& query) {
  if (path.ends_with('/') && path.size() > 1) path.remove_suffix(1);
  if (path == "/headblock") {
    Result<state::DynamicProperties> head = st.GetDynamicProperties();
    if (!head) return storeFailure(head.error());
    return jsonAnswer(200, json::Value::Uint(head->head_block_number));
  }
  if (path == "/blocks") return blockRange(st, query);
  if (path == "/operations") return rangeOperations(st, query);
  constexpr std::string_view kOperations = "/operations/";
  if (path.starts_with(kOperations)) {
    return operationByID(st, decoded(path.substr(kOperations.size())));
  }
  constexpr std::string_view kTransactions = "/transactions/";
  if (path.starts_with(kTransactions) && path.size() > kTransactions.size()) {
    const std::string id = decoded(path.substr(kTransactions.size()));
    if (id.find('/') == std::string::npos) return transaction(st, id);
  }
  constexpr std::string_view kBlocks = "/blocks/";
  if (!path.starts_with(kBlocks)) return std::nullopt;
  std::string_view rest = path.substr(kBlocks.size());
  const size_t slash = rest.find('/');
  const std::string named = decoded(rest.substr(0, slash));
  const std::string_view tail = slash == std::string_view::npos ? "" : rest.substr(slash);
  if (!tail.empty() && tail != "/header" && tail != "/operations") return std::nullopt;
  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return storeFailure(head.error());
  std::optional<uint32_t> n = blockNamed(*head, named);
  if (!n) return RestError(400, "block-num must be a block number or a time");
  if (tail == "/operations") return blockOperations(st, *n, query);
  return block(st, *n, tail == "/header");
}

}  // namespace

std::optional<http::Response> AnswerRestPath(const state::State& st, std::string_view target) {
  const size_t mark = target.find('?');
  std::string_view path = target.substr(0, mark);
  const std::map<std::string, std::string> query =
      queryOf(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));
  bool hivemind = false;
  if (path.starts_with(kHafah) && (path.size() == kHafah.size() || path[kHafah.size()] == '/')) {
    path.remove_prefix(kHafah.size());
  } else if (path.starts_with(kHivemind) &&
             (path.size() == kHivemind.size() || path[kHivemind.size()] == '/')) {
    path.remove_prefix(kHivemind.size());
    hivemind = true;
  } else {
    return std::nullopt;
  }
  if (!hivemind && (path == "/operation-types" || path == "/operation-types/")) {
    return operationTypes(query);
  }
  if (!hivemind) {
    if (std::optional<http::Response> answer = hafahPath(st, path, query)) return answer;
  }
  constexpr std::string_view kAccounts = "/accounts/";
  constexpr std::string_view kOperationTypes = "/operation-types";
  if (!hivemind && path.starts_with(kAccounts) && path.ends_with(kOperationTypes) &&
      path.size() > kAccounts.size() + kOperationTypes.size()) {
    const std::string account = decoded(
        path.substr(kAccounts.size(), path.size() - kAccounts.size() - kOperationTypes.size()));
    if (account.find('/') == std::string::npos) return accountOperationTypes(st, account);
  }
  constexpr std::string_view kOperations = "/operations";
  if (path.starts_with(kAccounts) && path.ends_with(kOperations) &&
      path.size() > kAccounts.size() + kOperations.size()) {
    const std::string account =
        decoded(path.substr(kAccounts.size(), path.size() - kAccounts.size() - kOperations.size()));
    if (account.find('/') == std::string::npos)
      return accountOperations(st, account, query, hivemind);
  }
  return RestError(404, "no such path: " + std::string(target.substr(0, mark)));
}

}  // namespace quillfin::gateway
