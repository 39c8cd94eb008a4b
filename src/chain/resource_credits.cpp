#include "chain/resource_credits.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "crypto/operations.h"

namespace quillfin::chain {
namespace {

constexpr int64_t kRCPerByte = 1000000;
constexpr int64_t kNewAccountRC = 5000000000;
constexpr int64_t kClaimAccountRC = 100000000000;
constexpr int64_t kCommentRC = 1000000000;
constexpr int64_t kMoneyRC = 50000000;
constexpr int64_t kOtherRC = 10000000;

// The kinds that move money or hold it for later: priced above the rest for
// the market and execution work they make.
constexpr std::string_view kMoneyKinds[] = {
    "transfer",
    "transfer_to_vesting",
    "withdraw_vesting",
    "transfer_to_savings",
    "transfer_from_savings",
    "cancel_transfer_from_savings",
    "delegate_vesting_shares",
    "escrow_transfer",
    "escrow_approve",
    "escrow_dispute",
    "escrow_release",
    "convert",
    "collateralized_convert",
    "limit_order_create",
    "limit_order_create2",
    "limit_order_cancel",
    "recurrent_transfer",
    "claim_reward_balance",
};

int64_t kindRC(std::string_view name) {
  if (name == "comment") return kCommentRC;
  if (name == "account_create" || name == "account_create_with_delegation" ||
      name == "create_claimed_account") {
    return kNewAccountRC;
  }
  if (name == "claim_account") return kClaimAccountRC;
  if (std::find(std::begin(kMoneyKinds), std::end(kMoneyKinds), name) != std::end(kMoneyKinds)) {
    return kMoneyRC;
  }
  return kOtherRC;
}

}  // namespace

int64_t TransactionRCCost(size_t signed_size, const std::vector<crypto::OperationRef>& ops) {
  __int128 cost = __int128{kRCPerByte} * signed_size;
  for (const crypto::OperationRef& op : ops) cost += kindRC(op.name);
  return static_cast<int64_t>(std::min<__int128>(cost, std::numeric_limits<int64_t>::max()));
}

std::optional<std::string> RCPayer(const std::vector<crypto::OperationRef>& ops) {
  for (const crypto::OperationRef& op : ops) {
    std::vector<crypto::RequiredAuthority> required =
        crypto::RequiredAuthorities(op.name, *op.body);
    if (!required.empty()) return std::move(required.front().account);
  }
  return std::nullopt;
}

std::string RCRefusal(const std::string& payer, int64_t has, int64_t cost) {
  return fmt::format(
      "Account: {} has {} RC, needs {} RC. Please wait to transact or power up HIVE.", payer, has,
      cost);
}

}  // namespace quillfin::chain
