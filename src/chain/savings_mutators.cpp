#include "chain/savings_mutators.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/timetext.h"
#include "chain/balances.h"
#include "chain/held_money.h"
#include "chain/validation_rules.h"
#include "state/money_requests.h"

namespace quillfin::chain {
namespace {

// The amount of a withdrawal when it reads as HIVE or HBD.
std::optional<Amount> savingsAmount(const crypto::Asset& asset) {
  Result<Amount> amount = readAmount(asset);
  if (!amount) return std::nullopt;
  if (amount->symbol != AssetSymbol::kHive && amount->symbol != AssetSymbol::kHbd) {
    return std::nullopt;
  }
  return *amount;
}

// The pending withdrawal, nullopt when there is none.
Result<std::optional<state::SavingsWithdrawData>> pending(const state::Reader& st,
                                                          std::string_view from,
                                                          uint32_t request_id) {
  return FoundOrNone(st.GetSavingsWithdraw(from, request_id));
}

// Counts one more (or one fewer) pending withdrawal of `a`.
void countPending(state::AccountData& a, int delta) {
  const int count = std::max(0, int{a.savings_withdraw_requests.value_or(0)} + delta);
  if (count == 0) {
    a.savings_withdraw_requests.reset();
  } else {
    a.savings_withdraw_requests = static_cast<uint16_t>(count);
  }
}

// A decimal text of an unsigned 128-bit number, and back (0 for anything
// that does not read).
std::string decimal(unsigned __int128 n) {
  std::string out;
  do {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
    n /= 10;
  } while (n > 0);
  return out;
}

unsigned __int128 readDecimal(std::string_view text) {
  unsigned __int128 n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  return n;
}

}  // namespace

Status AddSavings(state::Writer& st, state::AccountData& a, const Amount& delta) {
  state::StoredAmount* savings = SavingsBalance(a, delta.symbol);
  if (savings == nullptr) return Ok();
  if (delta.symbol == AssetSymbol::kHbd) {
    Result<int64_t> head = HeadTime(st);
    if (!head) return Fail(head.error());
    // Savings HBD that arrived by no change counted here (a record written
    // before interest was, a balance set by the test API) count from now.
    const int64_t last = ParseTimeText(a.savings_hbd_seconds_last_update).value_or(*head);
    if (a.savings_hbd_seconds_last_update.empty()) {
      a.savings_hbd_seconds_last_update = FormatTimeText(*head);
    } else if (last != *head) {
      const int64_t held = std::max<int64_t>(0, savings->value().units);
      unsigned __int128 seconds = readDecimal(a.savings_hbd_seconds) +
                                  static_cast<unsigned __int128>(held) *
                                      static_cast<uint64_t>(std::max<int64_t>(0, *head - last));
      a.savings_hbd_seconds_last_update = FormatTimeText(*head);
      const int64_t paid = ParseTimeText(a.savings_hbd_last_interest_payment).value_or(0);
      if (seconds > 0 && *head - paid > kHbdInterestInterval) {
        const auto interest =
            static_cast<int64_t>(seconds / kSecondsPerYear * kHbdInterestRate / kHundredPercent);
        seconds = 0;
        a.savings_hbd_last_interest_payment = FormatTimeText(*head);
        if (interest > 0) {
          if (Status s = AddTo(*savings, Amount::Hbd(interest)); !s) return s;
          if (Status s = RecordOperationVirtualOp(
                  st, "interest",
                  json::Value::Record()
                      .Set("owner", json::Value::String(a.name))
                      .Set("interest", json::Value::String(Amount::Hbd(interest).String()))
                      .Set("is_saved_into_hbd_balance", json::Value::Bool(false)));
              !s) {
            return s;
          }
        }
      }
      a.savings_hbd_seconds = decimal(seconds);
    }
  }
  return AddTo(*savings, delta);
}

Status validateTransferFromSavings(const state::Reader& st,
                                   const crypto::TransferFromSavingsBody& op) {
  Result<state::AccountData> from = existingAccount(st, op.from, "sender");
  if (!from) return Fail(from.error());
  if (Result<state::AccountData> to = existingAccount(st, op.to, "recipient"); !to) {
    return Fail(to.error());
  }
  std::optional<Amount> amount = savingsAmount(op.amount);
  if (!amount) return Fail(fmt::format("invalid amount: {}", op.amount.String()));
  const Amount saved = SavingsBalance(*from, amount->symbol)->value();
  if (amount->units > saved.units) {
    return Fail(fmt::format("insufficient savings: {} has {}, required {}", op.from, saved.String(),
                            amount->String()));
  }
  Result<std::optional<state::SavingsWithdrawData>> same = pending(st, op.from, op.request_id);
  if (!same) return Fail(same.error());
  if (*same) {
    return Fail(
        fmt::format("savings withdrawal {} of {} is already pending", op.request_id, op.from));
  }
  Result<std::vector<state::SavingsWithdrawData>> all = st.SavingsWithdrawsOf(op.from);
  if (!all) return Fail(all.error());
  if (all->size() >= kMaxPendingSavingsWithdraws) {
    return Fail(
        fmt::format("too many pending savings withdrawals: {} has {}", op.from, all->size()));
  }
  return Ok();
}

Status mutateTransferFromSavings(state::Writer& st, const crypto::TransferFromSavingsBody& op,
                                 MutationLog& log) {
  std::optional<Amount> amount = savingsAmount(op.amount);
  if (!amount || amount->units <= 0) return Ok();
  Result<std::optional<state::AccountData>> from = findAccount(st, op.from);
  if (!from) return Fail(from.error());
  if (!*from) return Ok();
  if (Status s = AddSavings(st, **from, Amount{-amount->units, amount->symbol}); !s) return s;
  countPending(**from, +1);
  if (Status s = st.SaveAccount(**from); !s) return s;
  Result<state::DynamicProperties> props = st.GetDynamicProperties();
  if (!props) return Fail(props.error());
  const int64_t head = ParseTimeText(props->time).value_or(NowUnix());
  state::SavingsWithdrawData w;
  w.from = op.from;
  w.to = op.to;
  w.amount = amount->String();
  w.memo = op.memo;
  w.request_id = op.request_id;
  w.complete = FormatTimeText(head + kSavingsWithdrawDelay);
  Result<uint64_t> id = state::TakeMoneyRequestId(st, "swd");
  if (!id) return Fail(id.error());
  w.id = *id;
  if (Status s = st.SaveSavingsWithdraw(w); !s) return s;
  log.push_back(fmt::format("State Mutated (Transfer from Savings): {} -> {} ({}, paid at {})",
                            op.from, op.to, op.amount.String(), w.complete));
  return Ok();
}

Status validateCancelTransferFromSavings(const state::Reader& st,
                                         const crypto::CancelTransferFromSavingsBody& op) {
  Result<std::optional<state::SavingsWithdrawData>> w = pending(st, op.from, op.request_id);
  if (!w) return Fail(w.error());
  if (!*w) {
    return Fail(fmt::format("no savings withdrawal {} of {} is pending", op.request_id, op.from));
  }
  return Ok();
}

Status mutateCancelTransferFromSavings(state::Writer& st,
                                       const crypto::CancelTransferFromSavingsBody& op,
                                       MutationLog& log) {
  Result<std::optional<state::SavingsWithdrawData>> w = pending(st, op.from, op.request_id);
  if (!w) return Fail(w.error());
  if (!*w) return Ok();
  Result<std::optional<state::AccountData>> from = findAccount(st, op.from);
  if (!from) return Fail(from.error());
  if (*from) {
    Result<Amount> amount = Amount::Parse((*w)->amount);
    if (!amount) return Fail(amount.error().Wrap("savings withdrawal of " + op.from));
    if (Status s = AddSavings(st, **from, *amount); !s) return s;
    countPending(**from, -1);
    if (Status s = st.SaveAccount(**from); !s) return s;
  }
  if (Status s = st.DeleteSavingsWithdraw(op.from, op.request_id); !s) return s;
  log.push_back(
      fmt::format("State Mutated (Cancel Transfer from Savings): {} #{}", op.from, op.request_id));
  return Ok();
}

namespace {

Status paySavingsWithdraw(state::Txn& txn, const DueBlock& at,
                          const state::SavingsWithdrawData& w) {
  Result<std::optional<state::AccountData>> from = findAccount(txn, w.from);
  if (!from) return Fail(from.error());
  if (*from) {
    countPending(**from, -1);
    if (Status s = txn.SaveAccount(**from); !s) return s;
  }
  Result<std::optional<state::AccountData>> to = findAccount(txn, w.to);
  if (!to) return Fail(to.error());
  Result<Amount> amount = Amount::Parse(w.amount);
  if (!amount) return Fail(amount.error().Wrap("savings withdrawal of " + w.from));
  if (*to) {
    state::StoredAmount* liquid = LiquidBalance(**to, amount->symbol);
    if (liquid != nullptr) {
      if (Status s = AddTo(*liquid, *amount); !s) return s;
      if (Status s = txn.SaveAccount(**to); !s) return s;
    }
  }
  if (Status s = txn.DeleteSavingsWithdraw(w.from, w.request_id); !s) return s;
  return RecordVirtualOp(txn, at, "fill_transfer_from_savings",
                         json::Value::Record()
                             .Set("from", json::Value::String(w.from))
                             .Set("to", json::Value::String(w.to))
                             .Set("amount", json::Value::String(w.amount))
                             .Set("request_id", json::Value::Uint(w.request_id))
                             .Set("memo", json::Value::String(w.memo)));
}

}  // namespace

Result<std::vector<DueEffect>> SavingsWithdrawsDue(state::Txn& txn, int64_t by, size_t limit) {
  Result<std::vector<state::SavingsWithdrawData>> pending =
      txn.SavingsWithdrawsDueBy(FormatTimeText(by), limit);
  if (!pending) return Fail(pending.error());
  return DueEffectsOf(std::move(*pending), by, &state::SavingsWithdrawData::complete,
                      &paySavingsWithdraw);
}

}  // namespace quillfin::chain
