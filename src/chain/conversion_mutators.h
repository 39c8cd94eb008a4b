// Conversions between HBD and HIVE, as the chain makes them.
//
// convert (HBD to HIVE) takes the HBD at once and holds it as a request
// (state::ConvertRequestData) that fills three and a half days later at
// the feed's median price as it stands then: fill_convert_request.
//
// collateralized_convert (HIVE to HBD) takes all the HIVE as collateral and
// pays HBD at once for half of it at the lowest feed price, less a 5% fee
// (collateralized_convert_immediate_conversion). Three and a half days later
// the HIVE that HBD is worth at the median price, plus the 5% fee, is kept
// and the rest of the collateral is returned:
// fill_collateralized_convert_request {amount_in: the HIVE kept, amount_out:
// the HBD paid, excess_collateral}. Collateral worth less than that is all
// kept. (The chain's global limits on printing HBD are not modelled: the
// print rate is always full.)
//
// A request due while no feed is published waits an hour at a time, as the
// chain skips conversions then.
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "chain/due_effects.h"
#include "chain/mutators.h"
#include "chain/price_feed.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// How long a conversion waits: three and a half days.
inline constexpr int64_t kConversionDelay = 302400;
// The fee of a collateralized conversion, in basis points (5%).
inline constexpr int64_t kCollateralizedConversionFee = 500;
// The collateral is twice what is converted at once.
inline constexpr int64_t kConversionCollateralRatio = 20000;

// ---- The chain's price arithmetic (128 bits, truncated toward zero) ----

// HBD thousandths as HIVE at `price`: hbd × quote / base.
[[nodiscard]] Result<int64_t> HbdAsHive(int64_t hbd, const HivePrice& price);
// HIVE as HBD with `fee` basis points taken on the HIVE side:
// hive × base × 10000 / (quote × (10000 + fee)).
[[nodiscard]] Result<int64_t> HiveAsHbdWithFee(int64_t hive, const HivePrice& price, int64_t fee);
// HBD as the HIVE it costs with `fee` basis points added on the HIVE side:
// hbd × quote × (10000 + fee) / (base × 10000).
[[nodiscard]] Result<int64_t> HbdAsHiveWithFee(int64_t hbd, const HivePrice& price, int64_t fee);
// The HBD a collateralized conversion of `collateral` HIVE pays at once at
// the lowest feed price: half the collateral, less the fee.
[[nodiscard]] Result<int64_t> CollateralizedHbd(int64_t collateral, const HivePrice& min_price);

// Refused, in the chain's order and texts: the owner's HBD cannot pay
// (CheckLiquid, chain/held_money.h); "Cannot convert HBD because there is no
// price feed."; a request of the owner with that requestid is pending
// ("could not insert object, most likely a uniqueness constraint was
// violated"). Applied: the HBD leaves the owner's balance, the request is
// due at the head time plus kConversionDelay.
[[nodiscard]] Status validateConvert(const state::Reader& st, const crypto::ConvertBody& op);
[[nodiscard]] Status mutateConvert(state::Writer& st, const crypto::ConvertBody& op,
                                   MutationLog& log);

// Refused: the owner's HIVE cannot pay; "Cannot convert HIVE because there
// is no price feed."; "Amount of collateral too low - conversion gives no
// HBD"; the same uniqueness text. Applied: the HIVE leaves the balance, the
// HBD of CollateralizedHbd arrives, the request is due at the head time plus
// kConversionDelay, and collateralized_convert_immediate_conversion
// {owner, requestid, hbd_out} is left in the block.
[[nodiscard]] Status validateCollateralizedConvert(const state::Reader& st,
                                                   const crypto::CollateralizedConvertBody& op);
[[nodiscard]] Status mutateCollateralizedConvert(state::Writer& st,
                                                 const crypto::CollateralizedConvertBody& op,
                                                 MutationLog& log);

// The HBD conversions due by `by` (a due source): each pays the owner the
// HIVE at the median price and leaves fill_convert_request {owner,
// requestid, amount_in, amount_out}.
[[nodiscard]] Result<std::vector<DueEffect>> ConversionsDue(state::Txn& txn, int64_t by,
                                                            size_t limit);

// The collateralized conversions due by `by` (a due source), settled as
// described above.
[[nodiscard]] Result<std::vector<DueEffect>> CollateralizedConversionsDue(state::Txn& txn,
                                                                          int64_t by, size_t limit);

}  // namespace quillfin::chain
