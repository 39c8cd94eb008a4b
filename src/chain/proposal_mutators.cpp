#include "chain/proposal_mutators.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/timetext.h"
#include "chain/balances.h"
#include "chain/governance_power.h"
#include "chain/recovery_mutators.h"
#include "chain/validation_rules.h"

namespace quillfin::chain {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kBaseFee = 10000;        // 10.000 HBD
constexpr int64_t kFeePerExtraDay = 1000;  // 1.000 HBD
constexpr int64_t kDaysWithoutExtraFee = 60;

// The permlink names a post of the creator or of the receiver.
Status checkProposalPermlink(const state::Reader& st, std::string_view creator,
                             std::string_view receiver, std::string_view permlink) {
  for (std::string_view author : {creator, receiver}) {
    Result<state::PostData> post = st.GetContent(author, permlink);
    if (post) return Ok();
    if (!post.error().IsNotFound()) return Fail(post.error());
  }
  return Fail(fmt::format("Permlink '{}' not found under creator or receiver.", permlink));
}

// The proposal, or nullopt.
Result<std::optional<state::ProposalData>> findProposal(const state::Reader& st, int64_t id) {
  if (id < 0) return std::optional<state::ProposalData>();
  Result<state::ProposalData> p = state::GetProposal(st, static_cast<uint64_t>(id));
  if (p) return std::optional<state::ProposalData>(std::move(*p));
  if (p.error().IsNotFound()) return std::optional<state::ProposalData>();
  return Fail(p.error());
}

std::string hbdText(int64_t units) { return Amount{units, AssetSymbol::kHbd}.String(); }

// The end date an update_proposal extension sets, if any.
std::optional<std::string> newEndDate(const crypto::UpdateProposalBody& op) {
  for (const crypto::UpdateProposalExtension& ext : op.extensions) {
    if (const auto* end = std::get_if<crypto::UpdateProposalEndDate>(&ext.value)) {
      return end->end_date.text;
    }
  }
  return std::nullopt;
}

// Moves `units` HBD between two stored accounts (the treasury stored first
// when it is the receiver and is not yet).
Status moveHbd(state::Writer& st, std::string_view from, std::string_view to, int64_t units,
               int64_t now) {
  Result<std::optional<state::AccountData>> payer = findAccount(st, from);
  if (!payer) return Fail(payer.error());
  Result<std::optional<state::AccountData>> payee = findAccount(st, to);
  if (!payee) return Fail(payee.error());
  if (!*payer) return Ok();
  if (!*payee) {
    if (to != kTreasuryAccount) return Ok();
    *payee = state::FreshAccount(to, Amount::Hive(0), Amount::Hbd(0), Amount::Vests(0),
                                 FormatTimeText(now));
  }
  if (Status s = AddTo((*payer)->hbd_balance, Amount{-units, AssetSymbol::kHbd}); !s) return s;
  if (Status s = st.SaveAccount(**payer); !s) return s;
  // Read again: the payer may be the payee.
  Result<std::optional<state::AccountData>> again = findAccount(st, to);
  if (!again) return Fail(again.error());
  state::AccountData receiver = *again ? std::move(**again) : std::move(**payee);
  if (Status s = AddTo(receiver.hbd_balance, Amount{units, AssetSymbol::kHbd}); !s) return s;
  return st.SaveAccount(receiver);
}

}  // namespace

int64_t ProposalFee(int64_t seconds) {
  const int64_t days = seconds / kDay;
  return kBaseFee + std::max<int64_t>(0, days - kDaysWithoutExtraFee) * kFeePerExtraDay;
}

ProposalStatus StatusAt(const state::ProposalData& p, int64_t now) {
  const int64_t start = ParseTimeText(p.start_date).value_or(0);
  const int64_t end = ParseTimeText(p.end_date).value_or(0);
  if (now < start) return ProposalStatus::kInactive;
  if (now > end) return ProposalStatus::kExpired;
  return ProposalStatus::kActive;
}

std::string_view ProposalStatusName(ProposalStatus status) {
  switch (status) {
    case ProposalStatus::kInactive:
      return "inactive";
    case ProposalStatus::kActive:
      return "active";
    case ProposalStatus::kExpired:
      break;
  }
  return "expired";
}

Result<std::map<uint64_t, int64_t>> ProposalVoteTotals(const state::Reader& r) {
  Result<std::vector<state::ProposalVoteData>> votes = state::ListProposalVotes(r);
  if (!votes) return Fail(votes.error());
  std::map<uint64_t, int64_t> out;
  std::string voter;
  int64_t weight = 0;
  for (const state::ProposalVoteData& v : *votes) {
    // Votes come by voter: each voter's weight is read once.
    if (voter != v.voter) {
      Result<int64_t> w = GovernanceVoteWeight(r, v.voter);
      if (!w) return Fail(w.error());
      voter = v.voter;
      weight = *w;
    }
    out[v.proposal_id] += weight;
  }
  return out;
}

Status validateCreateProposal(const state::Reader& st, const crypto::CreateProposalBody& op) {
  Result<int64_t> now = chainHeadTime(st);
  if (!now) return Fail(now.error());
  Result<int64_t> start = readTime(op.start_date);
  Result<int64_t> end = readTime(op.end_date);
  if (!start || !end) return Ok();  // left to the operation's validation
  if (*end <= *now) return Fail("Can't create inactive proposals...");
  Result<std::optional<state::AccountData>> creator = findAccount(st, op.creator);
  if (!creator) return Fail(creator.error());
  if (!*creator) return Fail(fmt::format("Account {} doesn't exist", op.creator));
  Result<std::optional<state::AccountData>> receiver = findAccount(st, op.receiver);
  if (!receiver) return Fail(receiver.error());
  if (!*receiver) {
    return Fail(
        fmt::format("Specified receiver account: {} must exist in the blockchain", op.receiver));
  }
  if (Status s = checkProposalPermlink(st, op.creator, op.receiver, op.permlink); !s) return s;
  const int64_t fee = ProposalFee(*end - *start);
  const int64_t held = (*creator)->hbd_balance.value().units;
  if (held < fee) {
    return Fail(fmt::format(
        "Account {} does not have sufficient funds for balance adjustment. Required: {}, "
        "Available: {}",
        op.creator, hbdText(-fee), hbdText(held)));
  }
  return Ok();
}

Status mutateCreateProposal(state::Writer& st, const crypto::CreateProposalBody& op,
                            MutationLog& log) {
  Result<int64_t> start = readTime(op.start_date);
  Result<int64_t> end = readTime(op.end_date);
  Result<Amount> pay = readAmount(op.daily_pay);
  if (!start || !end || !pay || pay->symbol != AssetSymbol::kHbd || pay->units < 0) return Ok();
  Result<std::optional<state::AccountData>> creator = findAccount(st, op.creator);
  if (!creator) return Fail(creator.error());
  if (!*creator) return Ok();
  Result<int64_t> now = chainHeadTime(st);
  if (!now) return Fail(now.error());
  const int64_t fee = ProposalFee(*end - *start);
  if (Status s = moveHbd(st, op.creator, kTreasuryAccount, fee, *now); !s) return s;
  state::ProposalData p;
  p.creator = op.creator;
  p.receiver = op.receiver;
  p.start_date = FormatTimeText(*start);
  p.end_date = FormatTimeText(*end);
  p.daily_pay = pay->units;
  p.subject = op.subject;
  p.permlink = op.permlink;
  Result<uint64_t> id = state::AddProposal(st, std::move(p));
  if (!id) return Fail(id.error());
  Result<std::optional<state::ProposalPaySchedule>> schedule = state::GetProposalPaySchedule(st);
  if (!schedule) return Fail(schedule.error());
  if (!*schedule) {
    const state::ProposalPaySchedule first{FormatTimeText(*now + kProposalMaintenancePeriod),
                                           FormatTimeText(*now)};
    if (Status s = state::SaveProposalPaySchedule(st, first); !s) return s;
  }
  log.push_back(fmt::format("State Mutated (Proposal Created): #{} by @{}, fee {}", *id, op.creator,
                            hbdText(fee)));
  return Ok();
}

Status validateUpdateProposal(const state::Reader& st, const crypto::UpdateProposalBody& op) {
  Result<std::optional<state::ProposalData>> found = findProposal(st, op.proposal_id.value);
  if (!found) return Fail(found.error());
  if (!*found) {
    return Fail(fmt::format("Can't update nonexistent proposal with id: {}", op.proposal_id.value));
  }
  const state::ProposalData& p = **found;
  if (p.creator != op.creator) return Fail("Cannot edit a proposal you are not the creator of");
  if (Status s = checkProposalPermlink(st, p.creator, p.receiver, op.permlink); !s) return s;
  if (Result<Amount> pay = readAmount(op.daily_pay); pay && pay->units > p.daily_pay) {
    return Fail("You cannot increase the daily pay");
  }
  if (op.extensions.size() > 1) return Fail("Cannot have more than 1 extension");
  if (std::optional<std::string> end = newEndDate(op)) {
    const Result<int64_t> to = ParseTimeText(*end);
    if (!to) return Ok();  // left to the operation's validation
    if (*to > ParseTimeText(p.end_date).value_or(0)) {
      return Fail("You cannot increase the end date of the proposal");
    }
    if (*to <= ParseTimeText(p.start_date).value_or(0)) {
      return Fail("The new end date must be after the start date");
    }
  }
  return Ok();
}

Status mutateUpdateProposal(state::Writer& st, const crypto::UpdateProposalBody& op,
                            MutationLog& log) {
  Result<std::optional<state::ProposalData>> found = findProposal(st, op.proposal_id.value);
  if (!found) return Fail(found.error());
  if (!*found || (*found)->creator != op.creator) return Ok();
  state::ProposalData& p = **found;
  Result<Amount> pay = readAmount(op.daily_pay);
  if (pay && pay->symbol == AssetSymbol::kHbd && pay->units >= 0 && pay->units <= p.daily_pay) {
    p.daily_pay = pay->units;
  }
  p.subject = op.subject;
  p.permlink = op.permlink;
  if (std::optional<std::string> end = newEndDate(op)) {
    if (Result<int64_t> to = ParseTimeText(*end)) p.end_date = FormatTimeText(*to);
  }
  if (Status s = state::SaveProposal(st, p); !s) return s;
  log.push_back(fmt::format("State Mutated (Proposal Updated): #{}", p.id));
  return Ok();
}

Status validateRemoveProposal(const state::Reader& st, const crypto::RemoveProposalBody& op) {
  for (const auto& id : op.proposal_ids) {
    Result<std::optional<state::ProposalData>> found = findProposal(st, id.value);
    if (!found) return Fail(found.error());
    if (!*found)
      return Fail(fmt::format("Can't remove nonexistent proposal with id: {}", id.value));
    if ((*found)->creator != op.proposal_owner) return Fail("Only proposal owner can remove it...");
  }
  return Ok();
}

Status mutateRemoveProposal(state::Writer& st, const crypto::RemoveProposalBody& op,
                            MutationLog& log) {
  for (const auto& id : op.proposal_ids) {
    Result<std::optional<state::ProposalData>> found = findProposal(st, id.value);
    if (!found) return Fail(found.error());
    if (!*found || (*found)->creator != op.proposal_owner) continue;
    if (Status s = state::DeleteProposal(st, (*found)->id); !s) return s;
    log.push_back(fmt::format("State Mutated (Proposal Removed): #{}", id.value));
  }
  return Ok();
}

Status validateUpdateProposalVotes(const state::Reader& st,
                                   const crypto::UpdateProposalVotesBody& op) {
  Result<std::optional<state::AccountData>> voter = findAccount(st, op.voter);
  if (!voter) return Fail(voter.error());
  if (!*voter) return Fail(fmt::format("Account {} doesn't exist", op.voter));
  if (HasDeclinedVoting(**voter)) {
    return Fail(fmt::format("Voter '{}' declined voting rights.", op.voter));
  }
  Result<int64_t> now = chainHeadTime(st);
  if (!now) return Fail(now.error());
  for (const auto& id : op.proposal_ids) {
    Result<std::optional<state::ProposalData>> found = findProposal(st, id.value);
    if (!found) return Fail(found.error());
    if (!*found) {
      return Fail(fmt::format("Can't vote for nonexistent proposal with id: {}", id.value));
    }
    if (op.approve && StatusAt(**found, *now) == ProposalStatus::kExpired) {
      return Fail("Voting on expired proposals is not allowed...");
    }
  }
  return Ok();
}

Status mutateUpdateProposalVotes(state::Writer& st, const crypto::UpdateProposalVotesBody& op,
                                 MutationLog& log) {
  for (const auto& id : op.proposal_ids) {
    Result<std::optional<state::ProposalData>> found = findProposal(st, id.value);
    if (!found) return Fail(found.error());
    if (!*found) continue;
    const uint64_t pid = (*found)->id;
    Status s = op.approve ? state::SaveProposalVote(st, {op.voter, pid})
                          : state::DeleteProposalVote(st, op.voter, pid);
    if (!s) return s;
    log.push_back(fmt::format("State Mutated (Proposal Vote): {} {} #{}", op.voter,
                              op.approve ? "approves" : "unapproves", pid));
  }
  return Ok();
}

namespace {

// One hourly payment: the active proposals by votes, out of the budget for
// the time since the last payment.
Status payProposals(state::Txn& txn, const DueBlock& at, int64_t since) {
  const int64_t passed = std::max<int64_t>(0, at.time - since);
  Result<std::vector<state::ProposalData>> all = state::ListProposals(txn);
  if (!all) return Fail(all.error());
  Result<std::map<uint64_t, int64_t>> totals = ProposalVoteTotals(txn);
  if (!totals) return Fail(totals.error());
  struct ranked {
    const state::ProposalData* p;
    int64_t votes;
  };
  std::vector<ranked> active;
  for (const state::ProposalData& p : *all) {
    if (StatusAt(p, at.time) != ProposalStatus::kActive) continue;
    auto t = totals->find(p.id);
    active.push_back({&p, t == totals->end() ? 0 : t->second});
  }
  std::stable_sort(active.begin(), active.end(),
                   [](const ranked& a, const ranked& b) { return a.votes > b.votes; });
  Result<std::optional<state::AccountData>> treasury = findAccount(txn, kTreasuryAccount);
  if (!treasury) return Fail(treasury.error());
  const int64_t fund = *treasury ? (*treasury)->hbd_balance.value().units : 0;
  const int64_t ratio = passed * kHundredPercent / kDay;
  int64_t budget =
      static_cast<int64_t>(static_cast<__int128>(fund / 100) * ratio / kHundredPercent);
  for (const ranked& r : active) {
    if (r.votes <= 0 || budget <= 0) break;
    int64_t pay = passed >= kDay
                      ? r.p->daily_pay
                      : static_cast<int64_t>(static_cast<__int128>(r.p->daily_pay) * passed / kDay);
    pay = std::min(pay, budget);
    if (pay <= 0) continue;
    budget -= pay;
    if (r.p->receiver != kTreasuryAccount) {
      if (Status s = moveHbd(txn, kTreasuryAccount, r.p->receiver, pay, at.time); !s) return s;
    }
    if (Status s =
            RecordVirtualOp(txn, at, "proposal_pay",
                            json::Value::Record()
                                .Set("proposal_id", json::Value::Uint(r.p->id))
                                .Set("receiver", json::Value::String(r.p->receiver))
                                .Set("payer", json::Value::String(std::string(kTreasuryAccount)))
                                .Set("payment", json::Value::String(hbdText(pay))));
        !s) {
      return s;
    }
  }
  return Ok();
}

}  // namespace

Result<std::vector<DueEffect>> ProposalPaymentsDue(state::Txn& txn, int64_t by, size_t limit) {
  std::vector<DueEffect> effects;
  Result<std::optional<state::ProposalPaySchedule>> schedule = state::GetProposalPaySchedule(txn);
  if (!schedule) return Fail(schedule.error());
  if (!*schedule || limit == 0) return effects;
  const Result<int64_t> next = ParseTimeText((*schedule)->next);
  if (!next) return Fail("the proposal payment time does not read: " + (*schedule)->next);
  if (*next > by) return effects;
  const int64_t last = ParseTimeText((*schedule)->last).value_or(*next);
  effects.push_back(
      DueEffect{*next, [last](state::Txn& t, const DueBlock& at) -> Result<std::optional<int64_t>> {
                  if (Status s = payProposals(t, at, last); !s) return Fail(s.error());
                  // Payments go on while a proposal may still be paid: one that ends
                  // before the next payment never is.
                  const int64_t then = at.time + kProposalMaintenancePeriod;
                  Result<std::vector<state::ProposalData>> left = state::ListProposals(t);
                  if (!left) return Fail(left.error());
                  const bool more = std::any_of(left->begin(), left->end(), [then](const auto& p) {
                    return ParseTimeText(p.end_date).value_or(0) >= then;
                  });
                  if (!more) {
                    if (Status s = state::DeleteProposalPaySchedule(t); !s) return Fail(s.error());
                    return std::optional<int64_t>{};
                  }
                  const state::ProposalPaySchedule again{FormatTimeText(then), at.timestamp};
                  if (Status s = state::SaveProposalPaySchedule(t, again); !s)
                    return Fail(s.error());
                  return std::optional<int64_t>(then);
                }});
  return effects;
}

}  // namespace quillfin::chain
