// The money arithmetic of the operations: an account's balances by symbol,
// overflow-checked changes and the vesting price. (An operation's amount is
// read as the chain reads it by readAmount, chain/validation_rules.h.) All
// of it is exact (base/amount.h): whole units of a symbol, no floating point.
//
// Thread safety: plain functions.
#pragma once

#include "base/amount.h"
#include "base/result.h"
#include "state/records.h"

namespace quillfin::chain {

// The liquid or savings balance of `symbol` (HIVE or HBD); nullptr for VESTS.
state::StoredAmount* LiquidBalance(state::AccountData& account, AssetSymbol symbol);
state::StoredAmount* SavingsBalance(state::AccountData& account, AssetSymbol symbol);

// Adds `delta` (taken in the balance's symbol) to `balance`. A result beyond
// signed 64 bits changes nothing and is refused (Error::Refused) with
// "amount overflow: <balance> + <delta>".
[[nodiscard]] Status AddTo(state::StoredAmount& balance, Amount delta);

// `hive` as VESTS at the head's price, total_vesting_shares per
// total_vesting_fund_hive, truncated toward zero (the chain's price
// arithmetic, in 128 bits); at the seeded price of 1 HIVE for 2000 VESTS
// when either total is not above zero. Refused (Error::Refused) with
// "amount overflow: <hive> as VESTS" when the result passes signed 64 bits.
[[nodiscard]] Result<Amount> HiveToVests(Amount hive, const state::DynamicProperties& props);
// `vests` as HIVE at the same price, truncated; refused likewise with
// "amount overflow: <vests> as HIVE".
[[nodiscard]] Result<Amount> VestsToHive(Amount vests, const state::DynamicProperties& props);

}  // namespace quillfin::chain
