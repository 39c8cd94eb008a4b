#include "gateway/rest_paths.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "crypto/operations.h"
#include "json/value.h"
#include "json/write.h"
#include "rpc/api_form.h"

namespace quillfin::gateway {
namespace {

constexpr std::string_view kHafah = "/hafah-api";
constexpr std::string_view kHivemind = "/hivemind-api";
constexpr int64_t kDefaultPageSize = 100;
constexpr int64_t kMaxPageSize = 1000;

// The virtual operation kinds, from id 50 on, in the protocol's order.
constexpr std::array<std::string_view, 43> kVirtualKinds = {
    "fill_convert_request",
    "author_reward",
    "curation_reward",
    "comment_reward",
    "liquidity_reward",
    "interest",
    "fill_vesting_withdraw",
    "fill_order",
    "shutdown_witness",
    "fill_transfer_from_savings",
    "hardfork",
    "comment_payout_update",
    "return_vesting_delegation",
    "comment_benefactor_reward",
    "producer_reward",
    "clear_null_account_balance",
    "proposal_pay",
    "dhf_funding",
    "hardfork_hive",
    "hardfork_hive_restore",
    "delayed_voting",
    "consolidate_treasury_balance",
    "effective_comment_vote",
    "ineffective_delete_comment",
    "dhf_conversion",
    "expired_account_notification",
    "changed_recovery_account",
    "transfer_to_vesting_completed",
    "pow_reward",
    "vesting_shares_split",
    "account_created",
    "fill_collateralized_convert_request",
    "system_warning",
    "fill_recurrent_transfer",
    "failed_recurrent_transfer",
    "limit_order_cancelled",
    "producer_missed",
    "proposal_fee",
    "collateralized_convert_immediate_conversion",
    "escrow_approved",
    "escrow_rejected",
    "proxy_cleared",
    "declined_voting_rights",
};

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
  uint32_t id = static_cast<uint32_t>(out.size());
  for (std::string_view name : kVirtualKinds) {
    out.push_back(KindName{id++, std::string(name) + "_operation", true});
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

http::Response accountOperations(const state::State& st, const std::string& account,
                                 const std::map<std::string, std::string>& query, bool hivemind) {
  int64_t page_size = kDefaultPageSize;
  if (auto it = query.find("page-size"); it != query.end()) {
    std::optional<int64_t> n = integer(it->second);
    if (!n || *n < 1 || *n > kMaxPageSize) {
      return RestError(400, "page-size must be a whole number from 1 to 1000");
    }
    page_size = *n;
  }
  std::optional<int64_t> page;
  if (auto it = query.find("page"); it != query.end() && !it->second.empty()) {
    page = integer(it->second);
    if (!page || *page < 1) return RestError(400, "page must be a whole number from 1 on");
  }
  std::vector<bool> wanted;
  if (auto it = query.find("operation-types"); it != query.end() && !it->second.empty()) {
    wanted.assign(allKinds().size(), false);
    std::string_view ids = it->second;
    while (!ids.empty()) {
      const size_t comma = std::min(ids.find(','), ids.size());
      std::optional<int64_t> id = integer(std::string(ids.substr(0, comma)));
      if (!id || *id < 0 || *id >= static_cast<int64_t>(wanted.size())) {
        return RestError(400, "operation-types holds an unknown operation type id");
      }
      wanted[static_cast<size_t>(*id)] = true;
      ids.remove_prefix(std::min(comma + 1, ids.size()));
    }
  }
  Result<state::AccountData> stored = st.GetAccount(account);
  if (!stored) {
    if (stored.error().IsNotFound())
      return RestError(404, "Account '" + account + "' does not exist");
    return RestError(500, stored.error().message());
  }
  state::OperationFilter keep;
  if (!wanted.empty()) {
    keep = [&wanted](std::string_view op_name) {
      const crypto::OperationKind* kind = crypto::FindOperationKind(op_name);
      return kind != nullptr && kind->id < wanted.size() && wanted[kind->id];
    };
  }
  Result<std::vector<state::HistoryEntry>> history =
      st.AccountHistory(account, UINT64_MAX, state::kNoLimit, keep);
  if (!history) return RestError(500, history.error().message());
  const int64_t total = static_cast<int64_t>(history->size());
  const int64_t pages = (total + page_size - 1) / page_size;
  const int64_t shown = page.value_or(std::max<int64_t>(pages, 1));
  if (shown > std::max<int64_t>(pages, 1)) {
    return RestError(400, "page of " + std::to_string(shown) + " is greater than maximum page");
  }
  // Page p holds the oldest entries from (p - 1) * size on, newest first.
  const size_t from = static_cast<size_t>((shown - 1) * page_size);
  const size_t to = std::min(history->size(), static_cast<size_t>(shown * page_size));
  json::Value items = json::Value::Array();
  uint32_t lowest_block = UINT32_MAX, highest_block = 0;
  for (size_t i = to; i > from; --i) {
    const state::HistoryEntry& e = (*history)[i - 1];
    const state::TransactionData& tx = *e.tx;
    const json::Value& op = (*tx.operations)[e.op_in_trx];
    const crypto::OperationKind* kind = crypto::FindOperationKind(e.op_name);
    const uint64_t type = kind ? kind->id : 0;
    // The account's own number for the entry stands in for the position in
    // the block, which the store does not keep: ids stay distinct.
    const uint64_t position = e.sequence & 0xFFFFFF;
    const uint64_t operation_id = (uint64_t{tx.block_num} << 32) | (position << 8) | type;
    lowest_block = std::min(lowest_block, tx.block_num);
    highest_block = std::max(highest_block, tx.block_num);
    items.Push(json::Value::Record()
                   .Set("op", rpc::OperationMember(op, rpc::ApiForm::kAppbase))
                   .Set("block", json::Value::Uint(tx.block_num))
                   .Set("trx_id", json::Value::String(tx.transaction_id))
                   .Set("op_pos", json::Value::Uint(e.op_in_trx))
                   .Set("op_type_id", json::Value::Uint(type))
                   .Set("timestamp", json::Value::String(tx.expiration))
                   .Set("virtual_op", json::Value::Bool(false))
                   .Set("operation_id", json::Value::String(std::to_string(operation_id)))
                   .Set("trx_in_block", json::Value::Uint(tx.transaction_num)));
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
  constexpr std::string_view kAccounts = "/accounts/";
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
