#include "chain/held_money.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/timetext.h"
#include "chain/balances.h"
#include "chain/mutators.h"
#include "state/head.h"

namespace quillfin::chain {

Result<int64_t> HeadTime(const state::Reader& st) {
  Result<state::DynamicProperties> props = st.GetDynamicProperties();
  if (!props) return Fail(props.error());
  return ParseTimeText(props->time).value_or(NowUnix());
}

Status CheckLiquid(const state::AccountData& account, const Amount& required) {
  if (required.units <= 0 || required.symbol == AssetSymbol::kVests) return Ok();
  const Amount available =
      required.symbol == AssetSymbol::kHive ? account.balance.value() : account.hbd_balance.value();
  if (available.units >= required.units) return Ok();
  return Fail(fmt::format(
      "Account {} does not have sufficient funds for balance adjustment. Required: {}, "
      "Available: {}",
      account.name, Amount{-required.units, required.symbol}.String(), available.String()));
}

Status AddLiquid(state::Writer& st, std::string_view name, const Amount& delta) {
  if (delta.units == 0) return Ok();
  Result<std::optional<state::AccountData>> account = findAccount(st, name);
  if (!account) return Fail(account.error());
  if (!*account) return Ok();
  state::StoredAmount* balance = LiquidBalance(**account, delta.symbol);
  if (balance == nullptr) return Ok();
  if (Status s = AddTo(*balance, delta); !s) return s;
  return st.SaveAccount(std::move(**account));
}

Status CountOpen(state::Writer& st, std::string_view name,
                 std::optional<uint16_t> state::AccountData::*count, int delta) {
  Result<std::optional<state::AccountData>> account = findAccount(st, name);
  if (!account) return Fail(account.error());
  if (!*account) return Ok();
  std::optional<uint16_t>& n = (**account).*count;
  const int next = std::clamp(int{n.value_or(0)} + delta, 0, int{UINT16_MAX});
  n = next == 0 ? std::nullopt : std::optional<uint16_t>(static_cast<uint16_t>(next));
  return st.SaveAccount(std::move(**account));
}

Status RecordOperationVirtualOp(state::Writer& st, std::string name, json::Value body) {
  Result<state::DynamicProperties> props = st.GetDynamicProperties();
  if (!props) return Fail(props.error());
  state::VirtualOpData op;
  op.block = props->head_block_number + 1;
  op.timestamp = state::BlockTimeText(*props, op.block);
  op.op = json::Value::Array({json::Value::String(std::move(name)), std::move(body)});
  return st.HoldVirtualOp(std::move(op));
}

}  // namespace quillfin::chain
