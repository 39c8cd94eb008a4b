// The operations that change an account's own settings: its keys and
// metadata (account_update, account_update2) and its witness votes. Part of
// the effects table (chain/operation_effects.h), under the rules of
// chain/mutators.h.
//
// Thread safety: as safe as the store view given.
#pragma once

#include <optional>

#include "base/result.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// The authority a body gives, as an account stores it: its threshold and
// each entry that reads as [name, weight] with a name that is not empty
// (crypto::ReadWeightedAuth; the others are left out), account entries sorted
// by name and key entries by key text, a name given twice keeping its first
// weight. nullopt when no entry reads: such a body names nobody, and the
// callers keep what they had instead.
std::optional<state::Authority> storedAuthority(const crypto::authority& body);

// Replaces the owner authority of `name` as account_update does.
[[nodiscard]] Status ChangeOwnerAuthority(state::Writer& st, std::string_view name,
                                          const crypto::authority& owner, MutationLog& log);

// Every owner change keeps the replaced owner authority in the owner history
// (state/recovery.h) at the head time, and moves the account's last owner
// update to it.
//
// Replaces the authority of each role the body gives (storedAuthority; one
// without an entry that reads changes nothing), the memo key when given and
// not empty, and json_metadata (and posting_json_metadata) when not empty.
// Key references follow: a key the account no longer holds in any role
// stops naming it, a new key names it. The test private key kept for an
// active or posting authority that changed is dropped. A missing account
// changes nothing. Authorities of transactions that follow are checked
// against the new ones.
[[nodiscard]] Status mutateAccountUpdate(state::Writer& st, const crypto::AccountUpdateBody& op,
                                         MutationLog& log);
[[nodiscard]] Status mutateAccountUpdate2(state::Writer& st, const crypto::AccountUpdate2Body& op,
                                          MutationLog& log);

}  // namespace quillfin::chain
