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

Result<Amount> HiveToVests(Amount hive, const state::DynamicProperties& props) {
  const int64_t fund = props.total_vesting_fund_hive.value().units;
  const int64_t shares = props.total_vesting_shares.value().units;
  // 1 HIVE (1000 units) for 2000 VESTS (2,000,000,000 units).
  Result<int64_t> vests =
      fund > 0 && shares > 0 ? MulDiv(hive.units, shares, fund) : MulDiv(hive.units, 2000000, 1);
  if (!vests) return Fail(Error::Refused("amount overflow: " + hive.String() + " as VESTS"));
  return Amount::Vests(*vests);
}

}  // namespace quillfin::chain
