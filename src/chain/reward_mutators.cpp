#include "chain/reward_mutators.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/timetext.h"
#include "chain/balances.h"
#include "chain/mutators.h"
#include "chain/price_feed.h"
#include "chain/proposal_mutators.h"
#include "chain/witness_schedule.h"
#include "state/head.h"

namespace quillfin::chain {
namespace {

using json::Value;

Value text(std::string s) { return Value::String(std::move(s)); }
std::string hbd(int64_t units) { return Amount::Hbd(units).String(); }
std::string hive(int64_t units) { return Amount::Hive(units).String(); }
std::string vests(int64_t units) { return Amount::Vests(units).String(); }

int64_t units(const state::StoredAmount& a) { return a.empty() ? 0 : a.value().units; }

// The virtual supply: HIVE plus the HBD supply at `price`.
int64_t virtualSupply(const state::DynamicProperties& props, const RewardPrice& price) {
  return units(props.current_supply) + price.ToHive(units(props.current_hbd_supply));
}

// The content inflation of blocks from..to at `supply`, by rate parts.
int64_t contentInflation(uint32_t from, uint32_t to, int64_t supply) {
  __int128 total = 0;
  for (uint32_t b = from; b <= to && b != 0;) {
    const uint32_t next = NextRateChange(b);
    const uint32_t end = next == 0 || next - 1 > to ? to : next - 1;
    total += static_cast<__int128>(InflationOf(b, supply).content) * (end - b + 1);
    if (end == to) break;
    b = end + 1;
  }
  return static_cast<int64_t>(std::min<__int128>(total, std::numeric_limits<int64_t>::max()));
}

// The fund brought to block `at` (its inflation through it at `supply`, its
// claims decayed to `at_time`).
void bringFundTo(state::RewardFundData& fund, uint32_t at, int64_t at_time, int64_t supply) {
  if (at > fund.accrued_through) {
    const int64_t added = contentInflation(fund.accrued_through + 1, at, supply);
    fund.reward_balance = Amount::Hive(units(fund.reward_balance) + added);
    fund.accrued_through = at;
  }
  const int64_t since = ParseTimeText(fund.last_update).value_or(at_time);
  if (at_time > since) {
    const auto claims = ReadU128(fund.recent_claims).value_or(0);
    fund.recent_claims = U128Text(DecayedClaims(claims, at_time - since));
    fund.last_update = FormatTimeText(at_time);
  }
}

VestingPrice rewardVestingPrice(const state::DynamicProperties& props) {
  return VestingPrice{
      units(props.total_vesting_fund_hive) + units(props.pending_rewarded_vesting_hive),
      units(props.total_vesting_shares) + units(props.pending_rewarded_vesting_shares)};
}

Status addAmount(state::StoredAmount& balance, Amount delta) {
  if (balance.empty()) balance = Amount{0, delta.symbol};
  return AddTo(balance, delta);
}

// Credits an account's reward balances and the head's pending reward totals.
Status creditReward(state::Txn& txn, state::DynamicProperties& props, std::string_view name,
                    int64_t hbd_units, int64_t vests_units, int64_t vesting_hive) {
  Result<std::optional<state::AccountData>> found = findAccount(txn, name);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  state::AccountData& a = **found;
  if (hbd_units > 0) {
    if (Status s = addAmount(a.reward_hbd_balance, Amount::Hbd(hbd_units)); !s) return s;
  }
  if (vests_units > 0) {
    if (Status s = addAmount(a.reward_vesting_balance, Amount::Vests(vests_units)); !s) return s;
    if (Status s = addAmount(a.reward_vesting_hive, Amount::Hive(vesting_hive)); !s) return s;
    if (Status s = addAmount(props.pending_rewarded_vesting_shares, Amount::Vests(vests_units));
        !s) {
      return s;
    }
    if (Status s = addAmount(props.pending_rewarded_vesting_hive, Amount::Hive(vesting_hive)); !s) {
      return s;
    }
  }
  return txn.SaveAccount(a);
}

// HIVE tokens printed as HBD: the supplies follow.
Status printHbd(state::DynamicProperties& props, int64_t hive_tokens, int64_t hbd_units) {
  if (Status s = addAmount(props.current_supply, Amount::Hive(-hive_tokens)); !s) return s;
  return addAmount(props.current_hbd_supply, Amount::Hbd(hbd_units));
}

PayoutInput payoutInput(const state::PostData& post, const std::vector<state::VoteData>& votes) {
  PayoutInput in;
  const int64_t created = ParseTimeText(post.created).value_or(0);
  for (const state::VoteData& v : votes) {
    in.net_rshares += v.rshares;
    const int64_t at = ParseTimeText(v.time).value_or(created);
    in.votes.push_back(PayoutVote{v.voter, v.rshares, std::max<int64_t>(0, at - created)});
  }
  in.percent_hbd = post.percent_hbd.value_or(10000);
  if (!post.max_accepted_payout.empty()) {
    in.max_accepted_payout = post.max_accepted_payout.value().units;
  }
  in.allow_curation_rewards = post.allow_curation_rewards.value_or(true);
  if (post.beneficiaries) {
    for (const state::BeneficiaryData& b : *post.beneficiaries) {
      in.beneficiaries.push_back(PayoutBeneficiary{b.account, b.weight});
    }
  }
  return in;
}

Status payPost(state::Txn& txn, const DueBlock& at, std::string_view author,
               std::string_view permlink) {
  Result<state::PostData> stored = txn.GetContent(author, permlink);
  if (!stored) {
    if (stored.error().IsNotFound()) return Ok();
    return Fail(stored.error());
  }
  state::PostData post = std::move(*stored);
  if (post.paid_out()) return Ok();
  Result<std::vector<state::VoteData>> votes = txn.VotesOn(author, permlink);
  if (!votes) return Fail(votes.error());
  Result<state::DynamicProperties> props = txn.GetDynamicProperties();
  if (!props) return Fail(props.error());
  Result<RewardPrice> price = MedianRewardPrice(txn);
  if (!price) return Fail(price.error());
  Result<state::RewardFundData> fund = CurrentRewardFund(txn, *props);
  if (!fund) return Fail(fund.error());
  bringFundTo(*fund, at.number, at.time, virtualSupply(*props, *price));

  PayoutInput in = payoutInput(post, *votes);
  const unsigned __int128 claims = ReadU128(fund->recent_claims).value_or(0) +
                                   static_cast<unsigned __int128>(PostClaim(in.net_rshares));
  fund->recent_claims = U128Text(claims);
  in.recent_claims = claims;
  in.reward_balance = units(fund->reward_balance);
  in.price = *price;
  in.reward_vesting = rewardVestingPrice(*props);
  const PostPayout pay = ComputePostPayout(in);

  auto vop = [&](std::string name, Value body) {
    return RecordVirtualOp(txn, at, std::move(name), std::move(body));
  };
  if (pay.reward > 0) {
    for (const CuratorPayout& c : pay.curators) {
      if (Status s = creditReward(txn, *props, c.curator, 0, c.vests, c.hive); !s) return s;
      if (Status s = vop("curation_reward", Value::Record()
                                                .Set("curator", text(c.curator))
                                                .Set("reward", text(vests(c.vests)))
                                                .Set("author", text(post.author))
                                                .Set("permlink", text(post.permlink))
                                                .Set("payout_must_be_claimed", Value::Bool(true)));
          !s) {
        return s;
      }
    }
    for (const BeneficiaryPayout& b : pay.beneficiaries) {
      if (b.account == kTreasuryAccount) {
        Result<std::optional<state::AccountData>> treasury = findAccount(txn, b.account);
        if (!treasury) return Fail(treasury.error());
        if (*treasury) {
          if (Status s = AddTo((*treasury)->hbd_balance, Amount::Hbd(b.hbd)); !s) return s;
          if (Status s = txn.SaveAccount(**treasury); !s) return s;
        }
        if (Status s = printHbd(*props, b.tokens, b.hbd); !s) return s;
      } else {
        if (Status s = creditReward(txn, *props, b.account, b.hbd, b.vests, b.vesting_hive); !s) {
          return s;
        }
        if (Status s = printHbd(*props, b.tokens - b.vesting_hive, b.hbd); !s) return s;
      }
      if (Status s = vop("comment_benefactor_reward",
                         Value::Record()
                             .Set("benefactor", text(b.account))
                             .Set("author", text(post.author))
                             .Set("permlink", text(post.permlink))
                             .Set("hbd_payout", text(hbd(b.hbd)))
                             .Set("hive_payout", text(hive(0)))
                             .Set("vesting_payout", text(vests(b.vests)))
                             .Set("payout_must_be_claimed", Value::Bool(true)));
          !s) {
        return s;
      }
    }
    if (Status s = creditReward(txn, *props, post.author, pay.author_hbd, pay.author_vests,
                                pay.author_vesting_hive);
        !s) {
      return s;
    }
    if (Status s = printHbd(*props, pay.author_tokens - pay.author_vesting_hive, pay.author_hbd);
        !s) {
      return s;
    }
    if (Status s = vop("author_reward",
                       Value::Record()
                           .Set("author", text(post.author))
                           .Set("permlink", text(post.permlink))
                           .Set("hbd_payout", text(hbd(pay.author_hbd)))
                           .Set("hive_payout", text(hive(0)))
                           .Set("vesting_payout", text(vests(pay.author_vests)))
                           .Set("curators_vesting_payout", text(vests(pay.curators_vests)))
                           .Set("payout_must_be_claimed", Value::Bool(true)));
        !s) {
      return s;
    }
    const int64_t author_value = price->ToHbd(pay.author_tokens);
    const int64_t curator_value = price->ToHbd(pay.curation_paid);
    const int64_t beneficiary_value = price->ToHbd(pay.beneficiary_tokens);
    post.total_payout_value = Amount::Hbd(author_value);
    post.curator_payout_value = Amount::Hbd(curator_value);
    post.beneficiary_payout_value = Amount::Hbd(beneficiary_value);
    post.author_rewards = pay.author_tokens;
    if (Status s = vop("comment_reward",
                       Value::Record()
                           .Set("author", text(post.author))
                           .Set("permlink", text(post.permlink))
                           .Set("payout", text(hbd(price->ToHbd(pay.claimed))))
                           .Set("author_rewards", Value::Int(pay.author_tokens))
                           .Set("total_payout_value", text(hbd(author_value)))
                           .Set("curator_payout_value", text(hbd(curator_value)))
                           .Set("beneficiary_payout_value", text(hbd(beneficiary_value))));
        !s) {
      return s;
    }
    fund->reward_balance = Amount::Hive(units(fund->reward_balance) - pay.claimed);
  }
  if (post.total_payout_value.empty()) post.total_payout_value = Amount::Hbd(0);
  if (post.curator_payout_value.empty()) post.curator_payout_value = Amount::Hbd(0);
  if (post.beneficiary_payout_value.empty()) post.beneficiary_payout_value = Amount::Hbd(0);
  if (!post.author_rewards) post.author_rewards = 0;
  post.last_payout = at.timestamp;
  if (Status s = txn.SaveContent(post); !s) return s;
  if (Status s = txn.SaveRewardFund(*fund); !s) return s;
  if (Status s = txn.SaveDynamicProperties(*props); !s) return s;
  return vop("comment_payout_update",
             Value::Record().Set("author", text(post.author)).Set("permlink", text(post.permlink)));
}

// How many of the blocks from..to fall to schedule slot `slot` of `size`
// (block n to slot n mod size).
uint64_t blocksOfSlot(uint32_t from, uint32_t to, size_t slot, size_t size) {
  auto upTo = [&](uint64_t n) -> uint64_t {  // blocks 0..n-1 in the slot
    return n / size + (n % size > slot ? 1 : 0);
  };
  return upTo(uint64_t{to} + 1) - upTo(from);
}

}  // namespace

Result<state::RewardFundData> CurrentRewardFund(const state::Reader& st,
                                                const state::DynamicProperties& props) {
  Result<state::RewardFundData> fund = st.GetRewardFund();
  if (fund || !fund.error().IsNotFound()) return fund;
  state::RewardFundData fresh;
  fresh.reward_balance = Amount::Hive(kDefaultRewardBalance);
  fresh.recent_claims = kDefaultRecentClaims;
  fresh.last_update = props.time;
  fresh.accrued_through = props.head_block_number;
  return fresh;
}

Result<RewardPrice> MedianRewardPrice(const state::Reader& st) {
  Result<std::optional<FeedPrices>> feeds = CurrentFeedPrices(st);
  if (!feeds) return Fail(feeds.error());
  if (!*feeds || (*feeds)->median.base <= 0 || (*feeds)->median.quote <= 0) return RewardPrice{};
  return RewardPrice{(*feeds)->median.base, (*feeds)->median.quote};
}

Result<std::vector<DueEffect>> PostPayoutsDue(state::Txn& txn, int64_t by, size_t limit) {
  Result<std::vector<state::PostData>> posts =
      txn.PostsUnpaidCreatedBy(FormatTimeText(by - kCashoutSeconds), limit);
  if (!posts) return Fail(posts.error());
  std::vector<DueEffect> effects;
  effects.reserve(posts->size());
  for (state::PostData& p : *posts) {
    const int64_t due = ParseTimeText(p.created).value_or(by - kCashoutSeconds) + kCashoutSeconds;
    effects.push_back(DueEffect{
        due,
        [author = std::move(p.author), permlink = std::move(p.permlink)](
            state::Txn& t, const DueBlock& at) -> Result<std::optional<int64_t>> {
          if (Status s = payPost(t, at, author, permlink); !s) {
            return Fail(s.error().Wrap(fmt::format("failed to pay @{}/{}", author, permlink)));
          }
          return std::optional<int64_t>{};
        }});
  }
  return effects;
}

Status KeepRewardFund(state::Txn& txn) {
  Result<state::RewardFundData> stored = txn.GetRewardFund();
  if (stored) return Ok();
  if (!stored.error().IsNotFound()) return Fail(stored.error());
  Result<state::DynamicProperties> props = txn.GetDynamicProperties();
  if (!props) return Fail(props.error());
  Result<state::RewardFundData> fund = CurrentRewardFund(txn, *props);
  if (!fund) return Fail(fund.error());
  return txn.SaveRewardFund(*fund);
}

Status ApplyInflation(state::Txn& txn, const state::DynamicProperties& start, uint32_t new_head) {
  const uint32_t first = start.head_block_number + 1;
  if (new_head < first) return Ok();
  Result<state::DynamicProperties> head = txn.GetDynamicProperties();
  if (!head) return Fail(head.error());
  state::DynamicProperties props = *head;
  Result<RewardPrice> price = MedianRewardPrice(txn);
  if (!price) return Fail(price.error());
  const int64_t supply = virtualSupply(start, *price);

  // The fund, through the new head.
  Result<state::RewardFundData> fund = CurrentRewardFund(txn, start);
  if (!fund) return Fail(fund.error());
  bringFundTo(*fund, new_head, state::BlockTime(props, new_head), supply);
  if (Status s = txn.SaveRewardFund(*fund); !s) return s;

  Result<std::vector<BlockProducer>> schedule = WitnessSchedule(txn);
  if (!schedule) return Fail(schedule.error());
  Result<std::optional<state::AccountData>> treasury = findAccount(txn, kTreasuryAccount);
  if (!treasury) return Fail(treasury.error());

  const VestingPrice vesting{units(start.total_vesting_fund_hive),
                             units(start.total_vesting_shares)};
  state::ProducerRewardSpan span;
  span.first = first;
  span.last = new_head;
  for (const BlockProducer& p : *schedule) span.producers.push_back(p.witness);
  __int128 minted = 0, vested_hive = 0, treasury_hive = 0, producer_hive = 0;
  std::map<std::string, __int128> producer_vests;
  for (uint32_t b = first;;) {
    const uint32_t next = NextRateChange(b);
    const uint32_t end = next == 0 || next - 1 > new_head ? new_head : next - 1;
    const BlockInflation per = InflationOf(b, supply);
    const uint64_t count = uint64_t{end} - b + 1;
    minted += static_cast<__int128>(per.content + per.vesting) * count;
    vested_hive += static_cast<__int128>(per.vesting) * count;
    if (*treasury) treasury_hive += static_cast<__int128>(per.treasury) * count;
    if (!span.producers.empty()) {
      const int64_t each = vesting.ToVests(per.producer);
      span.parts.push_back(state::ProducerRewardPart{b, each});
      producer_hive += static_cast<__int128>(per.producer) * count;
      for (size_t i = 0; i < span.producers.size(); ++i) {
        producer_vests[span.producers[i]] +=
            static_cast<__int128>(each) * blocksOfSlot(b, end, i, span.producers.size());
      }
    }
    if (end == new_head) break;
    b = end + 1;
  }
  minted += producer_hive;

  auto fits = [](__int128 v) { return v <= std::numeric_limits<int64_t>::max(); };
  if (!fits(minted) || !fits(treasury_hive)) {
    return Fail(
        Error::Refused(fmt::format("inflation overflow over blocks {} to {}", first, new_head)));
  }
  __int128 all_vests = 0;
  for (const auto& [name, v] : producer_vests) {
    if (!fits(v)) return Fail(Error::Refused("producer reward overflow for " + name));
    all_vests += v;
    if (v == 0) continue;
    Result<std::optional<state::AccountData>> witness = findAccount(txn, name);
    if (!witness) return Fail(witness.error());
    if (!*witness) continue;
    if (Status s = AddTo((*witness)->vesting_shares, Amount::Vests(static_cast<int64_t>(v))); !s) {
      return s;
    }
    if (Status s = txn.SaveAccount(**witness); !s) return s;
  }
  if (!fits(all_vests)) return Fail(Error::Refused("producer reward overflow"));
  if (Status s = addAmount(props.current_supply, Amount::Hive(static_cast<int64_t>(minted))); !s) {
    return s;
  }
  if (Status s = addAmount(props.total_vesting_fund_hive,
                           Amount::Hive(static_cast<int64_t>(vested_hive + producer_hive)));
      !s) {
    return s;
  }
  if (Status s =
          addAmount(props.total_vesting_shares, Amount::Vests(static_cast<int64_t>(all_vests)));
      !s) {
    return s;
  }
  if (*treasury && treasury_hive > 0) {
    const int64_t printed = price->ToHbd(static_cast<int64_t>(treasury_hive));
    if (Status s = AddTo((*treasury)->hbd_balance, Amount::Hbd(printed)); !s) return s;
    if (Status s = txn.SaveAccount(**treasury); !s) return s;
    if (Status s = addAmount(props.current_hbd_supply, Amount::Hbd(printed)); !s) return s;
  }
  if (Status s = txn.SaveDynamicProperties(props); !s) return s;
  if (span.producers.empty()) return Ok();

  // A move that goes on from the last one with the same producers and the
  // same reward extends its span.
  Result<std::vector<state::ProducerRewardSpan>> before =
      txn.ProducerRewardSpans(start.head_block_number, start.head_block_number);
  if (!before) return Fail(before.error());
  if (!before->empty()) {
    state::ProducerRewardSpan& last = before->back();
    if (last.last == start.head_block_number && last.producers == span.producers &&
        !last.parts.empty() && last.parts.back().vests == span.parts.front().vests) {
      last.last = new_head;
      last.parts.insert(last.parts.end(), span.parts.begin() + 1, span.parts.end());
      return txn.SaveProducerRewardSpan(last);
    }
  }
  return txn.SaveProducerRewardSpan(span);
}

}  // namespace quillfin::chain
