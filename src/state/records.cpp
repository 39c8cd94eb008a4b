// The authorities of an account record, and their stored form.
#include "state/records.h"

#include <algorithm>

namespace quillfin::state {

Status ReadJson(const json::Value& v, AuthorityEntry& out) {
  if (!v.is_array() || v.items().size() != 2) {
    return Fail("json: cannot read " + std::string(json::KindName(v)) + " as an authority entry");
  }
  if (Status s = json::ReadInto(v.items()[0], out.name); !s) return s;
  return json::ReadInto(v.items()[1], out.weight);
}

void WriteJson(json::Writer& w, const AuthorityEntry& entry) {
  w.BeginArray();
  w.String(entry.name);
  w.Uint(entry.weight);
  w.EndArray();
}

bool ReadsBackJson(const AuthorityEntry& entry) { return json::IsValidUtf8(entry.name); }

namespace {

struct roleMembers {
  std::optional<Authority> AccountData::*authority;
  std::string AccountData::*legacy_key;
};

roleMembers membersOf(AuthorityRole role) {
  switch (role) {
    case AuthorityRole::kOwner:
      return {&AccountData::owner, &AccountData::legacy_owner_key};
    case AuthorityRole::kActive:
      return {&AccountData::active, &AccountData::legacy_active_key};
    case AuthorityRole::kPosting:
      break;
  }
  return {&AccountData::posting, &AccountData::legacy_posting_key};
}

}  // namespace

Authority RoleAuthority(const AccountData& account, AuthorityRole role) {
  const roleMembers m = membersOf(role);
  if (const std::optional<Authority>& stored = account.*m.authority) return *stored;
  Authority single;
  const std::string& key = account.*m.legacy_key;
  if (!key.empty()) single.key_auths.push_back(AuthorityEntry{key, 1});
  return single;
}

std::string RoleKey(const AccountData& account, AuthorityRole role) {
  const roleMembers m = membersOf(role);
  if (const std::optional<Authority>& stored = account.*m.authority) {
    return stored->key_auths.empty() ? "" : stored->key_auths.front().name;
  }
  return account.*m.legacy_key;
}

void SetRoleAuthority(AccountData& account, AuthorityRole role, Authority authority) {
  const roleMembers m = membersOf(role);
  account.*m.authority = std::move(authority);
  (account.*m.legacy_key).clear();
}

std::vector<std::string> HeldKeys(const AccountData& account) {
  std::vector<std::string> keys;
  auto add = [&](const std::string& key) {
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) {
      keys.push_back(key);
    }
  };
  for (AuthorityRole role :
       {AuthorityRole::kOwner, AuthorityRole::kActive, AuthorityRole::kPosting}) {
    for (const AuthorityEntry& entry : RoleAuthority(account, role).key_auths) add(entry.name);
  }
  add(account.memo_key);
  return keys;
}

}  // namespace quillfin::state
