// Account views and the account-reading methods: get/find/lookup/list
// accounts, the account count, and key references.
#include "rpc/accounts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <type_traits>

#include "base/timetext.h"
#include "chain/held_money.h"
#include "chain/mana.h"
#include "crypto/asset.h"
#include "rpc/account_view_cache.h"
#include "rpc/handlers.h"
#include "rpc/post_views.h"

namespace quillfin::rpc {
namespace {

// Upper bound of both listing methods, and also the limit they use when the caller gives no usable
// one.
constexpr uint32_t kMaxAccountList = 1000;

struct FindAccountsQuery {
  std::vector<std::string> accounts;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("accounts", &FindAccountsQuery::accounts));
  }
};

// The start member stays a raw JSON value because handleListAccounts accepts either a plain name
// or an object with a name member.
struct ListAccountsQuery {
  json::Value start;
  uint32_t limit = 0;
  std::string order;  // accepted for compatibility; the listing is always by name
  static constexpr auto JsonFields() {
    return json::Fields(json::F("start", &ListAccountsQuery::start),
                        json::F("limit", &ListAccountsQuery::limit),
                        json::F("order", &ListAccountsQuery::order));
  }
};

struct KeyReferencesQuery {
  std::vector<std::string> keys;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("keys", &KeyReferencesQuery::keys));
  }
};

// The authority shown for `role`: the account's (state::RoleAuthority), or
// threshold 1 with `fallback` when it has no entry (a record that never had
// a key for the role).
state::Authority viewedAuthority(const state::AccountData& account, state::AuthorityRole role,
                                 const char* fallback) {
  state::Authority auth = state::RoleAuthority(account, role);
  if (auth.key_auths.empty() && auth.account_auths.empty()) {
    auth.weight_threshold = 1;
    auth.key_auths.push_back(state::AuthorityEntry{fallback, 1});
  }
  return auth;
}

// What an account's view shows of its posts: how many posts and replies it
// wrote, and its raw reputation from the votes on them (0 for an account
// without posts, or when they cannot be read).
struct PostFigures {
  uint32_t post_count = 0;
  int64_t reputation = 0;
};

PostFigures postFigures(const state::Reader& st, const std::string& name) {
  PostFigures f;
  Result<std::vector<state::PostData>> posts = st.PostsByAuthor(name, state::kNoLimit);
  if (!posts || posts->empty()) return f;
  f.post_count = static_cast<uint32_t>(posts->size());
  PostViews views(st);
  f.reputation = views.RawReputation(name).value_or(0);
  return f;
}

json::Value viewOf(state::AccountData account, int64_t now, ApiForm form,
                   const PostFigures& figures = {},
                   AccountExtent extent = AccountExtent::kExtended) {
  EnrichedAccountData view = enrichAccount(std::move(account), now);
  view.post_count = figures.post_count;
  view.reputation = figures.reputation;
  return AccountView(view, form, extent);
}

// The head time the answers' manabars are taken at; the wall clock when the
// head cannot be read.
int64_t headTime(const state::State& st) { return chain::HeadTime(st).value_or(NowUnix()); }

// The view of `name`'s stored account in `form` at head time `now`, as
// encoded text; nullopt when it has no readable record. Views of records
// read before with the same text at the same time come from this thread's
// cache.
std::optional<json::Value> storedAccountView(const state::State& st, const std::string& name,
                                             int64_t now, ApiForm form,
                                             AccountExtent extent = AccountExtent::kExtended) {
  Result<std::shared_ptr<const std::string>> text = st.AccountText(name);
  if (!text) return std::nullopt;
  // The view also shows the figures of the account's posts: they are part
  // of what a remembered view was built from.
  const PostFigures figures = postFigures(st, name);
  std::shared_ptr<const std::string> built_from = *text;
  if (figures.post_count > 0) {
    built_from =
        std::make_shared<const std::string>(**text + "\n" + std::to_string(figures.post_count) +
                                            " " + std::to_string(figures.reputation));
  }
  AccountViewCache& cache = AccountViewCache::ForThisThread();
  const bool cached = extent == AccountExtent::kExtended;
  if (std::shared_ptr<const std::string> view =
          cached ? cache.Find(name, form, built_from, now) : nullptr) {
    return json::Value::SharedRawText(std::move(view));
  }
  Result<state::AccountData> account = state::Reader::DecodeAccount(name, **text);
  if (!account) return std::nullopt;
  json::Value view = viewOf(std::move(*account), now, form, figures, extent);
  if (!cached) return view;
  json::Writer w;
  w.WriteValue(view);
  if (!w.ok()) return view;
  auto encoded = std::make_shared<const std::string>(w.Take());
  cache.Remember(name, form, std::move(built_from), now, encoded);
  return json::Value::SharedRawText(std::move(encoded));
}

// The names of [[name, ...], ...]: the first element must be a list of
// texts; fails when params have no such shape.
Result<std::vector<std::string>> nameListParam(const json::Value& params) {
  return json::FirstShape<std::vector<std::string>>(params,
                                                    json::Positions<std::vector<std::string>>());
}

using Text = json::Lenient<std::string>;
using Number = json::Lenient<double>;

// [lower_bound, limit]: a lower bound that is no text is "", a limit that is
// no number above 0 is the most (one above the most is refused).
struct NameRange {
  std::string lower_bound;
  double limit = kMaxAccountList;
};

Result<NameRange> nameRangeParam(const json::Value& params) {
  auto range = [](const Text& lower_bound, const Number& limit = {}) {
    NameRange out{lower_bound.value.value_or("")};
    if (limit.value && *limit.value > 0) {
      out.limit = std::trunc(*limit.value);
    }
    return out;
  };
  return json::FirstShape<NameRange>(params,
                                     json::Positions<Text, Number>(range),  // [lower_bound, limit]
                                     json::Positions<Text>(range));         // [lower_bound]
}

}  // namespace

EnrichedAccountData enrichAccount(state::AccountData account, int64_t now) {
  EnrichedAccountData view;
  const chain::AccountBars bars = chain::BarsAt(account, now);
  view.voting_manabar = bars.voting;
  view.downvote_manabar = bars.downvote;
  view.voting_power = chain::VotingPowerPercent(bars.voting, bars.voting_max);
  view.name = std::move(account.name);
  view.last_vote_time = std::move(account.last_vote_time);
  view.balance = account.balance.Text();
  view.hbd_balance = account.hbd_balance.Text();
  view.post_voting_power = account.vesting_shares.Text();
  view.vesting_shares = account.vesting_shares.Text();
  view.last_account_update = account.created;
  view.created = std::move(account.created);
  // Savings never set show as zero.
  view.savings_balance = account.savings_balance.empty() ? account.savings_balance.value().String()
                                                         : account.savings_balance.Text();
  view.savings_hbd_balance = account.savings_hbd_balance.empty()
                                 ? account.savings_hbd_balance.value().String()
                                 : account.savings_hbd_balance.Text();
  view.owner = viewedAuthority(account, state::AuthorityRole::kOwner, kDefaultAccountKey);
  view.active = viewedAuthority(account, state::AuthorityRole::kActive, kDefaultAccountKey);
  view.posting = viewedAuthority(account, state::AuthorityRole::kPosting, kDefaultPostingKey);
  view.memo_key =
      account.memo_key.empty() ? std::string(kDefaultAccountKey) : std::move(account.memo_key);
  // Members the operations set; the record leaves them out until then.
  auto take = [](std::string& from, std::string& to) {
    if (!from.empty()) to = std::move(from);
  };
  auto take_amount = [](const state::StoredAmount& from, std::string& to) {
    if (!from.empty()) to = from.Text();
  };
  take(account.json_metadata, view.json_metadata);
  take(account.posting_json_metadata, view.posting_json_metadata);
  take_amount(account.reward_hive_balance, view.reward_hive_balance);
  take_amount(account.reward_hbd_balance, view.reward_hbd_balance);
  take_amount(account.reward_vesting_balance, view.reward_vesting_balance);
  take_amount(account.reward_vesting_hive, view.reward_vesting_hive);
  take_amount(account.delegated_vesting_shares, view.delegated_vesting_shares);
  take_amount(account.received_vesting_shares, view.received_vesting_shares);
  take_amount(account.vesting_withdraw_rate, view.vesting_withdraw_rate);
  take(account.next_vesting_withdrawal, view.next_vesting_withdrawal);
  view.to_withdraw = account.to_withdraw.value_or(0);
  view.withdrawn = account.withdrawn.value_or(0);
  view.withdraw_routes = account.withdraw_routes.value_or(0);
  view.savings_withdraw_requests = account.savings_withdraw_requests.value_or(0);
  view.pending_transfers = account.pending_transfers.value_or(0);
  view.open_recurrent_transfers = account.open_recurrent_transfers.value_or(0);
  take(account.savings_hbd_seconds, view.savings_hbd_seconds);
  take(account.savings_hbd_seconds_last_update, view.savings_hbd_seconds_last_update);
  take(account.savings_hbd_last_interest_payment, view.savings_hbd_last_interest_payment);
  view.pending_claimed_accounts = account.pending_claimed_accounts.value_or(0);
  view.proxy = account.proxy;
  view.recovery_account = account.recovery_account;
  if (!account.last_account_recovery.empty()) {
    view.last_account_recovery = account.last_account_recovery;
  }
  if (!account.last_owner_update.empty()) view.last_owner_update = account.last_owner_update;
  if (!account.previous_owner_update.empty()) {
    view.previous_owner_update = account.previous_owner_update;
  }
  view.can_vote = account.can_vote.value_or(true);
  if (account.witness_votes) {
    view.witness_votes = std::move(*account.witness_votes);
    view.witnesses_voted_for = static_cast<uint32_t>(view.witness_votes.size());
  }
  // Voting power counts delegations both ways, as on the chain.
  const Amount delegated = account.delegated_vesting_shares.value();
  const Amount received = account.received_vesting_shares.value();
  if (!delegated.IsZero() || !received.IsZero()) {
    Result<Amount> lent = Subtract(account.vesting_shares.value(), delegated);
    Result<Amount> power = lent ? Add(*lent, received) : lent;
    if (power) view.post_voting_power = power->String();
  }
  return view;
}

namespace {

// A 64-bit integer as a Hive node writes it: a number while it fits in 32
// bits, its decimal text beyond.
void writeBigInteger(json::Writer& w, int64_t n) {
  if (n >= -4294967295LL && n <= 4294967295LL) {
    w.Int(n);
  } else {
    w.String(std::to_string(n));
  }
}

// A manabar as a Hive node writes it: current_mana a number while it fits in
// 32 bits, its decimal text above (typed clients read 64-bit integers so).
void writeManabar(json::Writer& w, const state::Manabar& bar) {
  w.BeginObject();
  w.Key("current_mana");
  w.WriteValue(WideInt(bar.current_mana));
  w.Key("last_update_time");
  w.Int(bar.last_update_time);
  w.EndObject();
}

}  // namespace

json::Value AccountView(const EnrichedAccountData& view, ApiForm form, AccountExtent extent) {
  static constexpr std::string_view kAssetMembers[] = {
      "balance",
      "savings_balance",
      "hbd_balance",
      "savings_hbd_balance",
      "reward_hbd_balance",
      "reward_hive_balance",
      "reward_vesting_balance",
      "reward_vesting_hive",
      "vesting_shares",
      "delegated_vesting_shares",
      "received_vesting_shares",
      "vesting_withdraw_rate",
      "post_voting_power",
  };
  static constexpr std::string_view kCondenserOnly[] = {
      "vesting_balance", "transfer_history", "market_history", "post_history",   "vote_history",
      "other_history",   "witness_votes",    "tags_usage",     "guest_bloggers",
  };
  // database_api's account has neither, and is_smt and last_post_edit besides.
  static constexpr std::string_view kCondenserMembers[] = {"voting_power", "reputation"};
  auto listed = [](const auto& names, std::string_view key) {
    return std::find(std::begin(names), std::end(names), key) != std::end(names);
  };
  const bool appbase = form == ApiForm::kAppbase;
  const bool plain = extent == AccountExtent::kPlain;
  json::Writer w;
  w.BeginObject();
  json::ForEachWrittenField(view, [&]<class M>(std::string_view name, const M& member) {
    if (appbase && (listed(kCondenserOnly, name) || listed(kCondenserMembers, name))) return;
    if (plain && (listed(kCondenserOnly, name) || name == "reputation")) return;
    w.Key(name);
    if (name == "reputation") {
      writeBigInteger(w, view.reputation);
      return;
    }
    if constexpr (std::is_same_v<M, state::Manabar>) {
      writeManabar(w, member);
      return;
    }
    if constexpr (std::is_same_v<M, int64_t>) {
      // A Hive node writes these 64-bit shares as decimal text above 32 bits.
      if ((name == "withdrawn" || name == "to_withdraw") && member > 4294967295) {
        w.String(std::to_string(member));
        return;
      }
    }
    if constexpr (std::is_same_v<M, std::string>) {
      if (appbase && listed(kAssetMembers, name)) {
        w.WriteValue(AssetMember(member, form));
        return;
      }
    }
    json::WriteTo(w, member);
    if (appbase && name == "last_post") {
      w.Key("last_post_edit");
      w.String(view.last_post);
    }
    if (appbase && name == "open_recurrent_transfers") {
      w.Key("is_smt");
      w.Bool(false);
    }
  });
  w.EndObject();
  return json::Value::RawText(w.Take());
}

state::AccountData defaultAccount(std::string_view name) {
  return state::FreshAccount(name, Amount::Hive(100000), Amount::Hbd(10000),
                             Amount::Vests(5000000000000), "2018-01-01T00:00:00");
}

HandlerResult handleGetAccounts(const Context& ctx, ApiForm form, const json::Value& params) {
  Result<std::vector<std::string>> names = nameListParam(params);
  if (!names) return std::unexpected(invalidParams());
  const int64_t now = headTime(ctx.store);
  json::Value out = json::Value::Array();
  for (const std::string& name : *names) {
    if (std::optional<json::Value> view = storedAccountView(ctx.store, name, now, form)) {
      out.Push(std::move(*view));
    } else if (!ctx.strict) {
      out.Push(viewOf(defaultAccount(name), now, form));
    }
    // Strict mode leaves an unknown name out, as a real node does.
  }
  return out;
}

HandlerResult handleFindAccounts(const Context& ctx, const json::Value& params) {
  using Q = FindAccountsQuery;
  const std::vector<std::string> accounts = *json::FirstShape<std::vector<std::string>>(
      params,
      json::As<Q>(json::NonEmpty(&Q::accounts)),       // {"accounts": [name, ...]}
      json::FrontOf<Q>(json::NonEmpty(&Q::accounts)),  // [{"accounts": [name, ...]}, ...]
      json::AsFarAsReads<Q>(&Q::accounts));            // what a failed object read did fill
  if (accounts.empty()) return std::unexpected(invalidParams());
  const int64_t now = headTime(ctx.store);
  json::Value list = json::Value::Array();
  for (const std::string& name : accounts) {
    if (std::optional<json::Value> view =
            storedAccountView(ctx.store, name, now, ApiForm::kAppbase)) {
      list.Push(std::move(*view));
    } else if (!ctx.strict) {
      list.Push(viewOf(defaultAccount(name), now, ApiForm::kAppbase));
    }
  }
  return json::Value::Object().Set("accounts", std::move(list));
}

HandlerResult handleGetAccountCount(const Context& ctx, const json::Value&) {
  Result<uint64_t> accounts = ctx.store.CountAccounts();
  if (!accounts) return Fail(accounts.error());
  return json::Value::Uint(*accounts);
}

HandlerResult handleLookupAccounts(const Context& ctx, const json::Value& params) {
  Result<NameRange> range = nameRangeParam(params);
  if (!range) return std::unexpected(invalidParams());
  if (range->limit > kMaxAccountList) return limitRefused(range->limit, kMaxAccountList);
  // A limit below one still yields one name.
  const size_t max_names = std::max<size_t>(1, static_cast<size_t>(range->limit));

  Result<std::vector<std::string>> names =
      ctx.store.AccountNamesFrom(range->lower_bound, max_names);
  if (!names) return Fail(names.error());
  json::Value out = json::Value::Array();
  for (std::string& name : *names) out.Push(json::Value::String(std::move(name)));
  return out;
}

HandlerResult handleLookupAccountNames(const Context& ctx, const json::Value& params) {
  Result<std::vector<std::string>> names = nameListParam(params);
  if (!names) return std::unexpected(invalidParams());
  const int64_t now = headTime(ctx.store);
  json::Value out = json::Value::Array();
  for (const std::string& name : *names) {
    std::optional<json::Value> view =
        storedAccountView(ctx.store, name, now, ApiForm::kLegacy, AccountExtent::kPlain);
    out.Push(view ? std::move(*view) : json::Value::Null());
  }
  return out;
}

HandlerResult handleListAccounts(const Context& ctx, const json::Value& params) {
  const ListAccountsQuery query = *json::FirstShape<ListAccountsQuery>(
      params,
      json::As<ListAccountsQuery>(),             // {"start", "limit", "order"}
      json::FrontOf<ListAccountsQuery>(),        // [{...}, ...]
      json::AsFarAsReads<ListAccountsQuery>());  // what a failed object read did fill
  if (query.limit > kMaxAccountList) {
    return limitRefused(static_cast<int64_t>(query.limit), kMaxAccountList);
  }
  const uint32_t limit = query.limit == 0 ? kMaxAccountList : query.limit;
  std::string start;
  if (query.start.is_object()) {
    const json::Value* name = query.start.Find("name");
    if (name && name->is_string()) start = name->as_string();
  } else if (query.start.is_string()) {
    start = query.start.as_string();
  }

  Result<std::vector<state::AccountData>> accounts = ctx.store.AccountsFrom(start, limit);
  if (!accounts) return Fail(accounts.error());
  const int64_t now = headTime(ctx.store);
  json::Value list = json::Value::Array();
  for (state::AccountData& account : *accounts) {
    const PostFigures figures = postFigures(ctx.store, account.name);
    list.Push(viewOf(std::move(account), now, ApiForm::kAppbase, figures));
  }
  return json::Value::Object().Set("accounts", std::move(list));
}

HandlerResult handleGetKeyReferences(const Context& ctx, const json::Value& params) {
  using Q = KeyReferencesQuery;
  const std::vector<std::string> keys = *json::FirstShape<std::vector<std::string>>(
      params,
      json::As<Q>(json::NonEmpty(&Q::keys)),      // {"keys": [key, ...]}
      json::FrontOf<std::vector<std::string>>(),  // [[key, ...], ...]
      json::AsFarAsReads<Q>(&Q::keys));           // what a failed object read did fill
  if (keys.empty()) return std::unexpected(invalidParams());

  Result<std::vector<std::string>> names = ctx.store.GetKeyReferences(keys);
  if (!names) return Fail(names.error());
  // Found names come first; unregistered keys only pad the answer to one
  // entry per key asked.
  json::Value lists = json::Value::Array();
  for (std::string& name : *names)
    lists.Push(json::Value::Array({json::Value::String(std::move(name))}));
  while (lists.items().size() < keys.size()) lists.Push(json::Value::Array());
  return lists;
}

}  // namespace quillfin::rpc
