// The internal market kept in the store: open limit orders, the fills that
// crossing orders made, and the market history buckets the fills add up to.
//
//   "order:" + T(seller) + be32 orderid                 -> LimitOrderData JSON
//   "odue:" + T(expiration) + T(seller) + be32 orderid  -> "" (the orders by expiration)
//   "fill:" + T(date) + be64 sequence                   -> FillData JSON
//   "mbkt:" + be32 seconds + T(open)                    -> BucketData JSON
//   "seq:order", "seq:mbkt"   -> the highest order and bucket id handed out, be64
//
// Money is exact, in thousandths of HIVE or HBD. An order sells one of the
// two for the other at its price, base (what it sells) per quote (what it
// asks), the amounts its creation gave. A fill is the chain's fill_order
// virtual operation as it happened: what the taking order (current) and the
// resting order (open) each paid, kept in the order fills were made (their
// dates never go back). A bucket sums the fills whose date falls in its
// `seconds` from `open`, as a market history node keeps them.
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/amount.h"
#include "base/result.h"
#include "json/bind.h"
#include "state/state.h"

namespace quillfin::state {

struct LimitOrderData {
  uint64_t id = 0;  // the order of creation over all orders, from 0
  std::string created;
  std::string expiration;  // when the order's remainder is due back
  std::string seller;
  uint32_t orderid = 0;
  bool sells_hive = true;   // sells HIVE for HBD, or HBD for HIVE
  int64_t for_sale = 0;     // what is left, in the sold symbol
  int64_t price_base = 0;   // the sold symbol
  int64_t price_quote = 0;  // the asked symbol

  AssetSymbol SellSymbol() const { return sells_hive ? AssetSymbol::kHive : AssetSymbol::kHbd; }
  AssetSymbol AskSymbol() const { return sells_hive ? AssetSymbol::kHbd : AssetSymbol::kHive; }

  static constexpr auto JsonFields() {
    using O = LimitOrderData;
    return json::Fields(json::F("id", &O::id), json::F("created", &O::created),
                        json::F("expiration", &O::expiration), json::F("seller", &O::seller),
                        json::F("orderid", &O::orderid), json::F("sells_hive", &O::sells_hive),
                        json::F("for_sale", &O::for_sale), json::F("price_base", &O::price_base),
                        json::F("price_quote", &O::price_quote));
  }
  friend bool operator==(const LimitOrderData&, const LimitOrderData&) = default;
};

struct FillData {
  uint64_t sequence = 0;
  std::string date;
  std::string current_owner;
  uint32_t current_orderid = 0;
  bool current_pays_hive = true;  // the taker paid HIVE (and the maker HBD)
  int64_t current_pays = 0;
  std::string open_owner;
  uint32_t open_orderid = 0;
  int64_t open_pays = 0;

  int64_t Hive() const { return current_pays_hive ? current_pays : open_pays; }
  int64_t Hbd() const { return current_pays_hive ? open_pays : current_pays; }

  static constexpr auto JsonFields() {
    using F = FillData;
    return json::Fields(
        json::F("sequence", &F::sequence), json::F("date", &F::date),
        json::F("current_owner", &F::current_owner),
        json::F("current_orderid", &F::current_orderid),
        json::F("current_pays_hive", &F::current_pays_hive),
        json::F("current_pays", &F::current_pays), json::F("open_owner", &F::open_owner),
        json::F("open_orderid", &F::open_orderid), json::F("open_pays", &F::open_pays));
  }
  friend bool operator==(const FillData&, const FillData&) = default;
};

// One side of a bucket: the amounts of its highest and lowest priced fill,
// its first and last, and their sum.
struct BucketSide {
  int64_t high = 0;
  int64_t low = 0;
  int64_t open = 0;
  int64_t close = 0;
  int64_t volume = 0;
  static constexpr auto JsonFields() {
    using S = BucketSide;
    return json::Fields(json::F("high", &S::high), json::F("low", &S::low),
                        json::F("open", &S::open), json::F("close", &S::close),
                        json::F("volume", &S::volume));
  }
  friend bool operator==(const BucketSide&, const BucketSide&) = default;
};

struct BucketData {
  uint64_t id = 0;  // the order of creation over all buckets, from 0
  std::string open;
  uint32_t seconds = 0;
  BucketSide hive;
  BucketSide non_hive;  // HBD
  static constexpr auto JsonFields() {
    using B = BucketData;
    return json::Fields(json::F("id", &B::id), json::F("open", &B::open),
                        json::F("seconds", &B::seconds), json::F("hive", &B::hive),
                        json::F("non_hive", &B::non_hive));
  }
  friend bool operator==(const BucketData&, const BucketData&) = default;
};

// The bucket sizes kept, in seconds, smallest first.
inline constexpr uint32_t kBucketSizes[] = {15, 60, 300, 3600, 86400};

// One order, or NotFound.
[[nodiscard]] Result<LimitOrderData> GetLimitOrder(const Reader& r, std::string_view seller,
                                                   uint32_t orderid);
// Stores the order with its expiration entry (the expiration of an order
// never changes).
[[nodiscard]] Status SaveLimitOrder(Writer& w, const LimitOrderData& order);
// Removes the order and its expiration entry.
[[nodiscard]] Status DeleteLimitOrder(Writer& w, const LimitOrderData& order);
// The orders of one seller by orderid; with an empty seller, every order by
// seller and orderid.
[[nodiscard]] Result<std::vector<LimitOrderData>> LimitOrdersOf(const Reader& r,
                                                                std::string_view seller);
// Up to `limit` orders expiring at or before `by` (a time text), by
// expiration, then seller and orderid.
[[nodiscard]] Result<std::vector<LimitOrderData>> LimitOrdersDueBy(const Reader& r,
                                                                   std::string_view by,
                                                                   size_t limit);
// The id the next order gets: one past the highest ever handed out.
[[nodiscard]] Result<uint64_t> NextLimitOrderId(const Reader& r);

// Stores `fill` under the next sequence number (which it sets) and adds it
// to the bucket of each size that its date falls in.
[[nodiscard]] Status AddFill(Writer& w, FillData fill);
// Up to `limit` fills, the newest first.
[[nodiscard]] Result<std::vector<FillData>> NewestFills(const Reader& r, size_t limit);
// Up to `limit` fills dated from `start` to `end` (time texts, inclusive),
// the oldest first.
[[nodiscard]] Result<std::vector<FillData>> FillsBetween(const Reader& r, std::string_view start,
                                                         std::string_view end, size_t limit);
// The buckets of `seconds` opened from `start` to `end` (time texts,
// inclusive), the oldest first.
[[nodiscard]] Result<std::vector<BucketData>> BucketsBetween(const Reader& r, uint32_t seconds,
                                                             std::string_view start,
                                                             std::string_view end);

}  // namespace quillfin::state
