// The chain's validation of the kinds that move money: transfers, vesting,
// savings, rewards, the market and escrow.
#include "chain/validation_kinds.h"
#include "chain/validation_rules.h"

namespace quillfin::chain {
namespace {

constexpr AssetSymbol kHive = AssetSymbol::kHive;
constexpr AssetSymbol kHbd = AssetSymbol::kHbd;
constexpr AssetSymbol kVests = AssetSymbol::kVests;

// The shortest recurrence of a recurrent transfer, in hours.
constexpr uint16_t kMinRecurrence = 24;

// A price (base per quote) as the chain validates one: both amounts above
// zero and of two symbols.
Status checkPrice(const Amount& base, const Amount& quote) {
  if (Status s = firstRefusal({checkPositive(base), checkPositive(quote)}); !s) return s;
  if (base.symbol == quote.symbol) return Fail("Base and quote symbols cannot be the same");
  return Ok();
}

// HIVE against HBD, either way round.
bool hiveHbdPair(const Amount& a, const Amount& b) {
  return (a.symbol == kHive && b.symbol == kHbd) || (a.symbol == kHbd && b.symbol == kHive);
}

Status checkSavingsTransfer(std::string_view from, std::string_view to, const Amount& amount,
                            std::string_view memo) {
  return firstRefusal({checkAccountName(from), checkAccountName(to), checkPositive(amount),
                       checkHiveOrHbd(amount), checkMemo(memo)});
}

// The names of an escrow's parties and of the one acting on it.
template <class Body>
Status checkEscrowParties(const Body& op) {
  return firstRefusal({checkAccountName(op.from), checkAccountName(op.to),
                       checkAccountName(op.agent), checkAccountName(op.who)});
}

}  // namespace

Status validateTransferBody(const crypto::TransferBody& op) {
  const Amount amount = amountOf(op.amount);
  return firstRefusal({checkAccountName(op.from), checkAccountName(op.to), checkNotVests(amount),
                       checkPositive(amount), checkMemo(op.memo)});
}

Status validateTransferToVestingBody(const crypto::TransferToVestingBody& op) {
  const Amount amount = amountOf(op.amount);
  return firstRefusal({checkAccountName(op.from), checkSymbol(amount, kHive),
                       op.to.empty() ? Ok() : checkAccountName(op.to), checkPositive(amount)});
}

Status validateWithdrawVestingBody(const crypto::WithdrawVestingBody& op) {
  return firstRefusal(
      {checkAccountName(op.account), checkSymbol(amountOf(op.vesting_shares), kVests)});
}

Status validateLimitOrderCreateBody(const crypto::LimitOrderCreateBody& op) {
  if (Status s = checkAccountName(op.owner); !s) return s;
  const Amount sell = amountOf(op.amount_to_sell);
  const Amount receive = amountOf(op.min_to_receive);
  if (!hiveHbdPair(sell, receive)) return Fail("Limit order must be for the HIVE:HBD market");
  return checkPrice(sell, receive);
}

Status validateLimitOrderCancelBody(const crypto::LimitOrderCancelBody& op) {
  return checkAccountName(op.owner);
}

Status validateConvertBody(const crypto::ConvertBody& op) {
  const Amount amount = amountOf(op.amount);
  return firstRefusal(
      {checkAccountName(op.owner), checkSymbol(amount, kHbd), checkPositive(amount)});
}

Status validateSetWithdrawVestingRouteBody(const crypto::SetWithdrawVestingRouteBody& op) {
  if (Status s = firstRefusal({checkAccountName(op.from_account), checkAccountName(op.to_account)});
      !s) {
    return s;
  }
  if (op.percent > kHundredPercent) return Fail("Percent must be valid HIVE percent");
  return Ok();
}

Status validateLimitOrderCreate2Body(const crypto::LimitOrderCreate2Body& op) {
  const Amount sell = amountOf(op.amount_to_sell);
  const Amount base = amountOf(op.exchange_rate.base);
  const Amount quote = amountOf(op.exchange_rate.quote);
  if (Status s = firstRefusal(
          {checkAccountName(op.owner), checkSymbol(sell, base.symbol), checkPrice(base, quote)});
      !s) {
    return s;
  }
  if (!hiveHbdPair(base, quote)) return Fail("Limit order must be for the HIVE:HBD market");
  // What the amount buys at the price, truncated as the chain multiplies.
  Result<int64_t> bought = MulDiv(sell.units, quote.units, base.units);
  return checkPositive(Amount{bought ? *bought : 0, quote.symbol});
}

Status validateEscrowTransferBody(const crypto::EscrowTransferBody& op) {
  const Amount fee = amountOf(op.fee);
  const Amount hbd = amountOf(op.hbd_amount);
  const Amount hive = amountOf(op.hive_amount);
  if (Status s = firstRefusal({checkAccountName(op.from), checkAccountName(op.to),
                               checkAccountName(op.agent), checkNotNegative(fee),
                               checkNotNegative(hbd), checkNotNegative(hive)});
      !s) {
    return s;
  }
  if (hbd.units == 0 && hive.units == 0) return Fail("escrow must transfer a non-zero amount");
  if (op.agent == op.from || op.agent == op.to) return Fail("agent must be a third party");
  if (Status s =
          firstRefusal({checkHiveOrHbd(fee), checkSymbol(hbd, kHbd), checkSymbol(hive, kHive)});
      !s) {
    return s;
  }
  Result<int64_t> deadline = readTime(op.ratification_deadline);
  if (!deadline) return Fail(deadline.error());
  Result<int64_t> expiration = readTime(op.escrow_expiration);
  if (!expiration) return Fail(expiration.error());
  if (*deadline >= *expiration) {
    return Fail("ratification deadline must be before escrow expiration");
  }
  return checkMetadata(op.json_meta);
}

Status validateEscrowApproveBody(const crypto::EscrowApproveBody& op) {
  if (Status s = checkEscrowParties(op); !s) return s;
  if (op.who != op.to && op.who != op.agent) return Fail("to or agent must approve escrow");
  return Ok();
}

Status validateEscrowDisputeBody(const crypto::EscrowDisputeBody& op) {
  if (Status s = checkEscrowParties(op); !s) return s;
  if (op.who != op.from && op.who != op.to) return Fail("who must be from or to");
  return Ok();
}

Status validateEscrowReleaseBody(const crypto::EscrowReleaseBody& op) {
  if (Status s = firstRefusal({checkEscrowParties(op), checkAccountName(op.receiver)}); !s) {
    return s;
  }
  if (op.who != op.from && op.who != op.to && op.who != op.agent) {
    return Fail("who must be from or to or agent");
  }
  if (op.receiver != op.from && op.receiver != op.to) return Fail("receiver must be from or to");
  const Amount hbd = amountOf(op.hbd_amount);
  const Amount hive = amountOf(op.hive_amount);
  if (Status s = firstRefusal({checkNotNegative(hbd), checkNotNegative(hive)}); !s) return s;
  if (hbd.units == 0 && hive.units == 0) return Fail("escrow must release a non-zero amount");
  return firstRefusal({checkSymbol(hbd, kHbd), checkSymbol(hive, kHive)});
}

Status validateTransferToSavingsBody(const crypto::TransferToSavingsBody& op) {
  return checkSavingsTransfer(op.from, op.to, amountOf(op.amount), op.memo);
}

Status validateTransferFromSavingsBody(const crypto::TransferFromSavingsBody& op) {
  return checkSavingsTransfer(op.from, op.to, amountOf(op.amount), op.memo);
}

Status validateCancelTransferFromSavingsBody(const crypto::CancelTransferFromSavingsBody& op) {
  return checkAccountName(op.from);
}

Status validateClaimRewardBalanceBody(const crypto::ClaimRewardBalanceBody& op) {
  const Amount hive = amountOf(op.reward_hive);
  const Amount hbd = amountOf(op.reward_hbd);
  const Amount vests = amountOf(op.reward_vests);
  if (Status s =
          firstRefusal({checkAccountName(op.account), checkSymbol(hive, kHive),
                        checkSymbol(hbd, kHbd), checkSymbol(vests, kVests), checkNotNegative(hive),
                        checkNotNegative(hbd), checkNotNegative(vests)});
      !s) {
    return s;
  }
  if (hive.units == 0 && hbd.units == 0 && vests.units == 0) return Fail("Must claim something.");
  return Ok();
}

Status validateDelegateVestingSharesBody(const crypto::DelegateVestingSharesBody& op) {
  if (Status s = firstRefusal({checkAccountName(op.delegator), checkAccountName(op.delegatee)});
      !s) {
    return s;
  }
  if (op.delegator == op.delegatee) return Fail("You cannot delegate VESTS to yourself");
  const Amount shares = amountOf(op.vesting_shares);
  return firstRefusal({checkSymbol(shares, kVests), checkNotNegative(shares)});
}

Status validateCollateralizedConvertBody(const crypto::CollateralizedConvertBody& op) {
  const Amount amount = amountOf(op.amount);
  return firstRefusal(
      {checkAccountName(op.owner), checkSymbol(amount, kHive), checkPositive(amount)});
}

Status validateRecurrentTransferBody(const crypto::RecurrentTransferBody& op) {
  const Amount amount = amountOf(op.amount);
  if (Status s = firstRefusal({checkAccountName(op.from), checkAccountName(op.to),
                               checkNotVests(amount), checkNotNegative(amount)});
      !s) {
    return s;
  }
  if (op.recurrence < kMinRecurrence) {
    return Fail("Cannot set a transfer recurrence that is less than " +
                std::to_string(kMinRecurrence) + " hours");
  }
  if (Status s = checkMemo(op.memo); !s) return s;
  if (op.from == op.to) return Fail("Cannot set a transfer to yourself");
  if (op.executions < 2) {
    return Fail(
        "Executions must be at least 2, if you set executions to 1 the recurrent transfer will "
        "execute immediately and delete itself. You should use a normal transfer operation");
  }
  return Ok();
}

}  // namespace quillfin::chain
