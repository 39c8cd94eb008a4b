// The internal HIVE:HBD market: limit_order_create and limit_order_create2
// take the seller's amount into an order, which first takes what crossing
// orders offer; limit_order_cancel returns an order's remainder; an order
// still open at its expiration returns its remainder then (OrdersExpiredDue).
// Part of the effects table (chain/operation_effects.h), under the rules of
// chain/mutators.h: validators only read and fail with the chain's texts;
// mutators fail only with a store error.
//
// Matching is the chain's (MatchOrder): a new order takes the resting
// orders of the other side whose price gives at least its own, the best
// price first (the older order first at one price), each at the resting
// order's price, in exact integer arithmetic rounded down. Each match is a
// fill_order virtual operation {current_owner, current_orderid,
// current_pays, open_owner, open_orderid, open_pays} (current: the new
// order) and a stored state::FillData. An order left with a remainder that
// would receive nothing at its own price is closed and the remainder
// returned, as is an order cancelled or expired: each of these leaves
// limit_order_cancelled {seller, orderid, amount_back}.
//
// Thread safety: as safe as the store view given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "chain/due_effects.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/market.h"
#include "state/state.h"

namespace quillfin::chain {

// The longest an order may rest: 28 days.
inline constexpr int64_t kMaxLimitOrderLifetime = 28 * 24 * 3600;

// A new order as matching sees it: what it sells and its price, base (its
// sold symbol) per quote (its asked symbol), in units.
struct TakingOrder {
  std::string owner;
  uint32_t orderid = 0;
  bool sells_hive = true;
  int64_t for_sale = 0;
  int64_t base = 0;
  int64_t quote = 0;
};

// One thing a match does, in the chain's order: a fill, or the close of an
// order whose remainder is returned.
struct MatchEvent {
  bool is_fill = true;
  state::FillData fill;  // a fill; its date and sequence are not set
  // A close: the order (seller, orderid) and what goes back, in the symbol
  // it sold.
  std::string seller;
  uint32_t orderid = 0;
  Amount amount_back;
};

// A resting order as the matches leave it.
struct MakerOutcome {
  state::LimitOrderData order;  // its remainder in for_sale (0 when closed)
  int64_t received = 0;         // credited to its seller, in its asked symbol
  int64_t refund = 0;           // returned to its seller as it closes with dust
  bool closed = false;
};

// What a new order does to the book.
struct MatchOutcome {
  std::vector<MakerOutcome> makers;  // in the order they were matched
  std::vector<MatchEvent> events;
  int64_t received = 0;  // credited to the new order's owner, in its asked symbol
  int64_t left = 0;      // what rests as its order (0: it is filled or closed)
  int64_t refund = 0;    // returned to its owner (a remainder too small to rest)
  bool Filled() const { return left == 0; }
};

// The matches of `taker` against `book` (any orders, of both sides, in any
// order: only the other side's crossing ones are taken, by price and then
// id). Changes nothing.
[[nodiscard]] MatchOutcome MatchOrder(const TakingOrder& taker,
                                      std::vector<state::LimitOrderData> book);

// Refused, in this order:
//   "Account <owner> doesn't exist"
//   "Limit order has to expire after head block time."
//   "Limit Order Expiration must not be more than 28 days in the future"
//   "Account <owner> does not have sufficient funds for balance adjustment.
//    Required: <-amount>, Available: <balance>"
//   "limit order <owner>/<orderid> already exists"
//   "Cancelling order because it was not filled."          (fill or kill)
[[nodiscard]] Status validateLimitOrderCreate(const state::Reader& st,
                                              const crypto::LimitOrderCreateBody& op);
// The same for limit_order_create2, whose expiration texts are
//   "Order expiration <time> is not after head block time."
//   "Order expiration <time> exceeds 28-day limit."
// and whose fill-or-kill refusal is "Fill-or-kill order for '<owner>' was
// not filled."
[[nodiscard]] Status validateLimitOrderCreate2(const state::Reader& st,
                                               const crypto::LimitOrderCreate2Body& op);
// Takes the amount from the seller, matches it and keeps what is left as
// the order, created at the head time. Bodies the stateless checks refuse,
// and a missing seller, change nothing.
[[nodiscard]] Status mutateLimitOrderCreate(state::Writer& st,
                                            const crypto::LimitOrderCreateBody& op,
                                            MutationLog& log);
[[nodiscard]] Status mutateLimitOrderCreate2(state::Writer& st,
                                             const crypto::LimitOrderCreate2Body& op,
                                             MutationLog& log);

// Refused: "limit order <owner>/<orderid> does not exist" (so an order of
// another seller can never be cancelled: the owner signs, and the order is
// looked up under the owner).
[[nodiscard]] Status validateLimitOrderCancel(const state::Reader& st,
                                              const crypto::LimitOrderCancelBody& op);
// Returns the remainder to the seller and removes the order.
[[nodiscard]] Status mutateLimitOrderCancel(state::Writer& st,
                                            const crypto::LimitOrderCancelBody& op,
                                            MutationLog& log);

// The orders whose expiration is at or before `by` (a due source): each, in
// the first block whose time reaches it, returns its remainder to its seller
// and leaves limit_order_cancelled.
[[nodiscard]] Result<std::vector<DueEffect>> OrdersExpiredDue(state::Txn& txn, int64_t by,
                                                              size_t limit);

}  // namespace quillfin::chain
