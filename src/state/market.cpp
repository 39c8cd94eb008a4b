#include "state/market.h"

#include "base/timetext.h"
#include "state/keys.h"
#include "state/record_codec.h"

namespace quillfin::state {
namespace {

constexpr std::string_view kOrderPrefix = "order:";
constexpr std::string_view kOrderDuePrefix = "odue:";
constexpr std::string_view kFillPrefix = "fill:";
constexpr std::string_view kBucketPrefix = "mbkt:";
// The highest ids handed out, 8 bytes big-endian, so that an id is never
// given twice even after its record is gone.
constexpr std::string_view kLastOrderId = "seq:order";
constexpr std::string_view kLastBucketId = "seq:mbkt";

std::string ordersOf(std::string_view seller) {
  return std::string(kOrderPrefix).append(keys::OrderedText(seller));
}

std::string orderKey(std::string_view seller, uint32_t orderid) {
  std::string key = ordersOf(seller);
  keys::AppendBE32(key, orderid);
  return key;
}

std::string orderDueKey(const LimitOrderData& order) {
  std::string key(kOrderDuePrefix);
  key.append(keys::OrderedText(order.expiration)).append(keys::OrderedText(order.seller));
  keys::AppendBE32(key, order.orderid);
  return key;
}

std::string fillKey(std::string_view date, uint64_t sequence) {
  std::string key(kFillPrefix);
  key.append(keys::OrderedText(date));
  keys::AppendBE64(key, sequence);
  return key;
}

std::string bucketsOf(uint32_t seconds) {
  std::string key(kBucketPrefix);
  keys::AppendBE32(key, seconds);
  return key;
}

std::string bucketKey(uint32_t seconds, std::string_view open) {
  return bucketsOf(seconds).append(keys::OrderedText(open));
}

// The counter under `key`: its value, or nullopt when none was written.
Result<std::optional<uint64_t>> counter(const Reader& r, std::string_view key) {
  Result<std::string> last = r.GetRaw(key);
  if (!last) {
    if (last.error().IsNotFound()) return std::optional<uint64_t>();
    return Fail(last.error());
  }
  if (last->size() != 8) return std::optional<uint64_t>();
  return std::optional<uint64_t>(keys::ReadBE64(*last));
}

Result<uint64_t> nextId(const Reader& r, std::string_view key) {
  Result<std::optional<uint64_t>> last = counter(r, key);
  if (!last) return Fail(last.error());
  return *last ? **last + 1 : 0;
}

// Raises the counter under `key` to `id` when it is below.
Status claimId(Writer& w, std::string_view key, uint64_t id) {
  Result<std::optional<uint64_t>> last = counter(w, key);
  if (!last) return Fail(last.error());
  if (*last && **last >= id) return Ok();
  std::string value;
  keys::AppendBE64(value, id);
  return w.PutRaw(key, value);
}

// a_num / a_den against b_num / b_den, all positive: <0, 0 or >0.
int comparePrices(int64_t a_num, int64_t a_den, int64_t b_num, int64_t b_den) {
  const __int128 l = static_cast<__int128>(a_num) * b_den;
  const __int128 r = static_cast<__int128>(b_num) * a_den;
  return l < r ? -1 : (l > r ? 1 : 0);
}

Status addToBucket(Writer& w, uint32_t seconds, int64_t at, const FillData& fill) {
  const int64_t hive = fill.Hive(), hbd = fill.Hbd();
  const std::string open = FormatTimeText(at - at % seconds);
  const std::string key = bucketKey(seconds, open);
  Result<BucketData> found = getRecord<BucketData>(w, key);
  if (!found && !found.error().IsNotFound()) return Fail(found.error());
  BucketData bucket;
  if (!found) {
    Result<uint64_t> id = nextId(w, kLastBucketId);
    if (!id) return Fail(id.error());
    if (Status s = claimId(w, kLastBucketId, *id); !s) return s;
    bucket.id = *id;
    bucket.open = open;
    bucket.seconds = seconds;
    bucket.hive = BucketSide{hive, hive, hive, hive, hive};
    bucket.non_hive = BucketSide{hbd, hbd, hbd, hbd, hbd};
  } else {
    bucket = std::move(*found);
    bucket.hive.volume += hive;
    bucket.non_hive.volume += hbd;
    bucket.hive.close = hive;
    bucket.non_hive.close = hbd;
    if (comparePrices(hbd, hive, bucket.non_hive.high, bucket.hive.high) > 0) {
      bucket.hive.high = hive;
      bucket.non_hive.high = hbd;
    }
    if (comparePrices(hbd, hive, bucket.non_hive.low, bucket.hive.low) < 0) {
      bucket.hive.low = hive;
      bucket.non_hive.low = hbd;
    }
  }
  return saveRecord(w, key, bucket);
}

}  // namespace

Result<LimitOrderData> GetLimitOrder(const Reader& r, std::string_view seller, uint32_t orderid) {
  return getRecord<LimitOrderData>(r, orderKey(seller, orderid));
}

Status SaveLimitOrder(Writer& w, const LimitOrderData& order) {
  if (Status s = claimId(w, kLastOrderId, order.id); !s) return s;
  if (Status s = w.PutRaw(orderDueKey(order), ""); !s) return s;
  return saveRecord(w, orderKey(order.seller, order.orderid), order);
}

Status DeleteLimitOrder(Writer& w, const LimitOrderData& order) {
  if (Status s = w.DeleteRaw(orderDueKey(order)); !s) return s;
  return w.DeleteRaw(orderKey(order.seller, order.orderid));
}

Result<std::vector<LimitOrderData>> LimitOrdersOf(const Reader& r, std::string_view seller) {
  const std::string prefix = seller.empty() ? std::string(kOrderPrefix) : ordersOf(seller);
  return decodeAll<LimitOrderData>(r.ScanRange(prefix, "", Direction::kForward, kNoLimit));
}

Result<std::vector<LimitOrderData>> LimitOrdersDueBy(const Reader& r, std::string_view by,
                                                     size_t limit) {
  std::vector<LimitOrderData> out;
  Status failed = Ok();
  Status s = r.Scan(kOrderDuePrefix, "", Direction::kForward, kNoLimit,
                    [&](std::string_view key, std::string_view) {
                      std::string_view rest = key.substr(kOrderDuePrefix.size());
                      std::optional<std::string> expiration = keys::TakeOrderedText(rest);
                      if (!expiration || *expiration > by || out.size() >= limit) return false;
                      std::optional<std::string> seller = keys::TakeOrderedText(rest);
                      if (!seller || rest.size() != 4) return true;
                      Result<LimitOrderData> order =
                          GetLimitOrder(r, *seller, keys::ReadBE32(rest));
                      if (order) {
                        out.push_back(std::move(*order));
                      } else if (!order.error().IsNotFound()) {
                        failed = Fail(order.error());
                        return false;
                      }
                      return true;
                    });
  if (!s) return Fail(s.error());
  if (!failed) return Fail(failed.error());
  return out;
}

Result<uint64_t> NextLimitOrderId(const Reader& r) { return nextId(r, kLastOrderId); }

Status AddFill(Writer& w, FillData fill) {
  uint64_t next = 0;
  Status s =
      w.Scan(kFillPrefix, "", Direction::kBackward, 1, [&](std::string_view key, std::string_view) {
        if (key.size() >= 8) next = keys::ReadBE64(key.substr(key.size() - 8)) + 1;
        return false;
      });
  if (!s) return s;
  fill.sequence = next;
  Result<int64_t> at = ParseTimeText(fill.date);
  if (!at) return Fail(at.error().Wrap("fill date"));
  for (uint32_t seconds : kBucketSizes) {
    if (Status b = addToBucket(w, seconds, *at, fill); !b) return b;
  }
  return saveRecord(w, fillKey(fill.date, next), fill);
}

Result<std::vector<FillData>> NewestFills(const Reader& r, size_t limit) {
  return decodeAll<FillData>(r.ScanRange(kFillPrefix, "", Direction::kBackward, limit));
}

Result<std::vector<FillData>> FillsBetween(const Reader& r, std::string_view start,
                                           std::string_view end, size_t limit) {
  std::vector<FillData> out;
  const std::string from = std::string(kFillPrefix).append(keys::OrderedText(start));
  Status s = r.Scan(kFillPrefix, from, Direction::kForward, kNoLimit,
                    [&](std::string_view key, std::string_view value) {
                      if (out.size() >= limit) return false;
                      Result<FillData> fill = decode<FillData>(key, value);
                      if (!fill) return true;
                      if (fill->date > end) return false;
                      out.push_back(std::move(*fill));
                      return true;
                    });
  if (!s) return Fail(s.error());
  return out;
}

Result<std::vector<BucketData>> BucketsBetween(const Reader& r, uint32_t seconds,
                                               std::string_view start, std::string_view end) {
  std::vector<BucketData> out;
  const std::string prefix = bucketsOf(seconds);
  const std::string from = prefix + keys::OrderedText(start);
  Status s = r.Scan(prefix, from, Direction::kForward, kNoLimit,
                    [&](std::string_view key, std::string_view value) {
                      Result<BucketData> bucket = decode<BucketData>(key, value);
                      if (!bucket) return true;
                      if (bucket->open > end) return false;
                      out.push_back(std::move(*bucket));
                      return true;
                    });
  if (!s) return Fail(s.error());
  return out;
}

}  // namespace quillfin::state
