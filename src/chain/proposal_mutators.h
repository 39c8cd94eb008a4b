// The proposals of the treasury as the chain keeps them: create_proposal
// pays its fee into the treasury and makes the proposal, update_proposal
// lowers its pay or shortens it and renames it, remove_proposal deletes it
// with its votes, update_proposal_votes approves or unapproves proposals.
// Part of the effects table (chain/operation_effects.h), under the rules of
// chain/mutators.h: validators only read and fail with the chain's texts;
// mutators fail only with a store error.
//
// Every hour (ProposalPaymentsDue, a due source) the treasury pays the
// active proposals, most voted first: each its daily pay for the time since
// the last payment (truncated to the thousandth), out of a budget of 1% of
// the treasury's HBD per day for that time; the proposal that exhausts the
// budget gets what is left of it and those after it nothing. A proposal
// without votes is paid nothing, and neither is any after it. A payment to
// the treasury itself (the return proposal) only uses up budget. Each
// payment leaves proposal_pay {proposal_id, receiver, payer, payment}.
//
// Thread safety: plain functions over the store handed in.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "base/result.h"
#include "chain/due_effects.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/proposals.h"
#include "state/state.h"

namespace quillfin::chain {

// The treasury's account, which proposal fees are paid into and proposals
// paid from. It is stored the first time anything is paid into it.
inline constexpr std::string_view kTreasuryAccount = "hive.fund";

// The fee of a proposal lasting `seconds`: 10 HBD, and 1 HBD more for each
// full day beyond 60 days. HBD thousandths.
int64_t ProposalFee(int64_t seconds);

// Where a proposal stands at `now`: before its start, between its start and
// end (both included), or after its end.
enum class ProposalStatus { kInactive, kActive, kExpired };
ProposalStatus StatusAt(const state::ProposalData& p, int64_t now);
// "inactive", "active", "expired".
std::string_view ProposalStatusName(ProposalStatus status);

// The total votes of every proposal that has any: the sum of its voters'
// governance vote weights (chain/governance_power.h), by proposal id.
[[nodiscard]] Result<std::map<uint64_t, int64_t>> ProposalVoteTotals(const state::Reader& r);

// Refused, in this order: "Can't create inactive proposals..." (the end is
// not after the head time); "Account <creator> doesn't exist"; "Specified
// receiver account: <receiver> must exist in the blockchain"; "Permlink
// '<permlink>' not found under creator or receiver."; "Account <creator>
// does not have sufficient funds for balance adjustment. Required: -<fee>,
// Available: <hbd>".
[[nodiscard]] Status validateCreateProposal(const state::Reader& st,
                                            const crypto::CreateProposalBody& op);
// The fee moves from the creator's HBD to the treasury's and the proposal is
// stored under the next id.
[[nodiscard]] Status mutateCreateProposal(state::Writer& st, const crypto::CreateProposalBody& op,
                                          MutationLog& log);

// Refused: "Can't update nonexistent proposal with id: <id>"; "Cannot edit
// a proposal you are not the creator of"; the permlink rule of
// create_proposal; "You cannot increase the daily pay"; "Cannot have more
// than 1 extension"; "You cannot increase the end date of the proposal";
// "The new end date must be after the start date".
[[nodiscard]] Status validateUpdateProposal(const state::Reader& st,
                                            const crypto::UpdateProposalBody& op);
// Sets the daily pay, subject, permlink and, with the extension, the end.
[[nodiscard]] Status mutateUpdateProposal(state::Writer& st, const crypto::UpdateProposalBody& op,
                                          MutationLog& log);

// Refused: "Can't remove nonexistent proposal with id: <id>"; "Only
// proposal owner can remove it...".
[[nodiscard]] Status validateRemoveProposal(const state::Reader& st,
                                            const crypto::RemoveProposalBody& op);
[[nodiscard]] Status mutateRemoveProposal(state::Writer& st, const crypto::RemoveProposalBody& op,
                                          MutationLog& log);

// Refused: "Account <voter> doesn't exist"; "Voter '<voter>' declined
// voting rights."; "Can't vote for nonexistent proposal with id: <id>";
// "Voting on expired proposals is not allowed...". Approving a proposal
// approved already (or unapproving one not approved) is no refusal and
// changes nothing.
[[nodiscard]] Status validateUpdateProposalVotes(const state::Reader& st,
                                                 const crypto::UpdateProposalVotesBody& op);
[[nodiscard]] Status mutateUpdateProposalVotes(state::Writer& st,
                                               const crypto::UpdateProposalVotesBody& op,
                                               MutationLog& log);

// How often the treasury pays the proposals.
inline constexpr int64_t kProposalMaintenancePeriod = 3600;

// The treasury's next payment (a due source). Payments are scheduled from
// the first proposal made while none is scheduled, and stop after the last
// one that a stored proposal is still active for.
[[nodiscard]] Result<std::vector<DueEffect>> ProposalPaymentsDue(state::Txn& txn, int64_t by,
                                                                 size_t limit);

}  // namespace quillfin::chain
