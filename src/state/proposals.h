// The proposals of the treasury kept in the store, their voters' approvals
// and the schedule of their payments.
//
//   "proposal:" + be64 id                     -> ProposalData JSON
//   "pvote:" + T(voter) + be64 id             -> ProposalVoteData JSON
//   "proposal-next"                           -> the next proposal id, decimal text
//   "proposal-pay"                            -> ProposalPaySchedule JSON
//
// Money is held exactly, in HBD thousandths. A proposal's total votes are
// not stored: they follow the voters' governance power, so they are tallied
// when read (chain/proposal_mutators.h). A removed proposal is deleted with
// its votes; ids are never handed out twice.
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/bind.h"
#include "state/state.h"

namespace quillfin::state {

struct ProposalData {
  uint64_t id = 0;
  std::string creator;
  std::string receiver;
  std::string start_date;  // time texts
  std::string end_date;
  int64_t daily_pay = 0;  // HBD thousandths
  std::string subject;
  std::string permlink;

  static constexpr auto JsonFields() {
    using P = ProposalData;
    return json::Fields(json::F("id", &P::id), json::F("creator", &P::creator),
                        json::F("receiver", &P::receiver), json::F("start_date", &P::start_date),
                        json::F("end_date", &P::end_date), json::F("daily_pay", &P::daily_pay),
                        json::F("subject", &P::subject), json::F("permlink", &P::permlink));
  }
};

// `voter` approves proposal `proposal_id`.
struct ProposalVoteData {
  std::string voter;
  uint64_t proposal_id = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("voter", &ProposalVoteData::voter),
                        json::F("proposal_id", &ProposalVoteData::proposal_id));
  }
};

// When the treasury next pays the proposals, and when it last did (time
// texts); kept while any proposal is stored.
struct ProposalPaySchedule {
  std::string next;
  std::string last;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("next", &ProposalPaySchedule::next),
                        json::F("last", &ProposalPaySchedule::last));
  }
};

// One proposal, or NotFound.
[[nodiscard]] Result<ProposalData> GetProposal(const Reader& r, uint64_t id);
// Every stored proposal, by id ascending.
[[nodiscard]] Result<std::vector<ProposalData>> ListProposals(const Reader& r);
// Stores a new proposal under the next id, which it answers.
[[nodiscard]] Result<uint64_t> AddProposal(Writer& w, ProposalData proposal);
[[nodiscard]] Status SaveProposal(Writer& w, const ProposalData& proposal);
// Removes the proposal and every vote on it; one that is not stored is no
// error.
[[nodiscard]] Status DeleteProposal(Writer& w, uint64_t id);

// True when `voter` approves proposal `id`.
[[nodiscard]] Result<bool> HasProposalVote(const Reader& r, std::string_view voter, uint64_t id);
[[nodiscard]] Status SaveProposalVote(Writer& w, const ProposalVoteData& vote);
// A vote that is not stored is no error.
[[nodiscard]] Status DeleteProposalVote(Writer& w, std::string_view voter, uint64_t id);
// Every proposal vote, by voter and then proposal id ascending.
[[nodiscard]] Result<std::vector<ProposalVoteData>> ListProposalVotes(const Reader& r);

// The payment schedule, nullopt when none is kept.
[[nodiscard]] Result<std::optional<ProposalPaySchedule>> GetProposalPaySchedule(const Reader& r);
[[nodiscard]] Status SaveProposalPaySchedule(Writer& w, const ProposalPaySchedule& schedule);
[[nodiscard]] Status DeleteProposalPaySchedule(Writer& w);

}  // namespace quillfin::state
