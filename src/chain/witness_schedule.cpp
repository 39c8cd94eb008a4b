#include "chain/witness_schedule.h"

#include <algorithm>
#include <map>

#include "chain/governance_power.h"
#include "keycodec/wif.h"

namespace quillfin::chain {
namespace {

// Every stored witness vote, tallied per witness.
Result<std::map<std::string, int64_t, std::less<>>> tallies(const state::Reader& r) {
  Result<std::vector<state::WitnessVoteData>> votes =
      state::WitnessVotesFrom(r, "", "", state::kNoLimit);
  if (!votes) return Fail(votes.error());
  std::map<std::string, int64_t, std::less<>> power;  // per voter
  std::map<std::string, int64_t, std::less<>> out;
  for (const state::WitnessVoteData& vote : *votes) {
    auto known = power.find(vote.account);
    if (known == power.end()) {
      Result<int64_t> weight = GovernanceVoteWeight(r, vote.account);
      if (!weight) return Fail(weight.error());
      known = power.emplace(vote.account, *weight).first;
    }
    out[vote.witness] += known->second;
  }
  return out;
}

// The private key (WIF) of `public_key` when `account`'s record keeps it.
std::optional<std::string> heldPrivateKey(const state::AccountData& account,
                                          std::string_view public_key) {
  for (const std::string* wif : {&account.active_private_key, &account.posting_private_key}) {
    if (wif->empty()) continue;
    Result<std::string> key = keycodec::WIFToPublicKey(*wif);
    if (key && *key == public_key) return *wif;
  }
  return std::nullopt;
}

}  // namespace

int64_t GovernancePower(const state::AccountData& account) {
  const int64_t vests = account.vesting_shares.value().units;
  return vests > 0 ? vests : 0;
}

Result<std::vector<RankedWitness>> WitnessesByVote(const state::Reader& r) {
  Result<std::vector<state::WitnessData>> witnesses = state::WitnessesFrom(r, "", state::kNoLimit);
  if (!witnesses) return Fail(witnesses.error());
  auto totals = tallies(r);
  if (!totals) return Fail(totals.error());
  std::vector<RankedWitness> out;
  out.reserve(witnesses->size());
  for (state::WitnessData& w : *witnesses) {
    auto total = totals->find(w.owner);
    const int64_t votes = total == totals->end() ? 0 : total->second;
    out.push_back(RankedWitness{std::move(w), votes});
  }
  std::stable_sort(out.begin(), out.end(), [](const RankedWitness& a, const RankedWitness& b) {
    return a.votes > b.votes;
  });
  return out;
}

Result<int64_t> WitnessVotes(const state::Reader& r, std::string_view owner) {
  auto totals = tallies(r);
  if (!totals) return Fail(totals.error());
  auto total = totals->find(owner);
  return total == totals->end() ? 0 : total->second;
}

Result<std::vector<BlockProducer>> WitnessSchedule(const state::Reader& r) {
  Result<std::vector<RankedWitness>> ranked = WitnessesByVote(r);
  if (!ranked) return Fail(ranked.error());
  std::vector<BlockProducer> schedule;
  for (const RankedWitness& w : *ranked) {
    if (schedule.size() == kScheduledWitnesses) break;
    const std::string& key = w.witness.signing_key;
    if (key.empty() || key == kNullSigningKey) continue;
    Result<std::vector<std::string>> holders = r.GetKeyReferences({key});
    if (!holders) return Fail(holders.error());
    for (const std::string& holder : *holders) {
      Result<state::AccountData> account = r.GetAccount(holder);
      if (!account) {
        if (account.error().IsNotFound()) continue;
        return Fail(account.error());
      }
      if (std::optional<std::string> wif = heldPrivateKey(*account, key)) {
        schedule.push_back(BlockProducer{w.witness.owner, key, std::move(*wif)});
        break;
      }
    }
  }
  std::sort(schedule.begin(), schedule.end(),
            [](const BlockProducer& a, const BlockProducer& b) { return a.witness < b.witness; });
  return schedule;
}

Result<std::optional<BlockProducer>> ProducerOf(const state::Reader& r, uint32_t block_num) {
  Result<std::vector<BlockProducer>> schedule = WitnessSchedule(r);
  if (!schedule) return Fail(schedule.error());
  if (schedule->empty()) return std::optional<BlockProducer>();
  return std::optional<BlockProducer>((*schedule)[block_num % schedule->size()]);
}

}  // namespace quillfin::chain
