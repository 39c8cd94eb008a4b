// The internal market as clients read it (state/market.h): open orders,
// the order books, the trades the fills made, the ticker, the day's volume
// and the market history buckets, in condenser's legacy form and the
// appbase form of database_api and market_history_api.
#include "state/market.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/amount.h"
#include "base/timetext.h"
#include "chain/validation_rules.h"
#include "crypto/operation_bodies.h"
#include "json/bind.h"
#include "rpc/api_form.h"
#include "rpc/handlers.h"
#include "state/head.h"

namespace quillfin::rpc {
namespace {

using json::Value;
using state::BucketData;
using state::FillData;
using state::LimitOrderData;

constexpr int64_t kMaxOrderList = 1000;
constexpr int64_t kMaxOrderBook = 500;
constexpr int64_t kMaxTrades = 1000;
constexpr int64_t kDay = 86400;

Value amountMember(int64_t units, AssetSymbol symbol, ApiForm form) {
  return AssetMember(Amount{units, symbol}.String(), form);
}

// A ratio as a node writes a double: 17 decimals (display only; every
// amount stays exact). 0 for an empty ratio.
std::string realText(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17f", value);
  return buf;
}

std::string ratioText(int64_t num, int64_t den) {
  return realText(den == 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den));
}

Value priceOf(const LimitOrderData& o, ApiForm form) {
  return Value::Record()
      .Set("base", amountMember(o.price_base, o.SellSymbol(), form))
      .Set("quote", amountMember(o.price_quote, o.AskSymbol(), form));
}

// The HBD per HIVE of an order's price, as num / den.
std::pair<int64_t, int64_t> hbdPerHive(const LimitOrderData& o) {
  return o.sells_hive ? std::pair(o.price_quote, o.price_base)
                      : std::pair(o.price_base, o.price_quote);
}

Value orderView(const LimitOrderData& o, ApiForm form) {
  return Value::Record()
      .Set("id", Value::Uint(o.id))
      .Set("created", Value::String(o.created))
      .Set("expiration", Value::String(o.expiration))
      .Set("seller", Value::String(o.seller))
      .Set("orderid", Value::Uint(o.orderid))
      .Set("for_sale", WideInt(o.for_sale))
      .Set("sell_price", priceOf(o, form));
}

// The order by price as the chain keeps it: HIVE sellers first, then HBD
// sellers; on each side the most given per unit asked first, then the
// older.
bool byPrice(const LimitOrderData& a, const LimitOrderData& b) {
  if (a.sells_hive != b.sells_hive) return a.sells_hive;
  const __int128 l = static_cast<__int128>(a.price_base) * b.price_quote;
  const __int128 r = static_cast<__int128>(b.price_base) * a.price_quote;
  return l != r ? l > r : a.id < b.id;
}

// The book: bids (HBD offered for HIVE) highest first, asks (HIVE offered)
// lowest first; at one price the older order first.
struct Book {
  std::vector<LimitOrderData> bids;
  std::vector<LimitOrderData> asks;
};

Result<Book> book(const state::Reader& r) {
  Result<std::vector<LimitOrderData>> all = state::LimitOrdersOf(r, "");
  if (!all) return Fail(all.error());
  std::sort(all->begin(), all->end(), byPrice);
  Book b;
  for (LimitOrderData& o : *all) (o.sells_hive ? b.asks : b.bids).push_back(std::move(o));
  return b;
}

Value bookEntry(const LimitOrderData& o, ApiForm form) {
  auto [num, den] = hbdPerHive(o);
  const int64_t other = MulDiv(o.for_sale, o.price_quote, o.price_base).value_or(0);
  return Value::Record()
      .Set("order_price", priceOf(o, form))
      .Set("real_price", Value::String(ratioText(num, den)))
      .Set("hive", WideInt(o.sells_hive ? o.for_sale : other))
      .Set("hbd", WideInt(o.sells_hive ? other : o.for_sale))
      .Set("created", Value::String(o.created));
}

Value sideView(const std::vector<LimitOrderData>& side, size_t limit, ApiForm form) {
  Value out = Value::Array();
  for (size_t i = 0; i < side.size() && i < limit; ++i) out.Push(bookEntry(side[i], form));
  return out;
}

Value tradeView(const FillData& f, ApiForm form) {
  const AssetSymbol current = f.current_pays_hive ? AssetSymbol::kHive : AssetSymbol::kHbd;
  const AssetSymbol open = f.current_pays_hive ? AssetSymbol::kHbd : AssetSymbol::kHive;
  return Value::Record()
      .Set("date", Value::String(f.date))
      .Set("current_pays", amountMember(f.current_pays, current, form))
      .Set("open_pays", amountMember(f.open_pays, open, form));
}

Value bucketSide(const state::BucketSide& s) {
  return Value::Record()
      .Set("high", WideInt(s.high))
      .Set("low", WideInt(s.low))
      .Set("open", WideInt(s.open))
      .Set("close", WideInt(s.close))
      .Set("volume", WideInt(s.volume));
}

Value bucketView(const BucketData& b) {
  return Value::Record()
      .Set("id", Value::Uint(b.id))
      .Set("open", Value::String(b.open))
      .Set("seconds", Value::Uint(b.seconds))
      .Set("hive", bucketSide(b.hive))
      .Set("non_hive", bucketSide(b.non_hive));
}

// ---- Params: condenser gives positions, the appbase APIs named members ----

// The param at `position` of a list, or the member `name` of an object;
// nullptr when it is not given.
const Value* param(const Value& params, size_t position, std::string_view name) {
  if (params.is_array()) {
    return position < params.items().size() ? &params.items()[position] : nullptr;
  }
  if (params.is_object()) return params.Find(name);
  return nullptr;
}

// A whole number param, `fallback` when it is not given (or null).
std::optional<int64_t> intParam(const Value& params, size_t position, std::string_view name,
                                int64_t fallback) {
  const Value* v = param(params, position, name);
  if (v == nullptr || v->is_null() || v->is_absent()) return fallback;
  if (!v->is_number()) return std::nullopt;
  return v->as_int64();
}

// A time param read as seconds; nullopt when it is missing or no time.
std::optional<int64_t> timeParam(const Value& params, size_t position, std::string_view name) {
  const Value* v = param(params, position, name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  Result<int64_t> t = ParseTimeText(v->as_string());
  if (!t) return std::nullopt;
  return *t;
}

// A list limit from 0 up to `most` (refused beyond, and below 0).
int64_t limitOf(const Value& params, size_t position, int64_t fallback, int64_t most,
                std::optional<rpcError>& refusal) {
  std::optional<int64_t> limit = intParam(params, position, "limit", fallback);
  if (!limit || *limit < 0) {
    refusal = invalidParams();
  } else if (*limit > most) {
    refusal = limitRefused(*limit, most).error();
  }
  return limit.value_or(0);
}

int64_t headTime(const state::Reader& r) {
  Result<state::DynamicProperties> props = r.GetDynamicProperties();
  return props ? state::BlockTime(*props, props->head_block_number) : NowUnix();
}

// The fills of the day before `now` as the smallest buckets add them up:
// every bucket of 15 s opened from a day before on.
Result<std::pair<int64_t, int64_t>> dayVolume(const state::Reader& r, int64_t now) {
  Result<std::vector<BucketData>> buckets = state::BucketsBetween(
      r, state::kBucketSizes[0], FormatTimeText(now - kDay), "9999-12-31T23:59:59");
  if (!buckets) return Fail(buckets.error());
  int64_t hive = 0, hbd = 0;
  for (const BucketData& b : *buckets) {
    hive += b.hive.volume;
    hbd += b.non_hive.volume;
  }
  return std::pair(hive, hbd);
}

Value volumeView(std::pair<int64_t, int64_t> volume, ApiForm form) {
  return Value::Record()
      .Set("hive_volume", amountMember(volume.first, AssetSymbol::kHive, form))
      .Set("hbd_volume", amountMember(volume.second, AssetSymbol::kHbd, form));
}

}  // namespace

HandlerResult handleGetOpenOrders(const Context& ctx, const json::Value& params) {
  const Value* account = param(params, 0, "account");
  if (account == nullptr || !account->is_string()) return std::unexpected(invalidParams());
  Result<std::vector<LimitOrderData>> orders =
      state::LimitOrdersOf(ctx.store, account->as_string());
  if (!orders) return Fail(orders.error());
  Value out = Value::Array();
  for (const LimitOrderData& o : *orders) {
    auto [num, den] = hbdPerHive(o);
    out.Push(orderView(o, ApiForm::kLegacy)
                 .Set("real_price", Value::String(ratioText(num, den)))
                 .Set("rewarded", Value::Bool(false)));
  }
  return out;
}

HandlerResult handleFindLimitOrders(const Context& ctx, const json::Value& params) {
  const Value* account = params.is_object() ? params.Find("account") : nullptr;
  if (account == nullptr || !account->is_string()) return std::unexpected(invalidParams());
  Result<std::vector<LimitOrderData>> orders =
      state::LimitOrdersOf(ctx.store, account->as_string());
  if (!orders) return Fail(orders.error());
  Value out = Value::Array();
  for (const LimitOrderData& o : *orders) out.Push(orderView(o, ApiForm::kAppbase));
  return out;
}

HandlerResult handleListLimitOrders(const Context& ctx, const json::Value& params) {
  const Value* order = params.is_object() ? params.Find("order") : nullptr;
  if (order == nullptr || !order->is_string()) return std::unexpected(invalidParams());
  const bool by_account = order->as_string() == "by_account";
  if (!by_account && order->as_string() != "by_price") return std::unexpected(invalidParams());
  std::optional<rpcError> refusal;
  const int64_t limit = limitOf(params, 0, kMaxOrderList, kMaxOrderList, refusal);
  if (refusal) return std::unexpected(*refusal);
  Result<std::vector<LimitOrderData>> all = state::LimitOrdersOf(ctx.store, "");
  if (!all) return Fail(all.error());
  std::vector<LimitOrderData> orders = std::move(*all);
  const Value* start = params.Find("start");
  const bool has_start = start != nullptr && start->is_array() && start->items().size() >= 2;
  if (by_account) {
    // From [account, orderid] on; the store keeps them in that order.
    if (has_start && start->items()[0].is_string()) {
      const std::string account = start->items()[0].as_string();
      const uint32_t orderid = static_cast<uint32_t>(start->items()[1].as_uint64().value_or(0));
      std::erase_if(orders, [&](const LimitOrderData& o) {
        return std::pair(std::string_view(o.seller), o.orderid) <
               std::pair(std::string_view(account), orderid);
      });
    }
  } else {
    std::sort(orders.begin(), orders.end(), byPrice);
    // From [price, id] on: the orders before it by price are left out.
    crypto::Price price;
    if (has_start && json::ReadsCleanly(start->items()[0], price)) {
      Result<Amount> base = chain::readAmount(price.base);
      Result<Amount> quote = chain::readAmount(price.quote);
      if (base && quote && base->units > 0 && quote->units > 0) {
        LimitOrderData from;
        from.sells_hive = base->symbol == AssetSymbol::kHive;
        from.price_base = base->units;
        from.price_quote = quote->units;
        from.id = start->items()[1].as_uint64().value_or(0);
        std::erase_if(orders, [&](const LimitOrderData& o) { return byPrice(o, from); });
      }
    }
  }
  Value out = Value::Array();
  for (size_t i = 0; i < orders.size() && static_cast<int64_t>(i) < limit; ++i) {
    out.Push(orderView(orders[i], ApiForm::kAppbase));
  }
  return out;
}

namespace {

// The book up to the limit asked, its sides in the order given.
HandlerResult orderBook(const Context& ctx, ApiForm form, const json::Value& params,
                        bool asks_first) {
  std::optional<rpcError> refusal;
  const int64_t limit = limitOf(params, 0, kMaxOrderBook, kMaxOrderBook, refusal);
  if (refusal) return std::unexpected(*refusal);
  Result<Book> b = book(ctx.store);
  if (!b) return Fail(b.error());
  const size_t n = static_cast<size_t>(limit);
  Value bids = sideView(b->bids, n, form), asks = sideView(b->asks, n, form);
  if (asks_first) return Value::Record().Set("asks", std::move(asks)).Set("bids", std::move(bids));
  return Value::Record().Set("bids", std::move(bids)).Set("asks", std::move(asks));
}

}  // namespace

HandlerResult handleGetOrderBook(const Context& ctx, ApiForm form, const json::Value& params) {
  return orderBook(ctx, form, params, false);
}

HandlerResult handleDatabaseOrderBook(const Context& ctx, const json::Value& params) {
  return orderBook(ctx, ApiForm::kAppbase, params, true);
}

HandlerResult handleGetRecentTrades(const Context& ctx, ApiForm form, const json::Value& params) {
  std::optional<rpcError> refusal;
  const int64_t limit = limitOf(params, 0, kMaxTrades, kMaxTrades, refusal);
  if (refusal) return std::unexpected(*refusal);
  Result<std::vector<FillData>> fills = state::NewestFills(ctx.store, static_cast<size_t>(limit));
  if (!fills) return Fail(fills.error());
  Value trades = Value::Array();
  for (const FillData& f : *fills) trades.Push(tradeView(f, form));
  return trades;
}

HandlerResult handleGetTradeHistory(const Context& ctx, ApiForm form, const json::Value& params) {
  std::optional<int64_t> start = timeParam(params, 0, "start");
  std::optional<int64_t> end = timeParam(params, 1, "end");
  if (!start || !end) return std::unexpected(invalidParams());
  std::optional<rpcError> refusal;
  const int64_t limit = limitOf(params, 2, kMaxTrades, kMaxTrades, refusal);
  if (refusal) return std::unexpected(*refusal);
  Result<std::vector<FillData>> fills = state::FillsBetween(
      ctx.store, FormatTimeText(*start), FormatTimeText(*end), static_cast<size_t>(limit));
  if (!fills) return Fail(fills.error());
  Value trades = Value::Array();
  for (const FillData& f : *fills) trades.Push(tradeView(f, form));
  return trades;
}

HandlerResult handleGetTicker(const Context& ctx, ApiForm form, const json::Value&) {
  const int64_t now = headTime(ctx.store);
  // The day's bucket: the first of a day's size opened from a day before on.
  Result<std::vector<BucketData>> days =
      state::BucketsBetween(ctx.store, state::kBucketSizes[std::size(state::kBucketSizes) - 1],
                            FormatTimeText(now - kDay), "9999-12-31T23:59:59");
  if (!days) return Fail(days.error());
  double latest = 0, change = 0;
  if (!days->empty()) {
    const BucketData& day = days->front();
    const double open = static_cast<double>(day.non_hive.open) / static_cast<double>(day.hive.open);
    latest = static_cast<double>(day.non_hive.close) / static_cast<double>(day.hive.close);
    change = (latest - open) / open * 100;
  }
  Result<Book> b = book(ctx.store);
  if (!b) return Fail(b.error());
  auto top = [](const std::vector<LimitOrderData>& side) {
    if (side.empty()) return realText(0);
    auto [num, den] = hbdPerHive(side.front());
    return ratioText(num, den);
  };
  Result<std::pair<int64_t, int64_t>> volume = dayVolume(ctx.store, now);
  if (!volume) return Fail(volume.error());
  Value v = volumeView(*volume, form);
  return Value::Record()
      .Set("latest", Value::String(realText(latest)))
      .Set("lowest_ask", Value::String(top(b->asks)))
      .Set("highest_bid", Value::String(top(b->bids)))
      .Set("percent_change", Value::String(realText(change)))
      .Set("hive_volume", *v.Find("hive_volume"))
      .Set("hbd_volume", *v.Find("hbd_volume"));
}

HandlerResult handleGetVolume(const Context& ctx, ApiForm form, const json::Value&) {
  Result<std::pair<int64_t, int64_t>> volume = dayVolume(ctx.store, headTime(ctx.store));
  if (!volume) return Fail(volume.error());
  return volumeView(*volume, form);
}

HandlerResult handleGetMarketHistory(const Context& ctx, const json::Value& params) {
  std::optional<int64_t> seconds = intParam(params, 0, "bucket_seconds", -1);
  std::optional<int64_t> start = timeParam(params, 1, "start");
  std::optional<int64_t> end = timeParam(params, 2, "end");
  if (!seconds || *seconds < 0 || *seconds > 0xffffffffLL || !start || !end) {
    return std::unexpected(invalidParams());
  }
  Result<std::vector<BucketData>> buckets = state::BucketsBetween(
      ctx.store, static_cast<uint32_t>(*seconds), FormatTimeText(*start), FormatTimeText(*end));
  if (!buckets) return Fail(buckets.error());
  Value out = Value::Array();
  for (const BucketData& b : *buckets) out.Push(bucketView(b));
  return out;
}

HandlerResult handleGetMarketHistoryBuckets(const Context&) {
  Value out = Value::Array();
  for (uint32_t seconds : state::kBucketSizes) out.Push(Value::Uint(seconds));
  return out;
}

}  // namespace quillfin::rpc
