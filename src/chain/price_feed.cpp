#include "chain/price_feed.h"

#include <algorithm>
#include <vector>

#include "chain/witness_schedule.h"

namespace quillfin::chain {
namespace {

// a < b as prices, exactly: a.base / a.quote < b.base / b.quote.
bool cheaper(const HivePrice& a, const HivePrice& b) {
  return static_cast<__int128>(a.base) * b.quote < static_cast<__int128>(b.base) * a.quote;
}

}  // namespace

Result<std::optional<FeedPrices>> CurrentFeedPrices(const state::Reader& r) {
  Result<std::vector<RankedWitness>> ranked = WitnessesByVote(r);
  if (!ranked) return Fail(ranked.error());
  std::vector<HivePrice> feeds;
  for (size_t i = 0; i < ranked->size() && i < kScheduledWitnesses; ++i) {
    const state::WitnessData& w = (*ranked)[i].witness;
    if (w.feed_base > 0 && w.feed_quote > 0) feeds.push_back({w.feed_base, w.feed_quote});
  }
  if (feeds.empty()) return std::optional<FeedPrices>();
  std::stable_sort(feeds.begin(), feeds.end(), cheaper);
  return std::optional<FeedPrices>(
      FeedPrices{feeds[feeds.size() / 2], feeds.front(), feeds.back()});
}

}  // namespace quillfin::chain
