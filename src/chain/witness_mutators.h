// The operations that make and run witnesses: witness_update creates or
// updates the witness object, account_witness_vote approves or unapproves a
// witness, feed_publish keeps a witness's price feed. Part of the effects
// table (chain/operation_effects.h), under the rules of chain/mutators.h:
// validators only read and fail with the chain's texts; mutators fail only
// with a store error.
//
// Thread safety: as safe as the store view given.
#pragma once

#include "base/result.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// The most witnesses one account approves.
inline constexpr size_t kMaxAccountWitnessVotes = 30;

// Refused: "Account <owner> doesn't exist".
[[nodiscard]] Status validateWitnessUpdate(const state::Reader& st,
                                           const crypto::WitnessUpdateBody& op);
// Creates the owner's witness (created at the head's time, numbered after
// the others) or updates it: url, signing key and the proposed properties.
// A missing owner account changes nothing.
[[nodiscard]] Status mutateWitnessUpdate(state::Writer& st, const crypto::WitnessUpdateBody& op,
                                         MutationLog& log);

// Refused, in this order:
//   "Account <account> doesn't exist"
//   "A proxy is currently set, please clear the proxy before voting for a witness."
//   "Account '<account>' has declined voting rights."
//   "Witness <witness> doesn't exist"
//   "Vote doesn't exist, user must indicate a desire to approve witness."
//   "Account has voted for too many witnesses."            (30 already)
//   "Vote currently exists, user must indicate a desire to reject witness."
[[nodiscard]] Status validateAccountWitnessVote(const state::Reader& st,
                                                const crypto::AccountWitnessVoteBody& op);
// Adds the vote (the account's witness_votes and a vote record) or removes
// it. A missing account changes nothing.
[[nodiscard]] Status mutateAccountWitnessVote(state::Writer& st,
                                              const crypto::AccountWitnessVoteBody& op,
                                              MutationLog& log);

// Refused, in this order: "Account <name> doesn't exist" (either account);
// "Account '<account>' cannot proxy votes." (it declined its voting rights);
// "Proxy must change."; "This proxy would create a proxy loop."; "Proxy
// chain is too long." (more than four accounts from the account on).
[[nodiscard]] Status validateAccountWitnessProxy(const state::Reader& st,
                                                 const crypto::AccountWitnessProxyBody& op);
// Sets the proxy (or clears it, for an empty one); the account's own witness
// votes are cleared.
[[nodiscard]] Status mutateAccountWitnessProxy(state::Writer& st,
                                               const crypto::AccountWitnessProxyBody& op,
                                               MutationLog& log);
// Clears `account`'s proxy in the record and the proxy index; the caller
// saves the record.
[[nodiscard]] Status ClearProxy(state::Writer& st, state::AccountData& account);

// Refused: "Witness <owner> doesn't exist"; "'key' does not match witness
// signing key." (the transaction is signed by that key, chain/signers.h).
[[nodiscard]] Status validateWitnessSetProperties(const state::Reader& st,
                                                  const crypto::WitnessSetPropertiesBody& op);
// Sets each property given: account_creation_fee, maximum_block_size,
// hbd_interest_rate (or sbd_interest_rate), account_subsidy_budget,
// account_subsidy_decay, new_signing_key, hbd_exchange_rate (or
// sbd_exchange_rate, a feed published now) and url. A value that does not
// read changes nothing.
[[nodiscard]] Status mutateWitnessSetProperties(state::Writer& st,
                                                const crypto::WitnessSetPropertiesBody& op,
                                                MutationLog& log);

// Refused: "Witness <publisher> doesn't exist"; a rate that is not HBD per
// HIVE: "Price feed must be a HBD/HIVE price: base <base>, quote <quote>".
[[nodiscard]] Status validateFeedPublish(const state::Reader& st,
                                         const crypto::FeedPublishBody& op);
// Keeps the feed (base HBD per quote HIVE) and its time, the head's. A rate
// of other symbols, or a missing witness, changes nothing.
[[nodiscard]] Status mutateFeedPublish(state::Writer& st, const crypto::FeedPublishBody& op,
                                       MutationLog& log);

}  // namespace quillfin::chain
