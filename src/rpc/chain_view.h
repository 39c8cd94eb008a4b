// The chain-wide figures as clients read them: the full head record of
// get_dynamic_global_properties, and the median price it agrees with.
//
// The stored head record (state::DynamicProperties) keeps what moves: the
// head, the vesting totals, the supplies (grown by inflation and payouts,
// chain/reward_mutators.h) and the reward balances' pending VESTS; the other
// members of a real node's answer are fixed figures of the mock chain,
// chosen to agree with each other, with the chain properties
// (hbd_interest_rate 1500, the rate savings interest is paid at, and
// maximum_block_size 65536) and with the feed: virtual_supply is
// current_supply plus current_hbd_supply at the seeded median price, and the
// HBD share stays below hbd_start_percent, so the print rate is full.
//
// Thread safety: pure functions and constants.
#pragma once

#include "json/value.h"
#include "rpc/api_form.h"
#include "state/records.h"

namespace quillfin::rpc {

// The median price of HIVE, base per quote, as the catalogue's feed answers
// give it (get_current_median_history_price, get_feed_history,
// get_current_price_feed).
inline constexpr char kMedianPriceBase[] = "0.250 HBD";
inline constexpr char kMedianPriceQuote[] = "1.000 HIVE";

// The witness the head view names as producing: the seeded one.
inline constexpr char kBlockWitness[] = "initminer";

// The 45 members of a real node's get_dynamic_global_properties, in its
// order, built from `props`. head_block_id is always BlockID of the head, so
// it matches the "block_id" of the head block. The appbase form adds a
// numeric "id" first and writes assets as NAI objects.
json::Value HeadView(const state::DynamicProperties& props, ApiForm form);

}  // namespace quillfin::rpc
