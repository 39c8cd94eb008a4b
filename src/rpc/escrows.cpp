// Escrows: condenser's get_escrow (one, or null), database_api's
// find_escrows (of one `from`) and list_escrows (by_from_id, or
// by_ratification_deadline: those not yet approved by both first), as a
// node answers them.
#include <algorithm>
#include <tuple>

#include "rpc/api_form.h"
#include "rpc/handlers.h"
#include "rpc/money_params.h"
#include "state/money_requests.h"

namespace quillfin::rpc {
namespace {

using json::Value;

Value escrowView(const state::EscrowData& e, ApiForm form) {
  return Value::Record()
      .Set("id", Value::Uint(e.id))
      .Set("escrow_id", Value::Uint(e.escrow_id))
      .Set("from", Value::String(e.from))
      .Set("to", Value::String(e.to))
      .Set("agent", Value::String(e.agent))
      .Set("ratification_deadline", Value::String(e.ratification_deadline))
      .Set("escrow_expiration", Value::String(e.escrow_expiration))
      .Set("hbd_balance", AssetMember(Amount::Hbd(e.hbd_balance).String(), form))
      .Set("hive_balance", AssetMember(Amount::Hive(e.hive_balance).String(), form))
      .Set("pending_fee", AssetMember(e.pending_fee, form))
      .Set("to_approved", Value::Bool(e.to_approved))
      .Set("agent_approved", Value::Bool(e.agent_approved))
      .Set("disputed", Value::Bool(e.disputed));
}

Value escrowList(const std::vector<state::EscrowData>& escrows) {
  Value out = Value::Array();
  for (const state::EscrowData& e : escrows) out.Push(escrowView(e, ApiForm::kAppbase));
  return out;
}

// The approved escrows from (deadline, id) on, by deadline, then id.
Result<std::vector<state::EscrowData>> approvedByDeadline(const state::Reader& r,
                                                          const std::string& deadline, uint64_t id,
                                                          size_t limit) {
  Result<std::vector<state::EscrowData>> all = state::EscrowsFrom(r, "", 0, state::kNoLimit);
  if (!all) return all;
  std::vector<state::EscrowData> out;
  for (state::EscrowData& e : *all) {
    if (e.Approved() && std::tie(e.ratification_deadline, e.id) >= std::tie(deadline, id)) {
      out.push_back(std::move(e));
    }
  }
  std::sort(out.begin(), out.end(), [](const state::EscrowData& a, const state::EscrowData& b) {
    return std::tie(a.ratification_deadline, a.id) < std::tie(b.ratification_deadline, b.id);
  });
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace

HandlerResult handleGetEscrow(const Context& ctx, const json::Value& params) {
  std::optional<std::string> from = AccountParam(params, "from");
  if (!from || params.items().size() < 2) return std::unexpected(invalidParams());
  std::optional<uint64_t> id = params.items()[1].as_uint64();
  if (!id || *id > UINT32_MAX) return std::unexpected(invalidParams());
  Result<state::EscrowData> e = state::GetEscrow(ctx.store, *from, static_cast<uint32_t>(*id));
  if (!e) return e.error().IsNotFound() ? HandlerResult(Value::Null()) : Fail(e.error());
  return escrowView(*e, ApiForm::kLegacy);
}

HandlerResult handleFindEscrows(const Context& ctx, const json::Value& params) {
  std::optional<std::string> from = AccountParam(params, "from");
  if (!from) return std::unexpected(invalidParams());
  Result<std::vector<state::EscrowData>> found = state::EscrowsOf(ctx.store, *from);
  if (!found) return Fail(found.error());
  return escrowList(*found);
}

HandlerResult handleListEscrows(const Context& ctx, const json::Value& params) {
  Result<ListParams> q = ReadListParams(params);
  if (!q) return std::unexpected(invalidParams());
  if (q->limit > kMaxMoneyList) return limitRefused(q->limit, kMaxMoneyList);
  const size_t limit = q->Limit();
  if (q->order == "by_from_id") {
    Result<std::vector<state::EscrowData>> found = state::EscrowsFrom(
        ctx.store, StartText(q->start, 0), StartNumber<uint32_t>(q->start, 1), limit);
    if (!found) return Fail(found.error());
    return escrowList(*found);
  }
  if (q->order != "by_ratification_deadline") return std::unexpected(invalidParams());
  // [approved, deadline, id]: the escrows not approved by both sort first.
  const bool from_approved = q->start.is_array() && !q->start.items().empty() &&
                             q->start.items()[0].is_bool() && q->start.items()[0].as_bool();
  const std::string deadline = StartText(q->start, 1);
  const uint64_t id = StartNumber<uint64_t>(q->start, 2);
  std::vector<state::EscrowData> out;
  if (!from_approved) {
    Result<std::vector<state::EscrowData>> pending =
        state::UnapprovedEscrowsByDeadline(ctx.store, deadline, id, limit);
    if (!pending) return Fail(pending.error());
    out = std::move(*pending);
  }
  if (out.size() < limit) {
    Result<std::vector<state::EscrowData>> approved = approvedByDeadline(
        ctx.store, from_approved ? deadline : "", from_approved ? id : 0, limit - out.size());
    if (!approved) return Fail(approved.error());
    out.insert(out.end(), approved->begin(), approved->end());
  }
  return escrowList(out);
}

}  // namespace quillfin::rpc
