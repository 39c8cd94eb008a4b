// Test support: the keys an account record holds, read the same way from
// records that store authorities and from those written before, which hold
// one key per role.
#pragma once

#include <string>

#include "state/records.h"

namespace quillfin::testing {

// The first key of an account's authority of a role (state::RoleKey).
inline std::string OwnerKey(const state::AccountData& a) {
  return state::RoleKey(a, state::AuthorityRole::kOwner);
}
inline std::string ActiveKey(const state::AccountData& a) {
  return state::RoleKey(a, state::AuthorityRole::kActive);
}
inline std::string PostingKey(const state::AccountData& a) {
  return state::RoleKey(a, state::AuthorityRole::kPosting);
}

}  // namespace quillfin::testing
