#include "chain/account_mutators.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/timetext.h"
#include "state/recovery.h"

namespace quillfin::chain {
namespace {

// The entries that read, sorted by name, each name once (its first weight).
std::vector<state::AuthorityEntry> storedEntries(const std::vector<json::Value>& entries) {
  std::vector<state::AuthorityEntry> out;
  for (const json::Value& entry : entries) {
    Result<crypto::weightedAuth> read = crypto::readWeightedAuth(entry);
    if (!read || read->name.empty()) continue;
    out.push_back(state::AuthorityEntry{std::move(read->name), read->weight});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& x, const auto& y) { return x.name < y.name; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const auto& x, const auto& y) { return x.name == y.name; }),
            out.end());
  return out;
}

struct KeyChange {
  const std::optional<crypto::authority>* owner;
  const std::optional<crypto::authority>* active;
  const std::optional<crypto::authority>* posting;
  std::string memo_key;
  const std::string* json_metadata;
  const std::string* posting_json_metadata;  // nullptr for account_update
};

Status applyKeyChange(state::Writer& st, std::string_view name, const KeyChange& change,
                      MutationLog& log) {
  Result<std::optional<state::AccountData>> found = findAccount(st, name);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  state::AccountData& a = **found;
  const std::vector<std::string> before = state::HeldKeys(a);

  auto replace = [&a](const std::optional<crypto::authority>& body, state::AuthorityRole role,
                      std::string* private_key) {
    if (!body) return;
    std::optional<state::Authority> next = storedAuthority(*body);
    if (!next || *next == state::RoleAuthority(a, role)) return;
    state::SetRoleAuthority(a, role, std::move(*next));
    if (private_key) private_key->clear();
  };
  const state::Authority old_owner = state::RoleAuthority(a, state::AuthorityRole::kOwner);
  replace(*change.owner, state::AuthorityRole::kOwner, nullptr);
  if (!(state::RoleAuthority(a, state::AuthorityRole::kOwner) == old_owner)) {
    Result<int64_t> now = chainHeadTime(st);
    if (!now) return Fail(now.error());
    const std::string at = FormatTimeText(*now);
    if (Status s = state::AddOwnerHistory(st, name, old_owner, at); !s) return s;
    a.previous_owner_update = a.last_owner_update;
    a.last_owner_update = at;
  }
  replace(*change.active, state::AuthorityRole::kActive, &a.active_private_key);
  replace(*change.posting, state::AuthorityRole::kPosting, &a.posting_private_key);
  if (!change.memo_key.empty()) a.memo_key = change.memo_key;
  if (!change.json_metadata->empty()) a.json_metadata = *change.json_metadata;
  if (change.posting_json_metadata && !change.posting_json_metadata->empty()) {
    a.posting_json_metadata = *change.posting_json_metadata;
  }
  if (Status s = st.SaveAccount(a); !s) return s;

  const std::vector<std::string> after = state::HeldKeys(a);
  for (const std::string& key : before) {
    if (std::find(after.begin(), after.end(), key) != after.end()) continue;
    if (Status s = st.UnregisterKey(key, name); !s) return s;
  }
  for (const std::string& key : after) {
    if (std::find(before.begin(), before.end(), key) != before.end()) continue;
    if (Status s = st.RegisterKey(key, name); !s) return s;
  }
  log.push_back(fmt::format("State Mutated (Account Update): @{}", name));
  return Ok();
}

}  // namespace

Status ChangeOwnerAuthority(state::Writer& st, std::string_view name,
                            const crypto::authority& owner, MutationLog& log) {
  const std::optional<crypto::authority> new_owner = owner;
  const std::optional<crypto::authority> none;
  const std::string no_metadata;
  return applyKeyChange(st, name, KeyChange{&new_owner, &none, &none, "", &no_metadata, nullptr},
                        log);
}

std::optional<state::Authority> storedAuthority(const crypto::authority& body) {
  state::Authority auth;
  auth.weight_threshold = body.weight_threshold;
  auth.account_auths = storedEntries(body.account_auths);
  auth.key_auths = storedEntries(body.key_auths);
  if (auth.account_auths.empty() && auth.key_auths.empty()) return std::nullopt;
  return auth;
}

Status mutateAccountUpdate(state::Writer& st, const crypto::AccountUpdateBody& op,
                           MutationLog& log) {
  return applyKeyChange(
      st, op.account,
      KeyChange{&op.owner, &op.active, &op.posting, op.memo_key.text, &op.json_metadata, nullptr},
      log);
}

Status mutateAccountUpdate2(state::Writer& st, const crypto::AccountUpdate2Body& op,
                            MutationLog& log) {
  return applyKeyChange(
      st, op.account,
      KeyChange{&op.owner, &op.active, &op.posting, op.memo_key ? op.memo_key->text : std::string(),
                &op.json_metadata, &op.posting_json_metadata},
      log);
}

}  // namespace quillfin::chain
