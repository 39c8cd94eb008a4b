// Recurrent transfers of one account: condenser's find_recurrent_transfers
// [from] and database_api's {from}, as a node answers them.
#include "rpc/api_form.h"
#include "rpc/handlers.h"
#include "rpc/money_params.h"
#include "state/money_requests.h"

namespace quillfin::rpc {

HandlerResult handleFindRecurrentTransfers(const Context& ctx, ApiForm form,
                                           const json::Value& params) {
  using json::Value;
  std::optional<std::string> from = AccountParam(params, "from");
  if (!from) return std::unexpected(invalidParams());
  Result<std::vector<state::RecurrentTransferData>> found =
      state::RecurrentTransfersOf(ctx.store, *from);
  if (!found) return Fail(found.error());
  Value out = Value::Array();
  for (const state::RecurrentTransferData& t : *found) {
    out.Push(Value::Record()
                 .Set("id", Value::Uint(t.id))
                 .Set("trigger_date", Value::String(t.trigger_date))
                 .Set("from", Value::String(t.from))
                 .Set("to", Value::String(t.to))
                 .Set("amount", AssetMember(t.amount, form))
                 .Set("memo", Value::String(t.memo))
                 .Set("recurrence", Value::Uint(t.recurrence))
                 .Set("consecutive_failures", Value::Uint(t.consecutive_failures))
                 .Set("remaining_executions", Value::Uint(t.remaining_executions))
                 .Set("pair_id", Value::Uint(t.pair_id)));
  }
  return out;
}

}  // namespace quillfin::rpc
