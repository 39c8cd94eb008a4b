// The price of HIVE in HBD as the witnesses' feeds set it.
//
// The feeds counted are those the top kScheduledWitnesses witnesses by vote
// have published (chain/witness_schedule.h); the current median is the
// median of them (the middle one by price, the upper middle of an even
// count), as the chain takes it over its feed history, here one entry long:
// the median is recomputed from the feeds as they stand whenever it is read
// (feeds do not age out). A price is exact: HBD thousandths per HIVE
// thousandths, compared without rounding.
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "state/state.h"

namespace quillfin::chain {

struct HivePrice {
  int64_t base = 0;   // HBD thousandths
  int64_t quote = 0;  // HIVE thousandths
};

struct FeedPrices {
  HivePrice median;
  HivePrice min;
  HivePrice max;
};

// The feeds' median, lowest and highest price; nullopt when no counted
// witness has published a feed.
[[nodiscard]] Result<std::optional<FeedPrices>> CurrentFeedPrices(const state::Reader& r);

}  // namespace quillfin::chain
