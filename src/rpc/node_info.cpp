// What this node says of itself beyond the chain: whether it runs strict,
// and the seeded accounts with the key pairs the start-up listing prints.
// The private keys are answered because this is a local test node whose
// listing shows them anyway; only the seeded accounts' records hold any.
#include <string>
#include <string_view>

#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

using json::Value;

// One seeded account's keys (the first key of its active and posting
// authorities); a private key an update has replaced is gone from the
// record and left out.
Value seededKeys(const state::AccountData& account) {
  Value keys = Value::Object().Set("name", Value::String(account.name));
  keys.Set("active_key", Value::String(state::RoleKey(account, state::AuthorityRole::kActive)));
  if (!account.active_private_key.empty()) {
    keys.Set("active_private_key", Value::String(account.active_private_key));
  }
  keys.Set("posting_key", Value::String(state::RoleKey(account, state::AuthorityRole::kPosting)));
  if (!account.posting_private_key.empty()) {
    keys.Set("posting_private_key", Value::String(account.posting_private_key));
  }
  return keys;
}

}  // namespace

HandlerResult handleNodeInfo(const Context& ctx) {
  Value accounts = Value::Array();
  for (std::string_view name : ctx.store.SeededNames()) {
    Result<state::AccountData> account = ctx.store.GetAccount(name);
    if (!account && account.error().IsNotFound()) continue;
    if (!account) return Fail(account.error());
    accounts.Push(seededKeys(*account));
  }
  return Value::Object()
      .Set("mode", Value::String(ctx.strict ? "strict" : "permissive"))
      .Set("seeded_accounts", std::move(accounts));
}

}  // namespace quillfin::rpc
