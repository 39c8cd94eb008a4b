#include "chain/escrow_mutators.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "base/timetext.h"
#include "chain/held_money.h"
#include "chain/validation_rules.h"
#include "state/money_requests.h"

namespace quillfin::chain {
namespace {

// A refusal's text, or nullopt when the operation may apply; a failure is
// the store's.
using Refusal = Result<std::optional<std::string>>;

Refusal refuse(std::string text) { return std::optional<std::string>(std::move(text)); }
Refusal allowed() { return std::optional<std::string>(); }

Status asStatus(const Refusal& r) {
  if (!r) return Fail(r.error());
  if (*r) return Fail(**r);
  return Ok();
}

// The stored escrow, or nullopt when there is none.
Result<std::optional<state::EscrowData>> findEscrow(const state::Reader& st, std::string_view from,
                                                    uint32_t escrow_id) {
  Result<state::EscrowData> e = state::GetEscrow(st, from, escrow_id);
  if (e) return std::optional<state::EscrowData>(std::move(*e));
  if (e.error().IsNotFound()) return std::optional<state::EscrowData>();
  return Fail(e.error());
}

std::string missingEscrow(std::string_view from, uint32_t escrow_id) {
  return fmt::format("Escrow {} of {} does not exist", escrow_id, from);
}

// The parties' check every operation on an escrow makes.
std::optional<std::string> partiesDiffer(const state::EscrowData& e, std::string_view to,
                                         std::string_view agent) {
  if (e.to != to) {
    return fmt::format("Operation 'to' ({}) does not match escrow 'to' ({}).", to, e.to);
  }
  if (e.agent != agent) {
    return fmt::format("Operation 'agent' ({}) does not match escrow 'agent' ({}).", agent,
                       e.agent);
  }
  return std::nullopt;
}

Amount amountOrZero(const crypto::Asset& asset, AssetSymbol symbol) {
  Result<Amount> a = readAmount(asset);
  return a && a->symbol == symbol ? *a : Amount{0, symbol};
}

// What an escrow_transfer takes from `from`: the HIVE and the HBD, each with
// the fee when it is of that symbol.
struct Spent {
  Amount hive;
  Amount hbd;
  Amount fee;
};

std::optional<Spent> spentOf(const crypto::EscrowTransferBody& op) {
  Result<Amount> fee = readAmount(op.fee);
  if (!fee || fee->symbol == AssetSymbol::kVests || fee->units < 0) return std::nullopt;
  Spent s{amountOrZero(op.hive_amount, AssetSymbol::kHive),
          amountOrZero(op.hbd_amount, AssetSymbol::kHbd), *fee};
  if (s.hive.units < 0 || s.hbd.units < 0) return std::nullopt;
  (fee->symbol == AssetSymbol::kHive ? s.hive : s.hbd).units += fee->units;
  return s;
}

Refusal transferRefusal(const state::Reader& st, const crypto::EscrowTransferBody& op) {
  std::optional<state::AccountData> from;
  for (const std::string* name : {&op.from, &op.to, &op.agent}) {
    Result<std::optional<state::AccountData>> a = findAccount(st, *name);
    if (!a) return Fail(a.error());
    if (!*a) return refuse(fmt::format("Account {} doesn't exist", *name));
    if (name == &op.from) from = std::move(*a);
  }
  Result<int64_t> head = HeadTime(st);
  if (!head) return Fail(head.error());
  Result<int64_t> deadline = readTime(op.ratification_deadline);
  Result<int64_t> expiration = readTime(op.escrow_expiration);
  if (!deadline || !expiration) return refuse("invalid escrow time");
  if (*deadline <= *head) {
    return refuse("The escrow ratification deadline must be after head block time.");
  }
  if (*expiration <= *head) return refuse("The escrow expiration must be after head block time.");
  Result<std::vector<state::EscrowData>> open = state::EscrowsOf(st, op.from);
  if (!open) return Fail(open.error());
  if (open->size() >= kMaxOpenEscrows) {
    return refuse("Account already has the maximum number of open escrow transfers.");
  }
  std::optional<Spent> spent = spentOf(op);
  if (!spent) return refuse("invalid escrow amounts");
  for (const Amount& a : {spent->hive, spent->hbd}) {
    if (Status s = CheckLiquid(*from, a); !s) return refuse(s.error().message());
  }
  Result<std::optional<state::EscrowData>> same = findEscrow(st, op.from, op.escrow_id);
  if (!same) return Fail(same.error());
  if (*same)
    return refuse("could not insert object, most likely a uniqueness constraint was violated");
  return allowed();
}

Refusal approveRefusal(const state::Reader& st, const crypto::EscrowApproveBody& op,
                       std::optional<state::EscrowData>& e) {
  Result<std::optional<state::EscrowData>> found = findEscrow(st, op.from, op.escrow_id);
  if (!found) return Fail(found.error());
  e = std::move(*found);
  if (!e) return refuse(missingEscrow(op.from, op.escrow_id));
  if (std::optional<std::string> differ = partiesDiffer(*e, op.to, op.agent))
    return refuse(*differ);
  Result<int64_t> head = HeadTime(st);
  if (!head) return Fail(head.error());
  if (ParseTimeText(e->ratification_deadline).value_or(0) < *head) {
    return refuse("The escrow ratification deadline has passed. Escrow can no longer be ratified.");
  }
  if (op.who == e->to && e->to_approved) {
    return refuse(fmt::format("Account 'to' ({}) has already approved the escrow.", op.to));
  }
  if (op.who == e->agent && e->agent_approved) {
    return refuse(fmt::format("Account 'agent' ({}) has already approved the escrow.", op.agent));
  }
  if (op.who != e->to && op.who != e->agent) return refuse("to or agent must approve escrow");
  return allowed();
}

Refusal disputeRefusal(const state::Reader& st, const crypto::EscrowDisputeBody& op,
                       std::optional<state::EscrowData>& e) {
  Result<std::optional<state::EscrowData>> found = findEscrow(st, op.from, op.escrow_id);
  if (!found) return Fail(found.error());
  e = std::move(*found);
  if (!e) return refuse(missingEscrow(op.from, op.escrow_id));
  Result<int64_t> head = HeadTime(st);
  if (!head) return Fail(head.error());
  if (*head >= ParseTimeText(e->escrow_expiration).value_or(0)) {
    return refuse("Disputing the escrow must happen before expiration.");
  }
  if (!e->Approved()) return refuse(fmt::format("Escrow for '{}' is not fully approved.", e->from));
  if (e->disputed) return refuse("The escrow is already under dispute.");
  if (std::optional<std::string> differ = partiesDiffer(*e, op.to, op.agent))
    return refuse(*differ);
  if (op.who != e->from && op.who != e->to) return refuse("who must be from or to");
  return allowed();
}

Refusal releaseRefusal(const state::Reader& st, const crypto::EscrowReleaseBody& op,
                       std::optional<state::EscrowData>& e) {
  Result<std::optional<state::EscrowData>> found = findEscrow(st, op.from, op.escrow_id);
  if (!found) return Fail(found.error());
  e = std::move(*found);
  if (!e) return refuse(missingEscrow(op.from, op.escrow_id));
  const Amount hive = amountOrZero(op.hive_amount, AssetSymbol::kHive);
  const Amount hbd = amountOrZero(op.hbd_amount, AssetSymbol::kHbd);
  if (hive.units < 0 || hbd.units < 0) return refuse("escrow must release a non-zero amount");
  if (hive.units > e->hive_balance) {
    return refuse(fmt::format("Release amount exceeds escrow balance. Amount: {}, Balance: {}",
                              hive.String(), Amount::Hive(e->hive_balance).String()));
  }
  if (hbd.units > e->hbd_balance) {
    return refuse(fmt::format("Release amount exceeds escrow balance. Amount: {}, Balance: {}",
                              hbd.String(), Amount::Hbd(e->hbd_balance).String()));
  }
  if (std::optional<std::string> differ = partiesDiffer(*e, op.to, op.agent))
    return refuse(*differ);
  if (!e->Approved()) return refuse(fmt::format("Escrow for '{}' is not approved.", e->from));
  if (op.receiver != e->from && op.receiver != e->to) return refuse("receiver must be from or to");
  if (e->disputed) {
    if (op.who != e->agent) {
      return refuse(
          fmt::format("Only 'agent' ({}) can release funds in a disputed escrow.", e->agent));
    }
    return allowed();
  }
  if (op.who != e->from && op.who != e->to) {
    return refuse(
        fmt::format("Only 'from' ({}) and 'to' ({}) can release funds from a non-disputed escrow",
                    e->from, e->to));
  }
  Result<int64_t> head = HeadTime(st);
  if (!head) return Fail(head.error());
  if (ParseTimeText(e->escrow_expiration).value_or(0) > *head) {
    if (op.who == e->from && op.receiver != e->to) {
      return refuse(
          fmt::format("Only 'from' ({}) can release funds to 'to' ({}).", e->from, e->to));
    }
    if (op.who == e->to && op.receiver != e->from) {
      return refuse(fmt::format("Only 'to' ({}) can release funds to 'from' ({}).", e->to, e->to));
    }
  }
  return allowed();
}

// Everything the escrow holds back to `from`, with escrow_rejected.
Status returnEscrow(state::Writer& st, const state::EscrowData& e,
                    const std::function<Status(std::string, json::Value)>& record) {
  Result<Amount> fee = Amount::Parse(e.pending_fee);
  if (!fee) return Fail(fee.error().Wrap("escrow of " + e.from));
  Amount hive = Amount::Hive(e.hive_balance), hbd = Amount::Hbd(e.hbd_balance);
  (fee->symbol == AssetSymbol::kHbd ? hbd : hive).units += fee->units;
  if (Status s = AddLiquid(st, e.from, hive); !s) return s;
  if (Status s = AddLiquid(st, e.from, hbd); !s) return s;
  if (Status s = state::DeleteEscrow(st, e.from, e.escrow_id); !s) return s;
  if (Status s = CountOpen(st, e.from, &state::AccountData::pending_transfers, -1); !s) return s;
  return record("escrow_rejected",
                json::Value::Record()
                    .Set("from", json::Value::String(e.from))
                    .Set("to", json::Value::String(e.to))
                    .Set("agent", json::Value::String(e.agent))
                    .Set("escrow_id", json::Value::Uint(e.escrow_id))
                    .Set("hbd_amount", json::Value::String(Amount::Hbd(e.hbd_balance).String()))
                    .Set("hive_amount", json::Value::String(Amount::Hive(e.hive_balance).String()))
                    .Set("fee", json::Value::String(fee->String())));
}

}  // namespace

Status validateEscrowTransfer(const state::Reader& st, const crypto::EscrowTransferBody& op) {
  return asStatus(transferRefusal(st, op));
}

Status mutateEscrowTransfer(state::Writer& st, const crypto::EscrowTransferBody& op,
                            MutationLog& log) {
  std::optional<Spent> spent = spentOf(op);
  Result<int64_t> deadline = readTime(op.ratification_deadline);
  Result<int64_t> expiration = readTime(op.escrow_expiration);
  if (!spent || !deadline || !expiration) return Ok();
  Result<std::optional<state::AccountData>> from = findAccount(st, op.from);
  if (!from) return Fail(from.error());
  Result<std::optional<state::EscrowData>> same = findEscrow(st, op.from, op.escrow_id);
  if (!same) return Fail(same.error());
  if (!*from || *same) return Ok();
  Result<uint64_t> id = state::TakeMoneyRequestId(st, "esc");
  if (!id) return Fail(id.error());
  if (Status s = AddLiquid(st, op.from, Amount{-spent->hive.units, AssetSymbol::kHive}); !s) {
    return s;
  }
  if (Status s = AddLiquid(st, op.from, Amount{-spent->hbd.units, AssetSymbol::kHbd}); !s) {
    return s;
  }
  state::EscrowData e;
  e.id = *id;
  e.escrow_id = op.escrow_id;
  e.from = op.from;
  e.to = op.to;
  e.agent = op.agent;
  e.ratification_deadline = FormatTimeText(*deadline);
  e.escrow_expiration = FormatTimeText(*expiration);
  e.hbd_balance = amountOrZero(op.hbd_amount, AssetSymbol::kHbd).units;
  e.hive_balance = amountOrZero(op.hive_amount, AssetSymbol::kHive).units;
  e.pending_fee = spent->fee.String();
  if (Status s = state::SaveEscrow(st, e); !s) return s;
  if (Status s = CountOpen(st, op.from, &state::AccountData::pending_transfers, 1); !s) return s;
  log.push_back(fmt::format("State Mutated (Escrow Transfer): {} -> {} via {} #{}", op.from, op.to,
                            op.agent, op.escrow_id));
  return Ok();
}

Status validateEscrowApprove(const state::Reader& st, const crypto::EscrowApproveBody& op) {
  std::optional<state::EscrowData> e;
  return asStatus(approveRefusal(st, op, e));
}

Status mutateEscrowApprove(state::Writer& st, const crypto::EscrowApproveBody& op,
                           MutationLog& log) {
  std::optional<state::EscrowData> e;
  Refusal refused = approveRefusal(st, op, e);
  if (!refused) return Fail(refused.error());
  if (*refused) return Ok();
  auto record = [&](std::string name, json::Value body) {
    return RecordOperationVirtualOp(st, std::move(name), std::move(body));
  };
  if (!op.approve) {
    if (Status s = returnEscrow(st, *e, record); !s) return s;
    log.push_back(fmt::format("State Mutated (Escrow Rejected): {} #{} by {}", op.from,
                              op.escrow_id, op.who));
    return Ok();
  }
  (op.who == e->to ? e->to_approved : e->agent_approved) = true;
  if (e->Approved()) {
    Result<Amount> fee = Amount::Parse(e->pending_fee);
    if (!fee) return Fail(fee.error().Wrap("escrow of " + e->from));
    if (Status s = AddLiquid(st, e->agent, *fee); !s) return s;
    e->pending_fee = Amount{0, fee->symbol}.String();
    if (Status s = record("escrow_approved", json::Value::Record()
                                                 .Set("from", json::Value::String(e->from))
                                                 .Set("to", json::Value::String(e->to))
                                                 .Set("agent", json::Value::String(e->agent))
                                                 .Set("escrow_id", json::Value::Uint(e->escrow_id))
                                                 .Set("fee", json::Value::String(fee->String())));
        !s) {
      return s;
    }
  }
  if (Status s = state::SaveEscrow(st, *e); !s) return s;
  log.push_back(
      fmt::format("State Mutated (Escrow Approve): {} #{} by {}", op.from, op.escrow_id, op.who));
  return Ok();
}

Status validateEscrowDispute(const state::Reader& st, const crypto::EscrowDisputeBody& op) {
  std::optional<state::EscrowData> e;
  return asStatus(disputeRefusal(st, op, e));
}

Status mutateEscrowDispute(state::Writer& st, const crypto::EscrowDisputeBody& op,
                           MutationLog& log) {
  std::optional<state::EscrowData> e;
  Refusal refused = disputeRefusal(st, op, e);
  if (!refused) return Fail(refused.error());
  if (*refused) return Ok();
  e->disputed = true;
  if (Status s = state::SaveEscrow(st, *e); !s) return s;
  log.push_back(
      fmt::format("State Mutated (Escrow Dispute): {} #{} by {}", op.from, op.escrow_id, op.who));
  return Ok();
}

Status validateEscrowRelease(const state::Reader& st, const crypto::EscrowReleaseBody& op) {
  std::optional<state::EscrowData> e;
  return asStatus(releaseRefusal(st, op, e));
}

Status mutateEscrowRelease(state::Writer& st, const crypto::EscrowReleaseBody& op,
                           MutationLog& log) {
  std::optional<state::EscrowData> e;
  Refusal refused = releaseRefusal(st, op, e);
  if (!refused) return Fail(refused.error());
  if (*refused) return Ok();
  const Amount hive = amountOrZero(op.hive_amount, AssetSymbol::kHive);
  const Amount hbd = amountOrZero(op.hbd_amount, AssetSymbol::kHbd);
  if (Status s = AddLiquid(st, op.receiver, hive); !s) return s;
  if (Status s = AddLiquid(st, op.receiver, hbd); !s) return s;
  e->hive_balance -= hive.units;
  e->hbd_balance -= hbd.units;
  if (e->hive_balance == 0 && e->hbd_balance == 0) {
    if (Status s = state::DeleteEscrow(st, e->from, e->escrow_id); !s) return s;
    if (Status s = CountOpen(st, e->from, &state::AccountData::pending_transfers, -1); !s) {
      return s;
    }
  } else if (Status s = state::SaveEscrow(st, *e); !s) {
    return s;
  }
  log.push_back(fmt::format("State Mutated (Escrow Release): {} #{} to {} ({}, {})", op.from,
                            op.escrow_id, op.receiver, hive.String(), hbd.String()));
  return Ok();
}

Result<std::vector<DueEffect>> EscrowRatificationsDue(state::Txn& txn, int64_t by, size_t limit) {
  Result<std::vector<state::EscrowData>> due =
      state::UnapprovedEscrowsByDeadline(txn, "", 0, limit, FormatTimeText(by));
  if (!due) return Fail(due.error());
  std::vector<DueEffect> effects;
  effects.reserve(due->size());
  for (state::EscrowData& e : *due) {
    const int64_t at = ParseTimeText(e.ratification_deadline).value_or(by);
    effects.push_back(DueEffect{
        at,
        [e = std::move(e)](state::Txn& t, const DueBlock& block) -> Result<std::optional<int64_t>> {
          auto record = [&](std::string name, json::Value body) {
            return RecordVirtualOp(t, block, std::move(name), std::move(body));
          };
          if (Status s = returnEscrow(t, e, record); !s) return Fail(s.error());
          return std::optional<int64_t>();
        }});
  }
  return effects;
}

}  // namespace quillfin::chain
