// Account recovery and the governance requests that wait 30 days, as the
// chain keeps them:
//   - request_account_recovery: the account's recovery partner (the top
//     witness for an account without one) asks for a new owner authority;
//     the request expires after a day (or is cancelled by an open authority);
//   - recover_account: the account takes the requested owner authority,
//     showing an owner authority it had within the last 30 days (both must
//     sign, chain/signers.h); once an hour at most;
//   - change_recovery_account: a new recovery partner, effective 30 days on;
//   - decline_voting_rights: effective 30 days on, after which the account's
//     witness and proposal votes and its proxy are gone and it votes no more.
// Every owner change keeps the replaced owner authority in the owner history
// for 30 days (OwnerHistoriesDue drops it then).
//
// Part of the effects table (chain/operation_effects.h), under the rules of
// chain/mutators.h. The due sources here are rows of chain/due_effects.h.
//
// Thread safety: plain functions over the store handed in.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "chain/due_effects.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

inline constexpr int64_t kRecoveryRequestLife = 86400;
inline constexpr int64_t kOwnerHistoryLife = 30 * 86400;
inline constexpr int64_t kRecoveryChangeDelay = 30 * 86400;
inline constexpr int64_t kDeclineVotingDelay = 30 * 86400;
inline constexpr int64_t kRecoveryInterval = 3600;

// Refused, in this order: "Account <name> doesn't exist" (either account);
// for an account without a partner, anyone but the top witness: "Top
// witness must recover an account with no recovery partner."; otherwise
// anyone but the partner: "Cannot recover an account that does not have
// you as their recovery partner."; a new request with an authority nothing
// can satisfy: "Recovery authority for '<account>' is impossible.", with
// an open one: "Cannot recover using an open authority.", naming an
// account that is not stored: "New owner authority references non-existing
// account <name>".
[[nodiscard]] Status validateRequestAccountRecovery(const state::Reader& st,
                                                    const crypto::RequestAccountRecoveryBody& op);
// Makes or renews the request (expiring a day on); an open authority
// cancels it.
[[nodiscard]] Status mutateRequestAccountRecovery(state::Writer& st,
                                                  const crypto::RequestAccountRecoveryBody& op,
                                                  MutationLog& log);

// Refused: "Account <name> doesn't exist"; "Owner authority can only be
// updated once an hour." (a recovery within the hour); "There are no
// active recovery requests for this account."; "New owner authority does
// not match recovery request."; "Recent authority not found in authority
// history.".
[[nodiscard]] Status validateRecoverAccount(const state::Reader& st,
                                            const crypto::RecoverAccountBody& op);
// The owner becomes the new authority (the old one kept in the history),
// the request is gone and the recovery time is now.
[[nodiscard]] Status mutateRecoverAccount(state::Writer& st, const crypto::RecoverAccountBody& op,
                                          MutationLog& log);

// Refused: "Account <name> doesn't exist" (either account).
[[nodiscard]] Status validateChangeRecoveryAccount(const state::Reader& st,
                                                   const crypto::ChangeRecoveryAccountBody& op);
// Makes the request (effective 30 days on) or changes it; changing back to
// the current partner while one is pending cancels it.
[[nodiscard]] Status mutateChangeRecoveryAccount(state::Writer& st,
                                                 const crypto::ChangeRecoveryAccountBody& op,
                                                 MutationLog& log);

// Refused: "Account <name> doesn't exist"; "Account '<name>' already
// declined voting rights."; "Cannot create new request because one already
// exists."; "Cannot cancel the request because it does not exist.".
[[nodiscard]] Status validateDeclineVotingRights(const state::Reader& st,
                                                 const crypto::DeclineVotingRightsBody& op);
[[nodiscard]] Status mutateDeclineVotingRights(state::Writer& st,
                                               const crypto::DeclineVotingRightsBody& op,
                                               MutationLog& log);

// True when the account has declined its voting rights (the decline took
// effect).
bool HasDeclinedVoting(const state::AccountData& account);

// Due sources: expired recovery requests are dropped; owner history entries
// are dropped 30 days after their owner was replaced; a change of partner
// takes effect (changed_recovery_account {account, old_recovery_account,
// new_recovery_account}); a decline takes effect (proxy_cleared {account,
// proxy} when it had a proxy, then declined_voting_rights {account}).
[[nodiscard]] Result<std::vector<DueEffect>> RecoveryRequestsDue(state::Txn& txn, int64_t by,
                                                                 size_t limit);
[[nodiscard]] Result<std::vector<DueEffect>> OwnerHistoriesDue(state::Txn& txn, int64_t by,
                                                               size_t limit);
[[nodiscard]] Result<std::vector<DueEffect>> RecoveryChangesDue(state::Txn& txn, int64_t by,
                                                                size_t limit);
[[nodiscard]] Result<std::vector<DueEffect>> VotingDeclinesDue(state::Txn& txn, int64_t by,
                                                               size_t limit);

}  // namespace quillfin::chain
