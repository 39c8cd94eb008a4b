// Witnesses and the price feed: the witness objects witness_update keeps,
// their votes tallied from the accounts approving them, the schedule of the
// witnesses that produce blocks, and the median of their feeds.
#include "state/witnesses.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "chain/price_feed.h"
#include "chain/witness_schedule.h"
#include "json/bind.h"
#include "rpc/api_form.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

using json::Value;

constexpr int64_t kMaxWitnessList = 1000;
constexpr char kVirtualNever[] = "340282366920938463463374607431768211455";

std::string amountText(int64_t units, std::string_view symbol) {
  const int64_t whole = units / 1000, frac = std::abs(units % 1000);
  std::string out = (units < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + ".";
  out += std::to_string(1000 + frac).substr(1);
  return out.append(" ").append(symbol);
}

Value priceMember(int64_t base, int64_t quote, ApiForm form) {
  // A witness without a feed has the zero price of HIVE in HIVE.
  const bool none = base <= 0 || quote <= 0;
  return Value::Record()
      .Set("base", AssetMember(none ? "0.000 HIVE" : amountText(base, "HBD"), form))
      .Set("quote", AssetMember(none ? "0.000 HIVE" : amountText(quote, "HIVE"), form));
}

// One witness as a node answers it, members in its order.
Value witnessView(const chain::RankedWitness& ranked, ApiForm form) {
  const state::WitnessData& w = ranked.witness;
  Value props = Value::Record()
                    .Set("account_creation_fee",
                         AssetMember(amountText(w.account_creation_fee, "HIVE"), form))
                    .Set("maximum_block_size", Value::Uint(w.maximum_block_size))
                    .Set("hbd_interest_rate", Value::Uint(w.hbd_interest_rate))
                    .Set("account_subsidy_budget", Value::Int(w.account_subsidy_budget))
                    .Set("account_subsidy_decay", Value::Uint(w.account_subsidy_decay));
  return Value::Record()
      .Set("id", Value::Uint(w.id))
      .Set("owner", Value::String(w.owner))
      .Set("created", Value::String(w.created))
      .Set("url", Value::String(w.url))
      .Set("votes", WideInt(ranked.votes))
      .Set("virtual_last_update", Value::String("0"))
      .Set("virtual_position", Value::String("0"))
      .Set("virtual_scheduled_time", Value::String(ranked.votes > 0 ? "0" : kVirtualNever))
      .Set("total_missed", Value::Int(0))
      .Set("last_aslot", Value::Int(0))
      .Set("last_confirmed_block_num", Value::Int(0))
      .Set("pow_worker", Value::Int(0))
      .Set("signing_key", Value::String(w.signing_key))
      .Set("props", std::move(props))
      .Set("hbd_exchange_rate", priceMember(w.feed_base, w.feed_quote, form))
      .Set("last_hbd_exchange_update", Value::String(w.last_hbd_exchange_update))
      .Set("last_work", Value::String(std::string(64, '0')))
      .Set("running_version", Value::String("1.28.6"))
      .Set("hardfork_version_vote", Value::String("1.28.0"))
      .Set("hardfork_time_vote", Value::String("2025-11-19T13:00:00"))
      .Set("available_witness_account_subsidies", Value::Int(0));
}

Value witnessList(const std::vector<chain::RankedWitness>& ranked, ApiForm form) {
  Value out = Value::Array();
  for (const chain::RankedWitness& w : ranked) out.Push(witnessView(w, form));
  return out;
}

// Every witness with its votes, by owner name.
Result<std::vector<chain::RankedWitness>> byName(const state::Reader& r) {
  Result<std::vector<chain::RankedWitness>> ranked = chain::WitnessesByVote(r);
  if (!ranked) return ranked;
  std::sort(ranked->begin(), ranked->end(),
            [](const chain::RankedWitness& a, const chain::RankedWitness& b) {
              return a.witness.owner < b.witness.owner;
            });
  return ranked;
}

using Text = json::Lenient<std::string>;
using Number = json::Lenient<double>;

struct WitnessQuery {
  std::string account;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &WitnessQuery::account));
  }
};

// [lower_bound, limit] of the witness lookups: a lower bound that is no text
// is "", a limit that is no number above 0 is the most (one above the most
// is refused).
struct WitnessRange {
  std::string lower_bound;
  double limit = kMaxWitnessList;
};

WitnessRange witnessRangeParam(const json::Value& params) {
  auto range = [](const Text& lower_bound, const Number& limit = {}) {
    WitnessRange out{lower_bound.value.value_or("")};
    if (limit.value && *limit.value > 0) out.limit = std::trunc(*limit.value);
    return out;
  };
  WitnessRange out = json::FirstShape<WitnessRange>(
                         params, json::Positions<Text, Number>(range),  // [lower_bound, limit]
                         json::Positions<Text>(range))                  // [lower_bound]
                         .value_or(WitnessRange{});
  if (out.limit <= 0) out.limit = kMaxWitnessList;
  return out;
}

struct FindWitnessesQuery {
  std::vector<std::string> owners;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("owners", &FindWitnessesQuery::owners));
  }
};

struct ListQuery {
  json::Value start;
  int64_t limit = 0;
  std::string order;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("start", &ListQuery::start), json::F("limit", &ListQuery::limit),
                        json::F("order", &ListQuery::order));
  }
};

// The text at `i` of a list start (or the start itself at 0), "" otherwise.
std::string startText(const json::Value& start, size_t i) {
  if (start.is_string()) return i == 0 ? start.as_string() : "";
  if (!start.is_array() || start.items().size() <= i || !start.items()[i].is_string()) return "";
  return start.items()[i].as_string();
}

}  // namespace

HandlerResult handleGetWitnessByAccount(const Context& ctx, const json::Value& params) {
  const std::string account =
      json::FirstShape<std::string>(
          params,
          json::FrontOf<std::string>(json::NonEmpty()),    // [name, ...]
          json::As<WitnessQuery>(&WitnessQuery::account))  // {"account": name}
          .value_or("");
  if (account.empty()) return std::unexpected(invalidParams());
  Result<state::WitnessData> w = state::GetWitness(ctx.store, account);
  if (!w) return w.error().IsNotFound() ? HandlerResult(Value::Null()) : Fail(w.error());
  Result<int64_t> votes = chain::WitnessVotes(ctx.store, account);
  if (!votes) return Fail(votes.error());
  return witnessView(chain::RankedWitness{std::move(*w), *votes}, ApiForm::kLegacy);
}

HandlerResult handleLookupWitnessAccounts(const Context& ctx, const json::Value& params) {
  const WitnessRange range = witnessRangeParam(params);
  if (range.limit > kMaxWitnessList) return limitRefused(range.limit, kMaxWitnessList);
  Result<std::vector<state::WitnessData>> found =
      state::WitnessesFrom(ctx.store, range.lower_bound, static_cast<size_t>(range.limit));
  if (!found) return Fail(found.error());
  Value out = Value::Array();
  for (const state::WitnessData& w : *found) out.Push(Value::String(w.owner));
  return out;
}

HandlerResult handleGetWitnessCount(const Context& ctx, const json::Value&) {
  Result<uint64_t> n = state::CountWitnesses(ctx.store);
  if (!n) return Fail(n.error());
  return Value::Uint(*n);
}

HandlerResult handleGetWitnesses(const Context& ctx, const json::Value& params) {
  auto ids = json::FirstShape<std::vector<uint64_t>>(
      params, json::FrontOf<std::vector<uint64_t>>());  // [[id, ...]]
  if (!ids) return std::unexpected(invalidParams());
  Result<std::vector<chain::RankedWitness>> all = byName(ctx.store);
  if (!all) return Fail(all.error());
  std::vector<chain::RankedWitness> out;
  for (uint64_t id : *ids) {
    for (const chain::RankedWitness& w : *all) {
      if (w.witness.id == id) out.push_back(w);
    }
  }
  return witnessList(out, ApiForm::kLegacy);
}

HandlerResult handleGetWitnessesByVote(const Context& ctx, const json::Value& params) {
  const WitnessRange range = witnessRangeParam(params);
  if (range.limit > kMaxWitnessList) return limitRefused(range.limit, kMaxWitnessList);
  Result<std::vector<chain::RankedWitness>> ranked = chain::WitnessesByVote(ctx.store);
  if (!ranked) return Fail(ranked.error());
  // From the named witness's place in the ranking; from the top when it has none.
  auto from = std::find_if(ranked->begin(), ranked->end(), [&](const chain::RankedWitness& w) {
    return w.witness.owner == range.lower_bound;
  });
  if (from == ranked->end()) from = ranked->begin();
  std::vector<chain::RankedWitness> out;
  for (; from != ranked->end() && out.size() < static_cast<size_t>(range.limit); ++from) {
    out.push_back(*from);
  }
  return witnessList(out, ApiForm::kLegacy);
}

HandlerResult handleFindWitnesses(const Context& ctx, const json::Value& params) {
  FindWitnessesQuery q;
  if (!json::ReadsCleanly(params, q)) return std::unexpected(invalidParams());
  if (q.owners.size() > kMaxWitnessList) {
    return limitRefused(static_cast<int64_t>(q.owners.size()), kMaxWitnessList);
  }
  Result<std::vector<chain::RankedWitness>> all = byName(ctx.store);
  if (!all) return Fail(all.error());
  std::vector<chain::RankedWitness> out;
  for (const chain::RankedWitness& w : *all) {
    if (std::find(q.owners.begin(), q.owners.end(), w.witness.owner) != q.owners.end()) {
      out.push_back(w);
    }
  }
  return Value::Object().Set("witnesses", witnessList(out, ApiForm::kAppbase));
}

HandlerResult handleListWitnesses(const Context& ctx, const json::Value& params) {
  ListQuery q;
  if (!json::ReadsCleanly(params, q)) return std::unexpected(invalidParams());
  if (q.order != "by_name" && q.order != "by_vote_name" && q.order != "by_schedule_time") {
    return std::unexpected(invalidParams());
  }
  if (q.limit > kMaxWitnessList) return limitRefused(q.limit, kMaxWitnessList);
  const size_t limit = static_cast<size_t>(q.limit <= 0 ? kMaxWitnessList : q.limit);
  std::vector<chain::RankedWitness> out;
  if (q.order == "by_name") {
    Result<std::vector<chain::RankedWitness>> all = byName(ctx.store);
    if (!all) return Fail(all.error());
    const std::string start = startText(q.start, 0);
    for (const chain::RankedWitness& w : *all) {
      if (w.witness.owner >= start && out.size() < limit) out.push_back(w);
    }
  } else {
    // By votes, most first, from [votes, name]: the witnesses ranked at or
    // after that place.
    Result<std::vector<chain::RankedWitness>> ranked = chain::WitnessesByVote(ctx.store);
    if (!ranked) return Fail(ranked.error());
    const std::string name = startText(q.start, 1);
    auto from = ranked->begin();
    if (!name.empty()) {
      from = std::find_if(ranked->begin(), ranked->end(),
                          [&](const chain::RankedWitness& w) { return w.witness.owner == name; });
      if (from == ranked->end()) from = ranked->begin();
    }
    for (; from != ranked->end() && out.size() < limit; ++from) out.push_back(*from);
  }
  return Value::Object().Set("witnesses", witnessList(out, ApiForm::kAppbase));
}

HandlerResult handleListWitnessVotes(const Context& ctx, const json::Value& params) {
  ListQuery q;
  if (!json::ReadsCleanly(params, q)) return std::unexpected(invalidParams());
  if (q.order != "by_account_witness" && q.order != "by_witness_account") {
    return std::unexpected(invalidParams());
  }
  if (q.limit > kMaxWitnessList) return limitRefused(q.limit, kMaxWitnessList);
  const size_t limit = static_cast<size_t>(q.limit <= 0 ? kMaxWitnessList : q.limit);
  Result<std::vector<state::WitnessVoteData>> votes =
      state::WitnessVotesFrom(ctx.store, "", "", state::kNoLimit);
  if (!votes) return Fail(votes.error());
  // The id of a vote is its place among all votes by account and witness.
  std::vector<std::pair<size_t, const state::WitnessVoteData*>> order;
  for (size_t i = 0; i < votes->size(); ++i) order.emplace_back(i, &(*votes)[i]);
  const bool by_witness = q.order == "by_witness_account";
  auto key = [by_witness](const state::WitnessVoteData& v) {
    return by_witness ? std::pair(v.witness, v.account) : std::pair(v.account, v.witness);
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const auto& a, const auto& b) { return key(*a.second) < key(*b.second); });
  const std::pair<std::string, std::string> start{startText(q.start, 0), startText(q.start, 1)};
  Value out = Value::Array();
  for (const auto& [id, vote] : order) {
    if (key(*vote) < start) continue;
    if (out.items().size() >= limit) break;
    out.Push(Value::Record()
                 .Set("id", Value::Uint(id))
                 .Set("witness", Value::String(vote->witness))
                 .Set("account", Value::String(vote->account)));
  }
  return Value::Object().Set("votes", std::move(out));
}

HandlerResult handleGetActiveWitnesses(const Context& ctx, ApiForm form, const json::Value&) {
  Result<std::vector<chain::BlockProducer>> schedule = chain::WitnessSchedule(ctx.store);
  if (!schedule) return Fail(schedule.error());
  Value names = Value::Array();
  for (const chain::BlockProducer& p : *schedule) names.Push(Value::String(p.witness));
  if (form == ApiForm::kLegacy) return names;
  return Value::Object().Set("witnesses", std::move(names));
}

HandlerResult handleGetFeedHistory(const Context& ctx, ApiForm form, const json::Value&) {
  Result<std::optional<chain::FeedPrices>> prices = chain::CurrentFeedPrices(ctx.store);
  if (!prices) return Fail(prices.error());
  const chain::FeedPrices p = prices->value_or(chain::FeedPrices{});
  Value history = Value::Array();
  if (*prices) history.Push(priceMember(p.median.base, p.median.quote, form));
  return Value::Record()
      .Set("id", Value::Int(0))
      .Set("current_median_history", priceMember(p.median.base, p.median.quote, form))
      .Set("market_median_history", priceMember(p.median.base, p.median.quote, form))
      .Set("current_min_history", priceMember(p.min.base, p.min.quote, form))
      .Set("current_max_history", priceMember(p.max.base, p.max.quote, form))
      .Set("price_history", std::move(history));
}

HandlerResult handleGetMedianPrice(const Context& ctx, ApiForm form, const json::Value&) {
  Result<std::optional<chain::FeedPrices>> prices = chain::CurrentFeedPrices(ctx.store);
  if (!prices) return Fail(prices.error());
  const chain::FeedPrices p = prices->value_or(chain::FeedPrices{});
  return priceMember(p.median.base, p.median.quote, form);
}

}  // namespace quillfin::rpc
