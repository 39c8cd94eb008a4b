#include "chain/market.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/amount.h"
#include "base/timetext.h"
#include "chain/balances.h"
#include "chain/held_money.h"
#include "chain/validation_rules.h"
#include "state/head.h"

namespace quillfin::chain {
namespace {

AssetSymbol symbolOf(bool hive) { return hive ? AssetSymbol::kHive : AssetSymbol::kHbd; }

// units × num / den, rounded down; 0 when it does not fit (no real order
// comes near: amounts are below 2^62 and prices are of two such amounts).
int64_t convert(int64_t units, int64_t num, int64_t den) {
  Result<int64_t> v = MulDiv(units, num, den);
  return v ? *v : 0;
}

// a.base / a.quote against b.base / b.quote: true when a gives more of its
// sold symbol per unit asked (so is the better price for a taker), or the
// same and a is older.
bool betterForTaker(const state::LimitOrderData& a, const state::LimitOrderData& b) {
  const __int128 l = static_cast<__int128>(a.price_base) * b.price_quote;
  const __int128 r = static_cast<__int128>(b.price_base) * a.price_quote;
  return l != r ? l > r : a.id < b.id;
}

// An order as either creation gives it, with its expiration and kind.
struct NewOrder {
  TakingOrder taker;
  bool fill_or_kill = false;
  std::string expiration;
};

// Only an order the stateless checks take: HIVE for HBD or HBD for HIVE, at
// a price of two amounts above zero, selling more than nothing.
std::optional<NewOrder> marketOrder(const std::string& owner, uint32_t orderid,
                                    const crypto::Asset& sell_text, int64_t base, int64_t quote,
                                    bool fill_or_kill, const std::string& expiration) {
  Result<Amount> sell = readAmount(sell_text);
  if (!sell || sell->units <= 0 || base <= 0 || quote <= 0) return std::nullopt;
  if (sell->symbol != AssetSymbol::kHive && sell->symbol != AssetSymbol::kHbd) return std::nullopt;
  return NewOrder{
      TakingOrder{owner, orderid, sell->symbol == AssetSymbol::kHive, sell->units, base, quote},
      fill_or_kill, expiration};
}

std::optional<NewOrder> fromCreate(const crypto::LimitOrderCreateBody& op) {
  Result<Amount> sell = readAmount(op.amount_to_sell);
  Result<Amount> receive = readAmount(op.min_to_receive);
  if (!sell || !receive || receive->symbol == sell->symbol) return std::nullopt;
  return marketOrder(op.owner, op.orderid, op.amount_to_sell, sell->units, receive->units,
                     op.fill_or_kill, op.expiration.text);
}

std::optional<NewOrder> fromCreate2(const crypto::LimitOrderCreate2Body& op) {
  Result<Amount> sell = readAmount(op.amount_to_sell);
  Result<Amount> base = readAmount(op.exchange_rate.base);
  Result<Amount> quote = readAmount(op.exchange_rate.quote);
  if (!sell || !base || !quote || base->symbol != sell->symbol || quote->symbol == base->symbol) {
    return std::nullopt;
  }
  return marketOrder(op.owner, op.orderid, op.amount_to_sell, base->units, quote->units,
                     op.fill_or_kill, op.expiration.text);
}

// The close of an order with `back` returned.
MatchEvent closeEvent(const std::string& seller, uint32_t orderid, Amount back) {
  MatchEvent e;
  e.is_fill = false;
  e.seller = seller;
  e.orderid = orderid;
  e.amount_back = back;
  return e;
}

}  // namespace

MatchOutcome MatchOrder(const TakingOrder& taker, std::vector<state::LimitOrderData> book) {
  // The other side's orders that cross: base_m / quote_m >= quote_t / base_t.
  std::erase_if(book, [&](const state::LimitOrderData& m) {
    return m.sells_hive == taker.sells_hive || m.for_sale <= 0 ||
           static_cast<__int128>(m.price_base) * taker.base <
               static_cast<__int128>(taker.quote) * m.price_quote;
  });
  std::sort(book.begin(), book.end(), betterForTaker);

  MatchOutcome out;
  int64_t for_sale = taker.for_sale;
  bool filled = false;
  for (state::LimitOrderData& m : book) {
    if (filled) break;
    // At the resting order's price: the new order pays all it sells when
    // that is no more than the resting order asks for all it sells.
    int64_t taker_pays = 0, maker_pays = 0;
    if (for_sale <= convert(m.for_sale, m.price_quote, m.price_base)) {
      taker_pays = for_sale;
      maker_pays = convert(for_sale, m.price_base, m.price_quote);
    } else {
      maker_pays = m.for_sale;
      taker_pays = convert(m.for_sale, m.price_quote, m.price_base);
    }
    MatchEvent fill;
    fill.fill.current_owner = taker.owner;
    fill.fill.current_orderid = taker.orderid;
    fill.fill.current_pays_hive = taker.sells_hive;
    fill.fill.current_pays = taker_pays;
    fill.fill.open_owner = m.seller;
    fill.fill.open_orderid = m.orderid;
    fill.fill.open_pays = maker_pays;
    out.events.push_back(std::move(fill));

    out.received += maker_pays;
    for_sale -= taker_pays;
    if (for_sale == 0) {
      filled = true;
    } else if (convert(for_sale, taker.quote, taker.base) == 0) {
      out.refund = for_sale;
      out.events.push_back(
          closeEvent(taker.owner, taker.orderid, Amount{for_sale, symbolOf(taker.sells_hive)}));
      for_sale = 0;
      filled = true;
    }

    MakerOutcome maker{std::move(m), taker_pays};
    maker.order.for_sale -= maker_pays;
    if (maker.order.for_sale == 0) {
      maker.closed = true;
    } else if (convert(maker.order.for_sale, maker.order.price_quote, maker.order.price_base) ==
               0) {
      maker.refund = maker.order.for_sale;
      out.events.push_back(closeEvent(maker.order.seller, maker.order.orderid,
                                      Amount{maker.refund, maker.order.SellSymbol()}));
      maker.order.for_sale = 0;
      maker.closed = true;
    }
    out.makers.push_back(std::move(maker));
  }
  out.left = for_sale;
  return out;
}

namespace {

// The head's time as seconds and as its text.
struct Head {
  int64_t time = 0;
  std::string text;
};

Result<Head> head(const state::Reader& st) {
  Result<int64_t> t = HeadTime(st);
  if (!t) return Fail(t.error());
  return Head{*t, FormatTimeText(*t)};
}

// The refusals whose texts differ between the two kinds.
struct Texts {
  std::string (*not_after_head)(const std::string& expiration);
  std::string (*too_late)(const std::string& expiration);
  std::string (*unfilled)(const std::string& owner);
};

const Texts kCreateTexts{
    [](const std::string&) {
      return std::string("Limit order has to expire after head block time.");
    },
    [](const std::string&) {
      return std::string("Limit Order Expiration must not be more than 28 days in the future");
    },
    [](const std::string&) { return std::string("Cancelling order because it was not filled."); }};

const Texts kCreate2Texts{
    [](const std::string& e) {
      return fmt::format("Order expiration {} is not after head block time.", e);
    },
    [](const std::string& e) {
      return fmt::format("Order expiration {} exceeds 28-day limit.", e);
    },
    [](const std::string& owner) {
      return fmt::format("Fill-or-kill order for '{}' was not filled.", owner);
    }};

Status validateOrder(const state::Reader& st, const std::optional<NewOrder>& o,
                     const Texts& texts) {
  if (!o) return Ok();  // refused by the stateless checks
  const TakingOrder& t = o->taker;
  Result<std::optional<state::AccountData>> seller = findAccount(st, t.owner);
  if (!seller) return Fail(seller.error());
  if (!*seller) return Fail(fmt::format("Account {} doesn't exist", t.owner));
  Result<Head> now = head(st);
  if (!now) return Fail(now.error());
  Result<int64_t> expiration = ParseTimeText(o->expiration);
  if (!expiration || *expiration <= now->time) return Fail(texts.not_after_head(o->expiration));
  if (*expiration > now->time + kMaxLimitOrderLifetime) return Fail(texts.too_late(o->expiration));
  if (Status s = CheckLiquid(**seller, Amount{t.for_sale, symbolOf(t.sells_hive)}); !s) return s;
  Result<state::LimitOrderData> existing = state::GetLimitOrder(st, t.owner, t.orderid);
  if (existing) return Fail(fmt::format("limit order {}/{} already exists", t.owner, t.orderid));
  if (!existing.error().IsNotFound()) return Fail(existing.error());
  if (o->fill_or_kill) {
    Result<std::vector<state::LimitOrderData>> book = state::LimitOrdersOf(st, "");
    if (!book) return Fail(book.error());
    if (!MatchOrder(t, std::move(*book)).Filled()) return Fail(texts.unfilled(t.owner));
  }
  return Ok();
}

// Adds `units` of `symbol` to `name`'s liquid balance (a missing account is
// left alone); fails only with a store error or an overflow.
Status credit(state::Writer& st, const std::string& name, AssetSymbol symbol, int64_t units) {
  return AddLiquid(st, name, Amount{units, symbol});
}

json::Value cancelledBody(const std::string& seller, uint32_t orderid, const Amount& back) {
  return json::Value::Record()
      .Set("seller", json::Value::String(seller))
      .Set("orderid", json::Value::Uint(orderid))
      .Set("amount_back", json::Value::String(back.String()));
}

// Returns an order's remainder to its seller and removes it; answers the
// body of the limit_order_cancelled it leaves.
Result<json::Value> closeOrder(state::Writer& st, const state::LimitOrderData& order) {
  const Amount back{order.for_sale, order.SellSymbol()};
  if (Status s = credit(st, order.seller, back.symbol, back.units); !s) return Fail(s.error());
  if (Status s = state::DeleteLimitOrder(st, order); !s) return Fail(s.error());
  return cancelledBody(order.seller, order.orderid, back);
}

Status recordEvent(state::Writer& st, const std::string& date, const MatchEvent& e,
                   MutationLog& log) {
  if (!e.is_fill) {
    return RecordOperationVirtualOp(st, "limit_order_cancelled",
                                    cancelledBody(e.seller, e.orderid, e.amount_back));
  }
  state::FillData fill = e.fill;
  fill.date = date;
  const Amount current{fill.current_pays, symbolOf(fill.current_pays_hive)};
  const Amount open{fill.open_pays, symbolOf(!fill.current_pays_hive)};
  if (Status s = state::AddFill(st, fill); !s) return s;
  log.push_back(fmt::format("State Mutated (Fill Order): @{} pays {}, @{} pays {}",
                            fill.current_owner, current.String(), fill.open_owner, open.String()));
  return RecordOperationVirtualOp(
      st, "fill_order",
      json::Value::Record()
          .Set("current_owner", json::Value::String(fill.current_owner))
          .Set("current_orderid", json::Value::Uint(fill.current_orderid))
          .Set("current_pays", json::Value::String(current.String()))
          .Set("open_owner", json::Value::String(fill.open_owner))
          .Set("open_orderid", json::Value::Uint(fill.open_orderid))
          .Set("open_pays", json::Value::String(open.String())));
}

Status applyOrder(state::Writer& st, const std::optional<NewOrder>& o, MutationLog& log) {
  if (!o) return Ok();
  const TakingOrder& t = o->taker;
  Result<std::optional<state::AccountData>> seller = findAccount(st, t.owner);
  if (!seller) return Fail(seller.error());
  if (!*seller) return Ok();
  Result<Head> now = head(st);
  if (!now) return Fail(now.error());
  const AssetSymbol sold = symbolOf(t.sells_hive), asked = symbolOf(!t.sells_hive);
  if (Status s = credit(st, t.owner, sold, -t.for_sale); !s) return s;

  Result<std::vector<state::LimitOrderData>> book = state::LimitOrdersOf(st, "");
  if (!book) return Fail(book.error());
  const MatchOutcome m = MatchOrder(t, std::move(*book));
  for (const MakerOutcome& maker : m.makers) {
    if (Status s = credit(st, maker.order.seller, sold, maker.received); !s) return s;
    if (maker.closed) {
      if (Status s = credit(st, maker.order.seller, asked, maker.refund); !s) return s;
      if (Status s = state::DeleteLimitOrder(st, maker.order); !s) return s;
    } else if (Status s = state::SaveLimitOrder(st, maker.order); !s) {
      return s;
    }
  }
  for (const MatchEvent& e : m.events) {
    if (Status s = recordEvent(st, now->text, e, log); !s) return s;
  }
  if (Status s = credit(st, t.owner, asked, m.received); !s) return s;
  if (Status s = credit(st, t.owner, sold, m.refund); !s) return s;
  if (m.left > 0) {
    Result<uint64_t> id = state::NextLimitOrderId(st);
    if (!id) return Fail(id.error());
    state::LimitOrderData order;
    order.id = *id;
    order.created = now->text;
    order.expiration = o->expiration;
    order.seller = t.owner;
    order.orderid = t.orderid;
    order.sells_hive = t.sells_hive;
    order.for_sale = m.left;
    order.price_base = t.base;
    order.price_quote = t.quote;
    if (Status s = state::SaveLimitOrder(st, order); !s) return s;
    log.push_back(fmt::format("State Mutated (Limit Order): @{} #{} sells {}", t.owner, t.orderid,
                              Amount{m.left, sold}.String()));
  }
  return Ok();
}

}  // namespace

Status validateLimitOrderCreate(const state::Reader& st, const crypto::LimitOrderCreateBody& op) {
  return validateOrder(st, fromCreate(op), kCreateTexts);
}

Status validateLimitOrderCreate2(const state::Reader& st, const crypto::LimitOrderCreate2Body& op) {
  return validateOrder(st, fromCreate2(op), kCreate2Texts);
}

Status mutateLimitOrderCreate(state::Writer& st, const crypto::LimitOrderCreateBody& op,
                              MutationLog& log) {
  return applyOrder(st, fromCreate(op), log);
}

Status mutateLimitOrderCreate2(state::Writer& st, const crypto::LimitOrderCreate2Body& op,
                               MutationLog& log) {
  return applyOrder(st, fromCreate2(op), log);
}

Status validateLimitOrderCancel(const state::Reader& st, const crypto::LimitOrderCancelBody& op) {
  Result<state::LimitOrderData> order = state::GetLimitOrder(st, op.owner, op.orderid);
  if (order) return Ok();
  if (order.error().IsNotFound()) {
    return Fail(fmt::format("limit order {}/{} does not exist", op.owner, op.orderid));
  }
  return Fail(order.error());
}

Status mutateLimitOrderCancel(state::Writer& st, const crypto::LimitOrderCancelBody& op,
                              MutationLog& log) {
  Result<state::LimitOrderData> order = state::GetLimitOrder(st, op.owner, op.orderid);
  if (!order) return order.error().IsNotFound() ? Ok() : Fail(order.error());
  Result<json::Value> cancelled = closeOrder(st, *order);
  if (!cancelled) return Fail(cancelled.error());
  if (Status s = RecordOperationVirtualOp(st, "limit_order_cancelled", std::move(*cancelled)); !s) {
    return s;
  }
  log.push_back(fmt::format("State Mutated (Cancel Order): @{} #{} returns {}", op.owner,
                            op.orderid, Amount{order->for_sale, order->SellSymbol()}.String()));
  return Ok();
}

Result<std::vector<DueEffect>> OrdersExpiredDue(state::Txn& txn, int64_t by, size_t limit) {
  Result<std::vector<state::LimitOrderData>> due =
      state::LimitOrdersDueBy(txn, FormatTimeText(by), limit);
  if (!due) return Fail(due.error());
  std::vector<DueEffect> effects;
  effects.reserve(due->size());
  for (state::LimitOrderData& order : *due) {
    const int64_t at = ParseTimeText(order.expiration).value_or(by);
    effects.push_back(DueEffect{
        at,
        [seller = order.seller, orderid = order.orderid](
            state::Txn& t, const DueBlock& block) -> Result<std::optional<int64_t>> {
          // Read again: a fill in the same move may have changed it.
          Result<state::LimitOrderData> now = state::GetLimitOrder(t, seller, orderid);
          if (!now) {
            if (now.error().IsNotFound()) return std::optional<int64_t>{};
            return Fail(now.error());
          }
          Result<json::Value> cancelled = closeOrder(t, *now);
          if (!cancelled) return Fail(cancelled.error());
          if (Status s = RecordVirtualOp(t, block, "limit_order_cancelled", std::move(*cancelled));
              !s) {
            return Fail(s.error());
          }
          return std::optional<int64_t>{};
        }});
  }
  return effects;
}

}  // namespace quillfin::chain
