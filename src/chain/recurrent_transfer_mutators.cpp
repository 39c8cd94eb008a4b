#include "chain/recurrent_transfer_mutators.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "base/timetext.h"
#include "chain/balances.h"
#include "chain/held_money.h"
#include "chain/validation_rules.h"
#include "state/money_requests.h"

namespace quillfin::chain {
namespace {

constexpr int64_t kHour = 3600;

// The amount when it reads as HIVE or HBD, not negative.
std::optional<Amount> movable(const crypto::Asset& asset) {
  Result<Amount> a = readAmount(asset);
  if (!a || a->symbol == AssetSymbol::kVests || a->units < 0) return std::nullopt;
  return *a;
}

Result<std::optional<state::RecurrentTransferData>> findTransfer(const state::Reader& st,
                                                                 std::string_view from,
                                                                 std::string_view to,
                                                                 uint8_t pair_id) {
  Result<state::RecurrentTransferData> t = state::GetRecurrentTransfer(st, from, to, pair_id);
  if (t) return std::optional<state::RecurrentTransferData>(std::move(*t));
  if (t.error().IsNotFound()) return std::optional<state::RecurrentTransferData>();
  return Fail(t.error());
}

Amount liquidOf(const state::AccountData& a, AssetSymbol symbol) {
  return symbol == AssetSymbol::kHbd ? a.hbd_balance.value() : a.balance.value();
}

}  // namespace

uint8_t RecurrentPairId(const crypto::RecurrentTransferBody& op) {
  for (const crypto::RecurrentTransferExtension& ext : op.extensions) {
    if (const auto* pair = std::get_if<crypto::RecurrentTransferPairId>(&ext.value)) {
      return pair->pair_id;
    }
  }
  return 0;
}

Status validateRecurrentTransfer(const state::Reader& st, const crypto::RecurrentTransferBody& op) {
  std::optional<Amount> amount = movable(op.amount);
  if (!amount) return Ok();  // the operation's validation refuses it
  std::optional<state::AccountData> from;
  for (const std::string* name : {&op.from, &op.to}) {
    Result<std::optional<state::AccountData>> a = findAccount(st, *name);
    if (!a) return Fail(a.error());
    if (!*a) return Fail(fmt::format("Account {} doesn't exist", *name));
    if (name == &op.from) from = std::move(*a);
  }
  const Amount available = liquidOf(*from, amount->symbol);
  if (available.units < amount->units) {
    return Fail(
        fmt::format("Account does not have enough tokens for the first transfer, has {} needs {}",
                    available.String(), amount->String()));
  }
  Result<std::optional<state::RecurrentTransferData>> existing =
      findTransfer(st, op.from, op.to, RecurrentPairId(op));
  if (!existing) return Fail(existing.error());
  if (!*existing) {
    Result<std::vector<state::RecurrentTransferData>> open =
        state::RecurrentTransfersOf(st, op.from);
    if (!open) return Fail(open.error());
    if (open->size() >= kMaxOpenRecurrentTransfers) {
      return Fail(fmt::format("Account can't have more than {} recurrent transfers",
                              kMaxOpenRecurrentTransfers));
    }
    if (amount->units == 0) return Fail("Cannot create a recurrent transfer with 0 amount");
  }
  if (amount->units != 0 && int64_t{op.recurrence} * (int64_t{op.executions} - 1) * kHour >
                                kMaxRecurrentTransferDays * 24 * kHour) {
    return Fail(fmt::format("Cannot set a transfer that would last for longer than {} days",
                            kMaxRecurrentTransferDays));
  }
  return Ok();
}

Status mutateRecurrentTransfer(state::Writer& st, const crypto::RecurrentTransferBody& op,
                               MutationLog& log) {
  std::optional<Amount> amount = movable(op.amount);
  if (!amount || op.recurrence == 0 || op.executions == 0) return Ok();
  const uint8_t pair_id = RecurrentPairId(op);
  Result<std::optional<state::RecurrentTransferData>> existing =
      findTransfer(st, op.from, op.to, pair_id);
  if (!existing) return Fail(existing.error());
  if (amount->units == 0) {
    if (!*existing) return Ok();
    if (Status s = state::DeleteRecurrentTransfer(st, op.from, op.to, pair_id); !s) return s;
    if (Status s = CountOpen(st, op.from, &state::AccountData::open_recurrent_transfers, -1); !s) {
      return s;
    }
    log.push_back(fmt::format("State Mutated (Recurrent Transfer removed): {} -> {} #{}", op.from,
                              op.to, pair_id));
    return Ok();
  }
  Result<int64_t> head = HeadTime(st);
  if (!head) return Fail(head.error());
  state::RecurrentTransferData t;
  if (*existing) {
    t = std::move(**existing);
    if (t.recurrence != op.recurrence) {
      t.trigger_date = FormatTimeText(*head + int64_t{op.recurrence} * kHour);
    }
  } else {
    Result<uint64_t> id = state::TakeMoneyRequestId(st, "rtr");
    if (!id) return Fail(id.error());
    t.id = *id;
    t.from = op.from;
    t.to = op.to;
    t.pair_id = pair_id;
    t.trigger_date = FormatTimeText(*head);
    if (Status s = CountOpen(st, op.from, &state::AccountData::open_recurrent_transfers, 1); !s) {
      return s;
    }
  }
  t.amount = amount->String();
  t.memo = op.memo;
  t.recurrence = op.recurrence;
  t.remaining_executions = op.executions;
  if (Status s = state::SaveRecurrentTransfer(st, t); !s) return s;
  log.push_back(
      fmt::format("State Mutated (Recurrent Transfer): {} -> {} ({} every {} h, {} times)", op.from,
                  op.to, t.amount, op.recurrence, op.executions));
  return Ok();
}

namespace {

// One execution; the time of the next when the transfer goes on.
Result<std::optional<int64_t>> execute(state::Txn& txn, const DueBlock& at,
                                       state::RecurrentTransferData t) {
  if (Status s = state::SetRecurrentTransfersDoneBefore(txn, t.trigger_date); !s) {
    return Fail(s.error());
  }
  Result<Amount> amount = Amount::Parse(t.amount);
  if (!amount) return Fail(amount.error().Wrap("recurrent transfer of " + t.from));
  Result<std::optional<state::AccountData>> from = findAccount(txn, t.from);
  if (!from) return Fail(from.error());
  const bool pays = *from && liquidOf(**from, amount->symbol).units >= amount->units;
  bool removed = t.remaining_executions <= 1;
  if (pays) {
    if (Status s = AddLiquid(txn, t.from, Amount{-amount->units, amount->symbol}); !s) {
      return Fail(s.error());
    }
    if (Status s = AddLiquid(txn, t.to, *amount); !s) return Fail(s.error());
    t.consecutive_failures = 0;
  } else {
    ++t.consecutive_failures;
    if (t.consecutive_failures >= kMaxConsecutiveRecurrentFailures) removed = true;
  }
  const uint16_t remaining = t.remaining_executions > 0 ? t.remaining_executions - 1 : 0;
  json::Value body = json::Value::Record()
                         .Set("from", json::Value::String(t.from))
                         .Set("to", json::Value::String(t.to))
                         .Set("amount", json::Value::String(t.amount))
                         .Set("memo", json::Value::String(t.memo));
  if (!pays) body.Set("consecutive_failures", json::Value::Uint(t.consecutive_failures));
  body.Set("remaining_executions", json::Value::Uint(remaining));
  if (!pays) body.Set("deleted", json::Value::Bool(removed));
  std::optional<int64_t> next;
  if (removed) {
    if (Status s = state::DeleteRecurrentTransfer(txn, t.from, t.to, t.pair_id); !s) {
      return Fail(s.error());
    }
    if (Status s = CountOpen(txn, t.from, &state::AccountData::open_recurrent_transfers, -1); !s) {
      return Fail(s.error());
    }
  } else {
    const int64_t due = ParseTimeText(t.trigger_date).value_or(at.time);
    next = due + int64_t{t.recurrence} * kHour;
    t.trigger_date = FormatTimeText(*next);
    t.remaining_executions = remaining;
    if (Status s = state::SaveRecurrentTransfer(txn, t); !s) return Fail(s.error());
  }
  if (Status s = RecordVirtualOp(
          txn, at, pays ? "fill_recurrent_transfer" : "failed_recurrent_transfer", std::move(body));
      !s) {
    return Fail(s.error());
  }
  return next;
}

}  // namespace

Result<std::vector<DueEffect>> RecurrentTransfersDue(state::Txn& txn, int64_t by, size_t limit) {
  Result<std::vector<state::RecurrentTransferData>> due =
      state::RecurrentTransfersDueBy(txn, FormatTimeText(by), limit);
  if (!due) return Fail(due.error());
  std::vector<DueEffect> effects;
  effects.reserve(due->size());
  for (state::RecurrentTransferData& t : *due) {
    const int64_t at = ParseTimeText(t.trigger_date).value_or(by);
    effects.push_back(DueEffect{at, [t = std::move(t)](state::Txn& txn2, const DueBlock& block) {
                                  return execute(txn2, block, t);
                                }});
  }
  return effects;
}

}  // namespace quillfin::chain
