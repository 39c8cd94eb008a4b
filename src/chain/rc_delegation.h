// Lending resource credits: the custom_json of id "rc" that the chain's RC
// layer reads, ["delegate_rc", {"from", "delegatees": [...], "max_rc"}],
// signed with from's posting authority. Each delegatee is lent exactly
// max_rc RC from then on (0 ends the lending): the lender's full RC bar
// shrinks by what it lends (delegated_rc) and each delegatee's grows
// (received_delegated_rc). Lending more takes the difference from the
// lender's bar at once and adds it to the delegatee's; lending less takes it
// from the delegatee's bar (never below zero) and gives the lender back only
// the size. Both bars are taken at the head time first (chain/mana.h).
//
// Thread safety: as safe as the store view given.
#pragma once

#include "base/result.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// True for a custom_json this layer reads (id "rc").
bool IsRCJson(const crypto::CustomJsonBody& op);

// The strict checks of an "rc" custom_json; Ok for one that is no
// delegate_rc of a readable shape (the RC layer then ignores it). Refused:
//   "delegate_rc: <from> must sign with its posting authority",
//   "delegate_rc: 1 to 100 delegatees", "delegate_rc: max_rc must not be negative",
//   "delegate_rc: cannot delegate to oneself",
//   "delegate_rc: account <name> does not exist" (the lender or a delegatee),
//   "delegate_rc: <from> has <n> RC, lending needs <n> RC more" (what it
//    lends more than now, beyond its RC bar at the head time).
[[nodiscard]] Status validateRCJson(const state::Reader& st, const crypto::CustomJsonBody& op);

// Applies a delegate_rc (as above); anything else changes nothing.
[[nodiscard]] Status mutateRCJson(state::Writer& st, const crypto::CustomJsonBody& op,
                                  MutationLog& log);

}  // namespace quillfin::chain
