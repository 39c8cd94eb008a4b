#include "chain/balances.h"

namespace quillfin::chain {

state::StoredAmount* LiquidBalance(state::AccountData& account, AssetSymbol symbol) {
  if (symbol == AssetSymbol::kHive) return &account.balance;
  if (symbol == AssetSymbol::kHbd) return &account.hbd_balance;
  return nullptr;
}

state::StoredAmount* SavingsBalance(state::AccountData& account, AssetSymbol symbol) {
  if (symbol == AssetSymbol::kHive) return &account.savings_balance;
  if (symbol == AssetSymbol::kHbd) return &account.savings_hbd_balance;
  return nullptr;
}

Status AddTo(state::StoredAmount& balance, Amount delta) {
  Result<Amount> sum = Add(balance.value(), Amount{delta.units, balance.symbol()});
  if (!sum) return Fail(Error::Refused(sum.error().message()));
  balance = *sum;
  return Ok();
}

namespace {

// `units` times the head's `num` / `den` total (the vesting price one way or
// the other), truncated; at `fallback_num` / `fallback_den` when either total
// is not above zero. nullopt when the result passes signed 64 bits.
Result<int64_t> atVestingPrice(int64_t units, int64_t num, int64_t den, int64_t fallback_num,
                               int64_t fallback_den) {
  if (num > 0 && den > 0) return MulDiv(units, num, den);
  return MulDiv(units, fallback_num, fallback_den);
}

}  // namespace

Result<Amount> HiveToVests(Amount hive, const state::DynamicProperties& props) {
  // 1 HIVE (1000 units) for 2000 VESTS (2,000,000,000 units).
  Result<int64_t> vests = atVestingPrice(hive.units, props.total_vesting_shares.value().units,
                                         props.total_vesting_fund_hive.value().units, 2000000, 1);
  if (!vests) return Fail(Error::Refused("amount overflow: " + hive.String() + " as VESTS"));
  return Amount::Vests(*vests);
}

Result<Amount> VestsToHive(Amount vests, const state::DynamicProperties& props) {
  Result<int64_t> hive = atVestingPrice(vests.units, props.total_vesting_fund_hive.value().units,
                                        props.total_vesting_shares.value().units, 1, 2000000);
  if (!hive) return Fail(Error::Refused("amount overflow: " + vests.String() + " as HIVE"));
  return Amount::Hive(*hive);
}

}  // namespace quillfin::chain
