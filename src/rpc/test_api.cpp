// The test_api methods: snapshots of the whole chain and reverts to them,
// blocks on demand, and impersonated accounts, for test suites that run many
// isolated tests against one node.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/amount.h"
#include "base/timetext.h"
#include "chain/timed_effects.h"
#include "chain/validation_rules.h"
#include "keycodec/keypair.h"
#include "keycodec/wif.h"
#include "rpc/handlers.h"
#include "rpc/test_controls.h"
#include "state/head.h"
#include "state/snapshots.h"
#include "state/state_file.h"

namespace quillfin::rpc {
namespace {

using json::Value;

// The most blocks one call mines: as many as there are block numbers (a count
// that would take the head past the last one is the chain's refusal).
constexpr uint64_t kMaxMinedBlocks = state::kMaxBlockNumber;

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

// The object argument of set_balance / create_account: params itself or
// its first element.
const Value* objectArgument(const Value& params) {
  if (params.is_object()) return &params;
  if (params.is_array() && !params.items().empty() && params.items().front().is_object()) {
    return &params.items().front();
  }
  return nullptr;
}

// The account name under `member` of the object argument `args`, or the
// refusal of a call whose shape is `shape`.
std::expected<std::string, rpcError> nameMember(const Value& args, std::string_view member,
                                                std::string_view shape) {
  const Value* name = args.Find(member);
  if (!name || !name->is_string() || !chain::isValidAccountName(name->as_string())) {
    return badArgument(fmt::format("{}: the {} must be an account name", shape, member), name);
  }
  return name->as_string();
}

// The file argument of dump_state / load_state: an absolute path, so that
// where a file goes never depends on the directory the node was started in.
std::expected<std::string, rpcError> pathArgument(const Value& params) {
  const Value* path = argument(params, "path");
  if (!path || !path->is_string() || !path->as_string().starts_with('/') ||
      path->as_string().find('\0') != std::string::npos) {
    return badArgument("expected an absolute file path as [path] or {\"path\": path}", path);
  }
  return path->as_string();
}

// One balance set_balance may set: its member, its symbol, and the record's
// amount it is.
struct balanceMember {
  std::string_view name;
  AssetSymbol symbol;
  state::StoredAmount state::AccountData::*field;
};
constexpr balanceMember kBalanceMembers[] = {
    {"hive", AssetSymbol::kHive, &state::AccountData::balance},
    {"hbd", AssetSymbol::kHbd, &state::AccountData::hbd_balance},
    {"vests", AssetSymbol::kVests, &state::AccountData::vesting_shares},
    {"savings_hive", AssetSymbol::kHive, &state::AccountData::savings_balance},
    {"savings_hbd", AssetSymbol::kHbd, &state::AccountData::savings_hbd_balance},
};

Value balancesOf(const state::AccountData& account) {
  Value out = Value::Object().Set("account", Value::String(account.name));
  for (const balanceMember& m : kBalanceMembers) {
    out.Set(std::string(m.name), Value::String((account.*m.field).value().String()));
  }
  return out;
}

std::unexpected<rpcError> noSuchAccount(std::string_view name) {
  return rpcFail(kChainError, fmt::format("account {} does not exist", name));
}

// A key pair for a created account's `role`: derived from the node's keys
// seed when it has one (as the seeded accounts' are), else drawn at random.
Result<keycodec::KeyPair> newKey(const Context& ctx, std::string_view name, std::string_view role) {
  if (!ctx.test || ctx.test->keys_seed.empty()) return keycodec::GenerateRandomKeyPair();
  std::string text(name);
  text.append(role).append(ctx.test->keys_seed);
  return keycodec::DerivedKeyPair(text);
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
  Result<uint32_t> head = chain::AdvanceChain(ctx.store, static_cast<uint32_t>(n));
  if (head) return Value::Uint(*head);
  Result<state::DynamicProperties> props = ctx.store.GetDynamicProperties();
  if (props && n > state::kMaxBlockNumber - props->head_block_number) {
    return rpcFail(kChainError, head.error().message());
  }
  return Fail(head.error());
}

namespace {

// The next block's time, from the head as the update sees it.
using nextTime = int64_t (*)(const state::DynamicProperties& head, int64_t asked);

int64_t afterHead(const state::DynamicProperties& head, int64_t seconds) {
  return state::BlockTime(head, head.head_block_number) + seconds;
}
int64_t atTime(const state::DynamicProperties&, int64_t time) { return time; }

// In one update: sets the next block's time and, when `mine`, makes that
// block. A time the head does not allow is a chain error (-32000) and
// writes nothing; the answer is the new head's number and time.
Result<std::expected<state::DynamicProperties, std::string>> moveToTime(const Context& ctx,
                                                                        nextTime next,
                                                                        int64_t asked, bool mine) {
  std::expected<state::DynamicProperties, std::string> outcome;
  Status saved = ctx.store.Update([&](state::Txn& txn) -> Status {
    Result<state::DynamicProperties> props = txn.GetDynamicProperties();
    if (!props) return Fail(props.error());
    const int64_t time = next(*props, asked);
    if (std::optional<std::string> refused = state::NextBlockTimeRefusal(*props, time)) {
      outcome = std::unexpected(std::move(*refused));
      return Ok();
    }
    if (Status s = state::SetNextBlockTimeIn(txn, time); !s) return s;
    if (mine) {
      if (Result<uint32_t> head = chain::AdvanceChainIn(txn, 1); !head) return Fail(head.error());
    }
    Result<state::DynamicProperties> after = txn.GetDynamicProperties();
    if (!after) return Fail(after.error());
    outcome = std::move(*after);
    return Ok();
  });
  if (!saved) return Fail(saved.error());
  return outcome;
}

}  // namespace

HandlerResult handleTestIncreaseTime(const Context& ctx, const Value& params) {
  const Value* seconds = argument(params, "seconds");
  std::optional<uint64_t> asked = seconds ? seconds->as_uint64() : std::nullopt;
  if (!seconds || !seconds->is_whole_literal() || !asked || *asked < 1 ||
      *asked > uint64_t{state::kMaxBlockTime}) {
    return badArgument(
        "expected a whole number of seconds from 1 on as [seconds] or {\"seconds\": seconds}",
        seconds);
  }
  Result<std::expected<state::DynamicProperties, std::string>> moved =
      moveToTime(ctx, &afterHead, static_cast<int64_t>(*asked), true);
  if (!moved) return Fail(moved.error());
  if (!*moved) return rpcFail(kChainError, moved->error());
  return Value::Object()
      .Set("head_block_number", Value::Uint((*moved)->head_block_number))
      .Set("time", Value::String((*moved)->time));
}

HandlerResult handleTestSetNextBlockTime(const Context& ctx, const Value& params) {
  const Value* time = argument(params, "time");
  Result<int64_t> asked = Fail("not a time text");
  if (time && time->is_string()) asked = ParseTimeText(time->as_string());
  if (!asked) {
    return badArgument(
        "expected a time text such as \"2030-01-01T00:00:00\" as [time] or {\"time\": time}", time);
  }
  Result<std::expected<state::DynamicProperties, std::string>> set =
      moveToTime(ctx, &atTime, *asked, false);
  if (!set) return Fail(set.error());
  if (!*set) return rpcFail(kChainError, set->error());
  return Value::Bool(true);
}

HandlerResult handleTestSetBalance(const Context& ctx, const Value& params) {
  constexpr std::string_view kShape =
      "expected {\"account\": name, and any of \"hive\", \"hbd\", \"vests\", "
      "\"savings_hive\", \"savings_hbd\" as amount texts such as \"1.000 HIVE\"}";
  const Value* args = objectArgument(params);
  if (!args) return badArgument(kShape, &params);
  std::expected<std::string, rpcError> account = nameMember(*args, "account", kShape);
  if (!account) return std::unexpected(account.error());
  std::vector<std::pair<const balanceMember*, Amount>> changes;
  for (const json::Member& member : args->members()) {
    if (member.first == "account") continue;
    const balanceMember* known = nullptr;
    for (const balanceMember& m : kBalanceMembers) {
      if (m.name == member.first) known = &m;
    }
    if (!known)
      return badArgument(std::string(kShape) + ": unknown member \"" + member.first + "\"",
                         &member.second);
    Result<Amount> amount =
        member.second.is_string() ? Amount::Parse(member.second.as_string()) : Fail("not a text");
    if (!amount || amount->symbol != known->symbol || amount->IsNegative()) {
      return badArgument(fmt::format("{}: \"{}\" must be a {} amount of at least zero", kShape,
                                     member.first, AssetSymbolText(known->symbol)),
                         &member.second);
    }
    changes.emplace_back(known, *amount);
  }
  bool found = true;
  state::AccountData after;
  Status saved = ctx.store.Update([&](state::Txn& txn) -> Status {
    Result<state::AccountData> stored = txn.GetAccount(*account);
    if (!stored) {
      if (!stored.error().IsNotFound()) return Fail(stored.error());
      found = false;
      return Fail(stored.error());
    }
    for (const auto& [m, amount] : changes) (*stored).*(m->field) = amount;
    after = *stored;
    return txn.SaveAccount(std::move(*stored));
  });
  if (!found) return noSuchAccount(*account);
  if (!saved) return Fail(saved.error());
  return balancesOf(after);
}

HandlerResult handleTestCreateAccount(const Context& ctx, const Value& params) {
  constexpr std::string_view kShape =
      "expected {\"name\": name, \"keys\": {\"owner\", \"active\", \"posting\", "
      "\"memo\"} (optional, public keys)}";
  const Value* args = objectArgument(params);
  if (!args) return badArgument(kShape, &params);
  std::expected<std::string, rpcError> named = nameMember(*args, "name", kShape);
  if (!named) return std::unexpected(named.error());
  const std::string name = std::move(*named);
  for (const json::Member& member : args->members()) {
    if (member.first != "name" && member.first != "keys") {
      return badArgument(std::string(kShape) + ": unknown member \"" + member.first + "\"",
                         &member.second);
    }
  }
  constexpr std::string_view kRoles[] = {"owner", "active", "posting", "memo"};
  std::map<std::string_view, std::string> public_keys;
  std::map<std::string_view, std::string> private_keys;  // only of keys made here
  bool made_keys = false;
  if (const Value* keys = args->Find("keys")) {
    if (!keys->is_object())
      return badArgument(std::string(kShape) + ": keys must be an object", keys);
    for (const json::Member& member : keys->members()) {
      const bool known =
          std::find(std::begin(kRoles), std::end(kRoles), member.first) != std::end(kRoles);
      if (!known || !member.second.is_string() ||
          !keycodec::DecodePublicKeyText(member.second.as_string()) ||
          !member.second.as_string().starts_with("STM")) {
        return badArgument(
            fmt::format("{}: keys.{} must be a public key text (STM...)", kShape, member.first),
            &member.second);
      }
    }
    const Value* active = keys->Find("active");
    if (!active)
      return badArgument(std::string(kShape) + ": keys.active is required with keys", keys);
    for (std::string_view role : kRoles) {
      const Value* key = keys->Find(role);
      // Owner and memo keys left out are the active key, as on seeded accounts.
      public_keys[role] = key ? key->as_string() : active->as_string();
    }
  } else {
    made_keys = true;
    for (std::string_view role : {"active", "posting"}) {
      Result<keycodec::KeyPair> pair = newKey(ctx, name, role);
      if (!pair) return Fail(pair.error());
      public_keys[role] = pair->public_key;
      private_keys[role] = pair->wif;
    }
    public_keys["owner"] = public_keys["memo"] = public_keys["active"];
    private_keys["owner"] = private_keys["memo"] = private_keys["active"];
  }

  bool exists = false;
  Status saved = ctx.store.Update([&](state::Txn& txn) -> Status {
    Result<std::string> stored = txn.GetAccountText(name);
    if (stored || !stored.error().IsNotFound()) {
      exists = stored.has_value();
      return stored ? Fail("account exists") : Fail(stored.error());
    }
    Result<state::DynamicProperties> head = txn.GetDynamicProperties();
    state::AccountData account = state::FreshAccount(
        name, Amount::Hive(0), Amount::Hbd(0), Amount::Vests(0), head ? head->time : NowTimeText());
    // Each role is its key alone.
    auto single = [](const std::string& key) {
      state::Authority auth;
      auth.key_auths.push_back(state::AuthorityEntry{key, 1});
      return auth;
    };
    state::SetRoleAuthority(account, state::AuthorityRole::kOwner, single(public_keys["owner"]));
    state::SetRoleAuthority(account, state::AuthorityRole::kActive, single(public_keys["active"]));
    state::SetRoleAuthority(account, state::AuthorityRole::kPosting,
                            single(public_keys["posting"]));
    account.memo_key = public_keys["memo"];
    account.active_private_key = private_keys["active"];
    account.posting_private_key = private_keys["posting"];
    if (Status s = txn.SaveAccount(account); !s) return s;
    for (const std::string& key : state::HeldKeys(account)) {
      if (Status s = txn.RegisterKey(key, name); !s) return s;
    }
    return Ok();
  });
  if (exists) return rpcFail(kChainError, fmt::format("account {} already exists", name));
  if (!saved) return Fail(saved.error());
  Value keys = Value::Object();
  for (std::string_view role : kRoles)
    keys.Set(std::string(role), Value::String(public_keys[role]));
  Value out = Value::Object().Set("name", Value::String(name)).Set("public_keys", std::move(keys));
  if (made_keys) {
    Value wifs = Value::Object();
    for (std::string_view role : kRoles)
      wifs.Set(std::string(role), Value::String(private_keys[role]));
    out.Set("private_keys", std::move(wifs));
  }
  return out;
}

HandlerResult handleTestDumpState(const Context& ctx, const Value& params) {
  std::expected<std::string, rpcError> path = pathArgument(params);
  if (!path) return std::unexpected(path.error());
  if (Status s = state::WriteStateFile(ctx.store, *path); !s) {
    return rpcFail(kChainError, s.error().message());
  }
  return Value::Bool(true);
}

HandlerResult handleTestLoadState(const Context& ctx, const Value& params) {
  std::expected<std::string, rpcError> path = pathArgument(params);
  if (!path) return std::unexpected(path.error());
  Result<std::vector<state::KeyValue>> entries = state::ReadStateFile(*path);
  if (!entries) return rpcFail(kChainError, entries.error().message());
  if (Status s = ctx.store.snapshots().Replace(*entries); !s) return Fail(s.error());
  return Value::Bool(true);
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
