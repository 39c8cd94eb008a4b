#include "chain/account_mutators.h"

#include <fmt/format.h>

#include <algorithm>

namespace quillfin::chain {
namespace {

// The first key of an authority's key_auths ([key, weight] entries), or
// empty when it has none.
std::string firstKey(const crypto::authority& auth) {
  for (const json::Value& entry : auth.key_auths) {
    if (entry.is_array() && !entry.items().empty() && entry.items()[0].is_string()) {
      return std::string(entry.items()[0].as_string());
    }
  }
  return "";
}

struct KeyChange {
  const std::optional<crypto::authority>* owner;
  const std::optional<crypto::authority>* active;
  const std::optional<crypto::authority>* posting;
  std::string memo_key;
  const std::string* json_metadata;
  const std::string* posting_json_metadata;  // nullptr for account_update
};

std::vector<std::string> heldKeys(const state::AccountData& a) {
  std::vector<std::string> keys;
  for (const std::string* k : {&a.active_key, &a.posting_key, &a.owner_key, &a.memo_key}) {
    if (!k->empty() && std::find(keys.begin(), keys.end(), *k) == keys.end()) keys.push_back(*k);
  }
  return keys;
}

Status applyKeyChange(state::Writer& st, std::string_view name, const KeyChange& change,
                      MutationLog& log) {
  Result<std::optional<state::AccountData>> found = findAccount(st, name);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  state::AccountData& a = **found;
  const std::vector<std::string> before = heldKeys(a);

  auto replace = [](const std::optional<crypto::authority>& auth, std::string& key,
                    std::string* private_key) {
    if (!auth) return;
    std::string next = firstKey(*auth);
    if (next.empty() || next == key) return;
    key = std::move(next);
    if (private_key) private_key->clear();
  };
  replace(*change.owner, a.owner_key, nullptr);
  replace(*change.active, a.active_key, &a.active_private_key);
  replace(*change.posting, a.posting_key, &a.posting_private_key);
  if (!change.memo_key.empty()) a.memo_key = change.memo_key;
  if (!change.json_metadata->empty()) a.json_metadata = *change.json_metadata;
  if (change.posting_json_metadata && !change.posting_json_metadata->empty()) {
    a.posting_json_metadata = *change.posting_json_metadata;
  }
  if (Status s = st.SaveAccount(a); !s) return s;

  const std::vector<std::string> after = heldKeys(a);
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

Status mutateAccountWitnessVote(state::Writer& st, const crypto::AccountWitnessVoteBody& op,
                                MutationLog& log) {
  Result<std::optional<state::AccountData>> found = findAccount(st, op.account);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  state::AccountData& a = **found;
  std::vector<std::string> votes = a.witness_votes.value_or(std::vector<std::string>{});
  auto at = std::lower_bound(votes.begin(), votes.end(), op.witness);
  const bool held = at != votes.end() && *at == op.witness;
  if (op.approve && !held) votes.insert(at, op.witness);
  if (!op.approve && held) votes.erase(at);
  a.witness_votes = std::move(votes);
  if (Status s = st.SaveAccount(a); !s) return s;
  log.push_back(fmt::format("State Mutated (Witness Vote): {} {} {}", op.account,
                            op.approve ? "approves" : "unapproves", op.witness));
  return Ok();
}

}  // namespace quillfin::chain
