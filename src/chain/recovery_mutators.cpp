#include "chain/recovery_mutators.h"

#include <fmt/format.h>

#include <optional>

#include "base/timetext.h"
#include "chain/account_mutators.h"
#include "chain/witness_mutators.h"
#include "chain/witness_schedule.h"
#include "state/proposals.h"
#include "state/recovery.h"
#include "state/witnesses.h"

namespace quillfin::chain {
namespace {

// Nothing can satisfy it: its weights sum to less than its threshold.
bool impossible(const state::Authority& auth) {
  uint64_t total = 0;
  for (const auto& e : auth.key_auths) total += e.weight;
  for (const auto& e : auth.account_auths) total += e.weight;
  return total < auth.weight_threshold;
}

// The authority an operation gives, as stored; an authority without entries
// is kept with its threshold alone.
state::Authority given(const crypto::authority& body) {
  std::optional<state::Authority> auth = storedAuthority(body);
  if (auth) return *auth;
  state::Authority empty;
  empty.weight_threshold = body.weight_threshold;
  return empty;
}

Result<state::AccountData> chainAccount(const state::Reader& st, std::string_view name) {
  Result<std::optional<state::AccountData>> a = findAccount(st, name);
  if (!a) return Fail(a.error());
  if (!*a) return Fail(fmt::format("Account {} doesn't exist", name));
  return std::move(**a);
}

}  // namespace

bool HasDeclinedVoting(const state::AccountData& account) {
  return account.can_vote.has_value() && !*account.can_vote;
}

Status validateRequestAccountRecovery(const state::Reader& st,
                                      const crypto::RequestAccountRecoveryBody& op) {
  Result<state::AccountData> account = chainAccount(st, op.account_to_recover);
  if (!account) return Fail(account.error());
  if (Status s = chainAccountExists(st, op.recovery_account); !s) return s;
  if (account->recovery_account.empty()) {
    Result<std::vector<RankedWitness>> ranked = WitnessesByVote(st);
    if (!ranked) return Fail(ranked.error());
    if (ranked->empty() || ranked->front().witness.owner != op.recovery_account) {
      return Fail("Top witness must recover an account with no recovery partner.");
    }
  } else if (account->recovery_account != op.recovery_account) {
    return Fail("Cannot recover an account that does not have you as their recovery partner.");
  }
  Result<std::optional<state::RecoveryRequestData>> request =
      state::GetRecoveryRequest(st, op.account_to_recover);
  if (!request) return Fail(request.error());
  const state::Authority auth = given(op.new_owner_authority);
  if (*request && auth.weight_threshold == 0) return Ok();  // a cancel
  if (impossible(auth)) {
    return Fail(fmt::format("Recovery authority for '{}' is impossible.", op.account_to_recover));
  }
  if (auth.weight_threshold == 0) return Fail("Cannot recover using an open authority.");
  for (const state::AuthorityEntry& e : auth.account_auths) {
    Result<std::optional<state::AccountData>> named = findAccount(st, e.name);
    if (!named) return Fail(named.error());
    if (!*named) {
      return Fail(fmt::format("New owner authority references non-existing account {}", e.name));
    }
  }
  return Ok();
}

Status mutateRequestAccountRecovery(state::Writer& st, const crypto::RequestAccountRecoveryBody& op,
                                    MutationLog& log) {
  Result<std::optional<state::AccountData>> account = findAccount(st, op.account_to_recover);
  if (!account) return Fail(account.error());
  if (!*account) return Ok();
  const state::Authority auth = given(op.new_owner_authority);
  if (auth.weight_threshold == 0) {
    if (Status s = state::DeleteRecoveryRequest(st, op.account_to_recover); !s) return s;
    log.push_back(fmt::format("State Mutated (Recovery Cancelled): @{}", op.account_to_recover));
    return Ok();
  }
  Result<int64_t> now = chainHeadTime(st);
  if (!now) return Fail(now.error());
  state::RecoveryRequestData request;
  request.account_to_recover = op.account_to_recover;
  request.new_owner_authority = auth;
  request.expires = FormatTimeText(*now + kRecoveryRequestLife);
  if (Status s = state::SaveRecoveryRequest(st, std::move(request)); !s) return s;
  log.push_back(fmt::format("State Mutated (Recovery Requested): @{} by @{}", op.account_to_recover,
                            op.recovery_account));
  return Ok();
}

Status validateRecoverAccount(const state::Reader& st, const crypto::RecoverAccountBody& op) {
  Result<state::AccountData> account = chainAccount(st, op.account_to_recover);
  if (!account) return Fail(account.error());
  Result<int64_t> now = chainHeadTime(st);
  if (!now) return Fail(now.error());
  if (Result<int64_t> last = ParseTimeText(account->last_account_recovery);
      last && *now - *last < kRecoveryInterval) {
    return Fail("Owner authority can only be updated once an hour.");
  }
  Result<std::optional<state::RecoveryRequestData>> request =
      state::GetRecoveryRequest(st, op.account_to_recover);
  if (!request) return Fail(request.error());
  if (!*request) return Fail("There are no active recovery requests for this account.");
  if (!((*request)->new_owner_authority == given(op.new_owner_authority))) {
    return Fail("New owner authority does not match recovery request.");
  }
  Result<std::vector<state::OwnerHistoryData>> history =
      state::OwnerHistoryOf(st, op.account_to_recover);
  if (!history) return Fail(history.error());
  const state::Authority recent = given(op.recent_owner_authority);
  for (const state::OwnerHistoryData& h : *history) {
    const int64_t replaced = ParseTimeText(h.last_valid_time).value_or(0);
    if (h.previous_owner_authority == recent && replaced + kOwnerHistoryLife > *now) return Ok();
  }
  return Fail("Recent authority not found in authority history.");
}

Status mutateRecoverAccount(state::Writer& st, const crypto::RecoverAccountBody& op,
                            MutationLog& log) {
  Result<std::optional<state::AccountData>> account = findAccount(st, op.account_to_recover);
  if (!account) return Fail(account.error());
  if (!*account) return Ok();
  if (Status s = ChangeOwnerAuthority(st, op.account_to_recover, op.new_owner_authority, log); !s) {
    return s;
  }
  Result<int64_t> now = chainHeadTime(st);
  if (!now) return Fail(now.error());
  Result<std::optional<state::AccountData>> changed = findAccount(st, op.account_to_recover);
  if (!changed) return Fail(changed.error());
  if (!*changed) return Ok();
  (*changed)->last_account_recovery = FormatTimeText(*now);
  if (Status s = st.SaveAccount(**changed); !s) return s;
  if (Status s = state::DeleteRecoveryRequest(st, op.account_to_recover); !s) return s;
  log.push_back(fmt::format("State Mutated (Account Recovered): @{}", op.account_to_recover));
  return Ok();
}

Status validateChangeRecoveryAccount(const state::Reader& st,
                                     const crypto::ChangeRecoveryAccountBody& op) {
  if (Status s = chainAccountExists(st, op.account_to_recover); !s) return s;
  return chainAccountExists(st, op.new_recovery_account);
}

Status mutateChangeRecoveryAccount(state::Writer& st, const crypto::ChangeRecoveryAccountBody& op,
                                   MutationLog& log) {
  Result<std::optional<state::AccountData>> account = findAccount(st, op.account_to_recover);
  if (!account) return Fail(account.error());
  if (!*account) return Ok();
  Result<std::optional<state::ChangeRecoveryData>> pending =
      state::GetChangeRecovery(st, op.account_to_recover);
  if (!pending) return Fail(pending.error());
  if (*pending && (*account)->recovery_account == op.new_recovery_account) {
    if (Status s = state::DeleteChangeRecovery(st, op.account_to_recover); !s) return s;
    log.push_back(
        fmt::format("State Mutated (Recovery Change Cancelled): @{}", op.account_to_recover));
    return Ok();
  }
  Result<int64_t> now = chainHeadTime(st);
  if (!now) return Fail(now.error());
  state::ChangeRecoveryData change;
  change.account_to_recover = op.account_to_recover;
  change.recovery_account = op.new_recovery_account;
  change.effective_on = FormatTimeText(*now + kRecoveryChangeDelay);
  if (Status s = state::SaveChangeRecovery(st, std::move(change)); !s) return s;
  log.push_back(fmt::format("State Mutated (Recovery Change): @{} to @{}", op.account_to_recover,
                            op.new_recovery_account));
  return Ok();
}

Status validateDeclineVotingRights(const state::Reader& st,
                                   const crypto::DeclineVotingRightsBody& op) {
  Result<state::AccountData> account = chainAccount(st, op.account);
  if (!account) return Fail(account.error());
  if (HasDeclinedVoting(*account)) {
    return Fail(fmt::format("Account '{}' already declined voting rights.", op.account));
  }
  Result<std::optional<state::DeclineVotingData>> pending = state::GetDeclineVoting(st, op.account);
  if (!pending) return Fail(pending.error());
  if (op.decline && *pending) return Fail("Cannot create new request because one already exists.");
  if (!op.decline && !*pending) return Fail("Cannot cancel the request because it does not exist.");
  return Ok();
}

Status mutateDeclineVotingRights(state::Writer& st, const crypto::DeclineVotingRightsBody& op,
                                 MutationLog& log) {
  Result<std::optional<state::AccountData>> account = findAccount(st, op.account);
  if (!account) return Fail(account.error());
  if (!*account || HasDeclinedVoting(**account)) return Ok();
  if (!op.decline) {
    if (Status s = state::DeleteDeclineVoting(st, op.account); !s) return s;
    log.push_back(fmt::format("State Mutated (Decline Cancelled): @{}", op.account));
    return Ok();
  }
  Result<std::optional<state::DeclineVotingData>> pending = state::GetDeclineVoting(st, op.account);
  if (!pending) return Fail(pending.error());
  if (*pending) return Ok();
  Result<int64_t> now = chainHeadTime(st);
  if (!now) return Fail(now.error());
  state::DeclineVotingData decline;
  decline.account = op.account;
  decline.effective_date = FormatTimeText(*now + kDeclineVotingDelay);
  if (Status s = state::SaveDeclineVoting(st, std::move(decline)); !s) return s;
  log.push_back(fmt::format("State Mutated (Voting Declined): @{} from {}", op.account,
                            FormatTimeText(*now + kDeclineVotingDelay)));
  return Ok();
}

namespace {

// The effects of `records` due by `by`, each at the time `due_of` gives.
template <class T, class Due, class Do>
Result<std::vector<DueEffect>> effectsOf(Result<std::vector<T>> records, Due due_of, Do apply) {
  if (!records) return Fail(records.error());
  std::vector<DueEffect> out;
  out.reserve(records->size());
  for (T& r : *records) {
    const int64_t due = ParseTimeText(due_of(r)).value_or(0);
    out.push_back(DueEffect{due,
                            [r = std::move(r), apply](state::Txn& t, const DueBlock& at)
                                -> Result<std::optional<int64_t>> {
                              if (Status s = apply(t, at, r); !s) return Fail(s.error());
                              return std::optional<int64_t>{};
                            }});
  }
  return out;
}

Status declineTakesEffect(state::Txn& txn, const DueBlock& at, const state::DeclineVotingData& d) {
  if (Status s = state::DeleteDeclineVoting(txn, d.account); !s) return s;
  Result<std::optional<state::AccountData>> found = findAccount(txn, d.account);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  state::AccountData& a = **found;
  for (const std::string& witness : a.witness_votes.value_or(std::vector<std::string>{})) {
    if (Status s = state::DeleteWitnessVote(txn, d.account, witness); !s) return s;
  }
  a.witness_votes.reset();
  Result<std::vector<state::ProposalVoteData>> votes = state::ListProposalVotes(txn);
  if (!votes) return Fail(votes.error());
  for (const state::ProposalVoteData& v : *votes) {
    if (v.voter != d.account) continue;
    if (Status s = state::DeleteProposalVote(txn, v.voter, v.proposal_id); !s) return s;
  }
  const std::string proxy = a.proxy;
  if (!proxy.empty()) {
    if (Status s = ClearProxy(txn, a); !s) return s;
  }
  a.can_vote = false;
  if (Status s = txn.SaveAccount(a); !s) return s;
  if (!proxy.empty()) {
    if (Status s = RecordVirtualOp(txn, at, "proxy_cleared",
                                   json::Value::Record()
                                       .Set("account", json::Value::String(d.account))
                                       .Set("proxy", json::Value::String(proxy)));
        !s) {
      return s;
    }
  }
  return RecordVirtualOp(txn, at, "declined_voting_rights",
                         json::Value::Record().Set("account", json::Value::String(d.account)));
}

Status changeTakesEffect(state::Txn& txn, const DueBlock& at, const state::ChangeRecoveryData& c) {
  if (Status s = state::DeleteChangeRecovery(txn, c.account_to_recover); !s) return s;
  Result<std::optional<state::AccountData>> found = findAccount(txn, c.account_to_recover);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  const std::string old = (*found)->recovery_account;
  (*found)->recovery_account = c.recovery_account;
  if (Status s = txn.SaveAccount(**found); !s) return s;
  return RecordVirtualOp(txn, at, "changed_recovery_account",
                         json::Value::Record()
                             .Set("account", json::Value::String(c.account_to_recover))
                             .Set("old_recovery_account", json::Value::String(old))
                             .Set("new_recovery_account", json::Value::String(c.recovery_account)));
}

}  // namespace

Result<std::vector<DueEffect>> RecoveryRequestsDue(state::Txn& txn, int64_t by, size_t limit) {
  return effectsOf(
      state::RecoveryRequestsDueBy(txn, FormatTimeText(by), limit),
      [](const state::RecoveryRequestData& r) { return r.expires; },
      [](state::Txn& t, const DueBlock&, const state::RecoveryRequestData& r) {
        return state::DeleteRecoveryRequest(t, r.account_to_recover);
      });
}

Result<std::vector<DueEffect>> OwnerHistoriesDue(state::Txn& txn, int64_t by, size_t limit) {
  // An entry is dropped when its 30 days are over.
  return effectsOf(
      state::OwnerHistoriesDueBy(txn, FormatTimeText(by - kOwnerHistoryLife), limit),
      [](const state::OwnerHistoryData& h) {
        return FormatTimeText(ParseTimeText(h.last_valid_time).value_or(0) + kOwnerHistoryLife);
      },
      [](state::Txn& t, const DueBlock&, const state::OwnerHistoryData& h) {
        return state::DeleteOwnerHistory(t, h);
      });
}

Result<std::vector<DueEffect>> RecoveryChangesDue(state::Txn& txn, int64_t by, size_t limit) {
  return effectsOf(
      state::ChangeRecoveriesDueBy(txn, FormatTimeText(by), limit),
      [](const state::ChangeRecoveryData& c) { return c.effective_on; }, changeTakesEffect);
}

Result<std::vector<DueEffect>> VotingDeclinesDue(state::Txn& txn, int64_t by, size_t limit) {
  return effectsOf(
      state::DeclineVotingsDueBy(txn, FormatTimeText(by), limit),
      [](const state::DeclineVotingData& d) { return d.effective_date; }, declineTakesEffect);
}

}  // namespace quillfin::chain
