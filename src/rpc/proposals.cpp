// The treasury's proposals and their votes, as list_proposals,
// find_proposals and list_proposal_votes answer them in either form: each
// proposal with its total votes tallied from its voters' governance weight
// and its status at the head time.
#include "state/proposals.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/amount.h"
#include "base/timetext.h"
#include "chain/proposal_mutators.h"
#include "rpc/api_form.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

using json::Value;

constexpr int64_t kMaxProposalList = 1000;

struct tallied {
  state::ProposalData p;
  int64_t votes = 0;
  chain::ProposalStatus status = chain::ProposalStatus::kInactive;
};

Value proposalView(const tallied& t, ApiForm form) {
  const state::ProposalData& p = t.p;
  return Value::Record()
      .Set("id", Value::Uint(p.id))
      .Set("proposal_id", Value::Uint(p.id))
      .Set("creator", Value::String(p.creator))
      .Set("receiver", Value::String(p.receiver))
      .Set("start_date", Value::String(p.start_date))
      .Set("end_date", Value::String(p.end_date))
      .Set("daily_pay", AssetMember(Amount{p.daily_pay, AssetSymbol::kHbd}.String(), form))
      .Set("subject", Value::String(p.subject))
      .Set("permlink", Value::String(p.permlink))
      .Set("total_votes", WideInt(t.votes))
      .Set("status", Value::String(std::string(chain::ProposalStatusName(t.status))));
}

// Every proposal with its votes and status at the head time, by id.
Result<std::vector<tallied>> tallyAll(const state::Reader& r) {
  Result<std::vector<state::ProposalData>> all = state::ListProposals(r);
  if (!all) return Fail(all.error());
  Result<std::map<uint64_t, int64_t>> totals = chain::ProposalVoteTotals(r);
  if (!totals) return Fail(totals.error());
  Result<state::DynamicProperties> props = r.GetDynamicProperties();
  if (!props) return Fail(props.error());
  const int64_t now = ParseTimeText(props->time).value_or(NowUnix());
  std::vector<tallied> out;
  for (state::ProposalData& p : *all) {
    auto t = totals->find(p.id);
    const int64_t votes = t == totals->end() ? 0 : t->second;
    const chain::ProposalStatus status = chain::StatusAt(p, now);
    out.push_back(tallied{std::move(p), votes, status});
  }
  return out;
}

// The status filter of a listing; nullopt for a name it does not know.
std::optional<bool (*)(chain::ProposalStatus)> statusFilter(std::string_view name) {
  using S = chain::ProposalStatus;
  if (name == "all") return [](S) { return true; };
  if (name == "inactive") return [](S s) { return s == S::kInactive; };
  if (name == "active") return [](S s) { return s == S::kActive; };
  if (name == "expired") return [](S s) { return s == S::kExpired; };
  if (name == "votable") return [](S s) { return s != S::kExpired; };
  return std::nullopt;
}

// The members of a listing, by position (condenser_api: [start, limit,
// order, order_direction, status]) or by name.
struct listQuery {
  Value start;
  int64_t limit = 0;
  std::string order;
  bool descending = false;
  std::string status = "all";
};

std::optional<listQuery> readListQuery(const Value& params) {
  listQuery q;
  const Value* start = nullptr;
  const Value* limit = nullptr;
  const Value* order = nullptr;
  const Value* direction = nullptr;
  const Value* status = nullptr;
  if (params.is_array()) {
    const auto& items = params.items();
    // The appbase form also arrives wrapped in a list of one object.
    if (items.size() == 1 && items[0].is_object()) return readListQuery(items[0]);
    auto at = [&items](size_t i) { return i < items.size() ? &items[i] : nullptr; };
    start = at(0), limit = at(1), order = at(2), direction = at(3), status = at(4);
  } else if (params.is_object()) {
    start = params.Find("start"), limit = params.Find("limit"), order = params.Find("order");
    direction = params.Find("order_direction"), status = params.Find("status");
  } else {
    return std::nullopt;
  }
  if (start) q.start = *start;
  if (limit) {
    if (!limit->is_number() || !limit->as_int64()) return std::nullopt;
    q.limit = *limit->as_int64();
  }
  if (!order || !order->is_string()) return std::nullopt;
  q.order = order->as_string();
  if (direction) {
    if (!direction->is_string()) return std::nullopt;
    if (direction->as_string() != "ascending" && direction->as_string() != "descending") {
      return std::nullopt;
    }
    q.descending = direction->as_string() == "descending";
  }
  if (status) {
    if (!status->is_string()) return std::nullopt;
    q.status = status->as_string();
  }
  return q;
}

// Element `i` of a start: the start itself at 0 when it is no list.
const Value* startPart(const Value& start, size_t i) {
  if (start.is_array()) return i < start.items().size() ? &start.items()[i] : nullptr;
  return i == 0 && !start.is_absent() && !start.is_null() ? &start : nullptr;
}

// A listing key: a text or a number first, then an id.
struct sortKey {
  std::string text;
  int64_t number = 0;
  uint64_t id = 0;
  auto tie() const { return std::tie(text, number, id); }
  friend bool operator<(const sortKey& a, const sortKey& b) { return a.tie() < b.tie(); }
};

std::optional<sortKey> keyOf(const tallied& t, std::string_view order) {
  if (order == "by_creator") return sortKey{t.p.creator, 0, t.p.id};
  if (order == "by_start_date") return sortKey{t.p.start_date, 0, t.p.id};
  if (order == "by_end_date") return sortKey{t.p.end_date, 0, t.p.id};
  if (order == "by_total_votes") return sortKey{"", t.votes, t.p.id};
  return std::nullopt;
}

// Where a listing starts: its key and whether it bounds anything (an empty
// text or a negative count from the top of a descending list does not).
struct startBound {
  sortKey key;
  bool bounded = true;
};

startBound startOf(const Value& start, std::string_view order, bool descending) {
  startBound b;
  const Value* first = startPart(start, 0);
  const Value* id = startPart(start, 1);
  if (order == "by_total_votes") {
    const std::optional<int64_t> n = first && first->is_number() ? first->as_int64() : std::nullopt;
    b.key.number = n.value_or(0);
    if (descending && (!n || *n < 0)) b.bounded = false;
  } else {
    b.key.text = first && first->is_string() ? first->as_string() : "";
    if (descending && b.key.text.empty()) b.bounded = false;
  }
  const std::optional<uint64_t> from = id && id->is_number() ? id->as_uint64() : std::nullopt;
  b.key.id = from.value_or(descending ? UINT64_MAX : 0);
  return b;
}

HandlerResult limitOf(const listQuery& q, size_t& limit) {
  if (q.limit > kMaxProposalList) return limitRefused(q.limit, kMaxProposalList);
  limit = static_cast<size_t>(q.limit <= 0 ? kMaxProposalList : q.limit);
  return Value::Null();
}

}  // namespace

HandlerResult handleListProposals(const Context& ctx, ApiForm form, const json::Value& params) {
  const std::optional<listQuery> q = readListQuery(params);
  if (!q) return std::unexpected(invalidParams());
  const auto keep = statusFilter(q->status);
  if (!keep || !keyOf(tallied{}, q->order)) return std::unexpected(invalidParams());
  size_t limit = 0;
  if (HandlerResult l = limitOf(*q, limit); !l) return l;
  Result<std::vector<tallied>> all = tallyAll(ctx.store);
  if (!all) return Fail(all.error());
  std::vector<std::pair<sortKey, const tallied*>> order;
  for (const tallied& t : *all) order.emplace_back(*keyOf(t, q->order), &t);
  std::sort(order.begin(), order.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  if (q->descending) std::reverse(order.begin(), order.end());
  const startBound from = startOf(q->start, q->order, q->descending);
  Value out = Value::Array();
  for (const auto& [key, t] : order) {
    if (from.bounded && (q->descending ? from.key < key : key < from.key)) continue;
    if (!(*keep)(t->status)) continue;
    if (out.items().size() >= limit) break;
    out.Push(proposalView(*t, form));
  }
  return out;
}

HandlerResult handleFindProposals(const Context& ctx, ApiForm form, const json::Value& params) {
  const Value* ids = nullptr;
  if (params.is_array() && !params.items().empty()) {
    ids =
        params.items()[0].is_object() ? params.items()[0].Find("proposal_ids") : &params.items()[0];
  } else if (params.is_object()) {
    ids = params.Find("proposal_ids");
  }
  if (!ids || !ids->is_array()) return std::unexpected(invalidParams());
  if (ids->items().size() > static_cast<size_t>(kMaxProposalList)) {
    return limitRefused(static_cast<int64_t>(ids->items().size()), kMaxProposalList);
  }
  std::vector<uint64_t> wanted;
  for (const Value& id : ids->items()) {
    if (!id.is_number() || !id.as_uint64()) return std::unexpected(invalidParams());
    wanted.push_back(*id.as_uint64());
  }
  Result<std::vector<tallied>> all = tallyAll(ctx.store);
  if (!all) return Fail(all.error());
  Value out = Value::Array();
  for (const tallied& t : *all) {
    if (std::find(wanted.begin(), wanted.end(), t.p.id) != wanted.end()) {
      out.Push(proposalView(t, form));
    }
  }
  return out;
}

HandlerResult handleListProposalVotes(const Context& ctx, ApiForm form, const json::Value& params) {
  const std::optional<listQuery> q = readListQuery(params);
  if (!q) return std::unexpected(invalidParams());
  const auto keep = statusFilter(q->status);
  const bool by_voter = q->order == "by_voter_proposal";
  if (!keep || (!by_voter && q->order != "by_proposal_voter")) {
    return std::unexpected(invalidParams());
  }
  size_t limit = 0;
  if (HandlerResult l = limitOf(*q, limit); !l) return l;
  Result<std::vector<tallied>> all = tallyAll(ctx.store);
  if (!all) return Fail(all.error());
  Result<std::vector<state::ProposalVoteData>> votes = state::ListProposalVotes(ctx.store);
  if (!votes) return Fail(votes.error());
  std::map<uint64_t, const tallied*> by_id;
  for (const tallied& t : *all) by_id.emplace(t.p.id, &t);

  // A vote's id is its place among all votes by voter and proposal.
  struct entry {
    size_t id;
    const state::ProposalVoteData* vote;
  };
  std::vector<entry> order;
  for (size_t i = 0; i < votes->size(); ++i) order.push_back(entry{i, &(*votes)[i]});
  std::sort(order.begin(), order.end(), [by_voter](const entry& a, const entry& b) {
    if (by_voter) {
      return std::tie(a.vote->voter, a.vote->proposal_id) <
             std::tie(b.vote->voter, b.vote->proposal_id);
    }
    return std::tie(a.vote->proposal_id, a.vote->voter) <
           std::tie(b.vote->proposal_id, b.vote->voter);
  });
  if (q->descending) std::reverse(order.begin(), order.end());

  const Value* first = startPart(q->start, 0);
  const Value* second = startPart(q->start, 1);
  auto text = [](const Value* v) { return v && v->is_string() ? v->as_string() : std::string(); };
  auto number = [](const Value* v) -> std::optional<uint64_t> {
    return v && v->is_number() ? v->as_uint64() : std::nullopt;
  };
  // Whether `e` lies before the start in the listing's direction.
  auto beforeStart = [&](const entry& e) {
    if (by_voter) {
      const std::string voter = text(first);
      const std::optional<uint64_t> id = number(second);
      if (q->descending) {
        if (voter.empty()) return false;
        return std::pair(e.vote->voter, e.vote->proposal_id) >
               std::pair(voter, id.value_or(UINT64_MAX));
      }
      return std::pair(e.vote->voter, e.vote->proposal_id) < std::pair(voter, id.value_or(0));
    }
    const std::optional<uint64_t> id = number(first);
    const std::string voter = text(second);
    if (q->descending) {
      if (!id) return false;
      return e.vote->proposal_id > *id ||
             (e.vote->proposal_id == *id && !voter.empty() && e.vote->voter > voter);
    }
    return std::pair(e.vote->proposal_id, e.vote->voter) < std::pair(id.value_or(0), voter);
  };
  Value out = Value::Array();
  for (const entry& e : order) {
    if (beforeStart(e)) continue;
    auto p = by_id.find(e.vote->proposal_id);
    if (p == by_id.end() || !(*keep)(p->second->status)) continue;
    if (out.items().size() >= limit) break;
    out.Push(Value::Record()
                 .Set("id", Value::Uint(e.id))
                 .Set("voter", Value::String(e.vote->voter))
                 .Set("proposal", proposalView(*p->second, form)));
  }
  return out;
}

}  // namespace quillfin::rpc
