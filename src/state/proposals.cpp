#include "state/proposals.h"

#include <charconv>

#include "state/keys.h"
#include "state/record_codec.h"

namespace quillfin::state {
namespace {

Result<uint64_t> nextId(const Reader& r) {
  Result<std::string> raw = r.GetRaw(keys::kNextProposal);
  if (!raw) return raw.error().IsNotFound() ? Result<uint64_t>(0) : Fail(raw.error());
  uint64_t next = 0;
  auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), next);
  if (ec != std::errc() || end != raw->data() + raw->size()) {
    return Fail("the next proposal id does not read: " + *raw);
  }
  return next;
}

}  // namespace

Result<ProposalData> GetProposal(const Reader& r, uint64_t id) {
  return getRecord<ProposalData>(r, keys::Proposal(id));
}

Result<std::vector<ProposalData>> ListProposals(const Reader& r) {
  return decodeAll<ProposalData>(
      r.ScanRange(keys::kProposalPrefix, "", Direction::kForward, kNoLimit));
}

Result<uint64_t> AddProposal(Writer& w, ProposalData proposal) {
  Result<uint64_t> id = nextId(w);
  if (!id) return id;
  proposal.id = *id;
  if (Status s = SaveProposal(w, proposal); !s) return Fail(s.error());
  if (Status s = w.PutRaw(keys::kNextProposal, std::to_string(*id + 1)); !s) return Fail(s.error());
  return *id;
}

Status SaveProposal(Writer& w, const ProposalData& proposal) {
  return saveRecord(w, keys::Proposal(proposal.id), proposal);
}

Status DeleteProposal(Writer& w, uint64_t id) {
  Result<std::vector<ProposalVoteData>> votes = ListProposalVotes(w);
  if (!votes) return Fail(votes.error());
  for (const ProposalVoteData& v : *votes) {
    if (v.proposal_id != id) continue;
    if (Status s = DeleteProposalVote(w, v.voter, id); !s) return s;
  }
  return w.DeleteRaw(keys::Proposal(id));
}

Result<bool> HasProposalVote(const Reader& r, std::string_view voter, uint64_t id) {
  Result<std::string> raw = r.GetRaw(keys::ProposalVote(voter, id));
  if (raw) return true;
  if (raw.error().IsNotFound()) return false;
  return Fail(raw.error());
}

Status SaveProposalVote(Writer& w, const ProposalVoteData& vote) {
  return saveRecord(w, keys::ProposalVote(vote.voter, vote.proposal_id), vote);
}

Status DeleteProposalVote(Writer& w, std::string_view voter, uint64_t id) {
  return w.DeleteRaw(keys::ProposalVote(voter, id));
}

Result<std::vector<ProposalVoteData>> ListProposalVotes(const Reader& r) {
  return decodeAll<ProposalVoteData>(
      r.ScanRange(keys::kProposalVotePrefix, "", Direction::kForward, kNoLimit));
}

Result<std::optional<ProposalPaySchedule>> GetProposalPaySchedule(const Reader& r) {
  Result<ProposalPaySchedule> s =
      getRecord<ProposalPaySchedule>(r, std::string(keys::kProposalPaySchedule));
  if (s) return std::optional<ProposalPaySchedule>(std::move(*s));
  if (s.error().IsNotFound()) return std::optional<ProposalPaySchedule>();
  return Fail(s.error());
}

Status SaveProposalPaySchedule(Writer& w, const ProposalPaySchedule& schedule) {
  return saveRecord(w, std::string(keys::kProposalPaySchedule), schedule);
}

Status DeleteProposalPaySchedule(Writer& w) { return w.DeleteRaw(keys::kProposalPaySchedule); }

}  // namespace quillfin::state
