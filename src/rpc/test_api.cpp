// The test_api methods: snapshots of the whole chain and reverts to them,
// blocks on demand, and impersonated accounts, for test suites that run many
// isolated tests against one node.
#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>

#include "chain/validation_rules.h"
#include "rpc/handlers.h"
#include "rpc/test_controls.h"
#include "state/head.h"
#include "state/snapshots.h"

namespace quillfin::rpc {
namespace {

using json::Value;

constexpr uint64_t kMaxMinedBlocks = 10000;

// The one argument of a call: params[0] of a list, params[name] of an
// object; absent when there is none (no params, null, [], {}).
const Value* argument(const Value& params, std::string_view name) {
  if (params.is_array()) return params.items().empty() ? nullptr : &params.items().front();
  if (params.is_object()) return params.Find(name);
  return nullptr;
}

// The text a refusal names a value by: its JSON text, or its kind.
std::string shown(const Value& v) {
  return v.raw().empty() ? std::string(json::KindName(v)) : std::string(v.raw());
}

std::unexpected<rpcError> badArgument(std::string_view what, const Value* given) {
  return rpcFail(kInvalidParams, fmt::format("Invalid parameters: {}, not {}", what,
                                             given ? shown(*given) : std::string("nothing")));
}

// Params that must be none at all: absent, null, [] or {}.
bool noArguments(const Value& params) {
  return params.is_absent() || params.is_null() || (params.is_array() && params.items().empty()) ||
         (params.is_object() && params.members().empty());
}

// The account name argument of impersonate / stop_impersonating.
std::expected<std::string, rpcError> accountArgument(const Value& params) {
  const Value* account = argument(params, "account");
  if (!account || !account->is_string() || !chain::isValidAccountName(account->as_string())) {
    return badArgument("expected an account name as [account] or {\"account\": name}", account);
  }
  return account->as_string();
}

}  // namespace

HandlerResult handleTestSnapshot(const Context& ctx, const Value& params) {
  if (!noArguments(params)) return badArgument("test_api.snapshot takes no params", &params);
  Result<std::string> id = ctx.store.snapshots().Take();
  if (!id) return Fail(id.error());
  return Value::String(std::move(*id));
}

HandlerResult handleTestRevert(const Context& ctx, const Value& params) {
  const Value* id = argument(params, "id");
  if (!id || !id->is_string()) {
    return badArgument("expected a snapshot id as [id] or {\"id\": id}", id);
  }
  Result<state::Snapshots::Outcome> reverted = ctx.store.snapshots().Revert(id->as_string());
  if (!reverted) return Fail(reverted.error());
  if (*reverted == state::Snapshots::Outcome::kUnknownId) {
    return rpcFail(kChainError,
                   fmt::format("unknown snapshot id {}: it was never taken, was dropped by a "
                               "revert to an earlier snapshot or a reset, or was taken before "
                               "the node restarted (snapshots last as long as the process)",
                               shown(*id)));
  }
  return Value::Bool(true);
}

HandlerResult handleTestReset(const Context& ctx, const Value& params) {
  if (!noArguments(params)) return badArgument("test_api.reset takes no params", &params);
  if (Status s = ctx.store.snapshots().Reset(); !s) return Fail(s.error());
  return Value::Bool(true);
}

HandlerResult handleTestMine(const Context& ctx, const Value& params) {
  const Value* count = argument(params, "count");
  uint64_t n = 1;
  if (count) {
    std::optional<uint64_t> asked = count->as_uint64();
    if (!count->is_whole_literal() || !asked || *asked < 1 || *asked > kMaxMinedBlocks) {
      return badArgument(
          fmt::format("the block count must be a whole number from 1 to {}", kMaxMinedBlocks),
          count);
    }
    n = *asked;
  } else if (!noArguments(params)) {
    return badArgument("expected [count] or {\"count\": count}", &params);
  }
  Result<uint32_t> head = state::AdvanceHead(ctx.store, static_cast<uint32_t>(n));
  if (head) return Value::Uint(*head);
  Result<state::DynamicProperties> props = ctx.store.GetDynamicProperties();
  if (props && n > state::kMaxBlockNumber - props->head_block_number) {
    return rpcFail(kChainError, head.error().message());
  }
  return Fail(head.error());
}

HandlerResult handleTestImpersonate(const Context& ctx, const Value& params) {
  std::expected<std::string, rpcError> account = accountArgument(params);
  if (!account) return std::unexpected(account.error());
  if (ctx.test) ctx.test->impersonated.Add(*account);
  return Value::Bool(true);
}

HandlerResult handleTestStopImpersonating(const Context& ctx, const Value& params) {
  std::expected<std::string, rpcError> account = accountArgument(params);
  if (!account) return std::unexpected(account.error());
  if (ctx.test) ctx.test->impersonated.Remove(*account);
  return Value::Bool(true);
}

}  // namespace quillfin::rpc
