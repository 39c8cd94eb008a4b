#include "chain/claimed_accounts.h"

#include <fmt/format.h>

#include "base/amount.h"
#include "chain/balances.h"
#include "chain/held_money.h"
#include "chain/validation_rules.h"

namespace quillfin::chain {

Status validateClaimAccount(const state::Reader& st, const crypto::ClaimAccountBody& op) {
  Result<std::optional<state::AccountData>> creator = findAccount(st, op.creator);
  if (!creator) return Fail(creator.error());
  if (!*creator) return Fail(fmt::format("Account {} doesn't exist", op.creator));
  const Amount fee = amountOf(op.fee);
  if (fee.units != 0 && fee.units != kAccountCreationFee) {
    return Fail(fmt::format(
        "Must pay the exact account creation fee (or zero if subsidy is to be used). paid: {} "
        "fee: {}",
        fee.String(), Amount::Hive(kAccountCreationFee).String()));
  }
  if ((*creator)->balance.value().units < fee.units) {
    return Fail("Insufficient balance to create account.");
  }
  return Ok();
}

Status mutateClaimAccount(state::Writer& st, const crypto::ClaimAccountBody& op, MutationLog& log) {
  Result<std::optional<state::AccountData>> found = findAccount(st, op.creator);
  if (!found) return Fail(found.error());
  if (!*found) return Ok();
  state::AccountData& creator = **found;
  const Amount fee = amountOf(op.fee);
  if (fee.symbol == AssetSymbol::kHive && fee.units > 0) {
    if (Status s = AddTo(creator.balance, Amount::Hive(-fee.units)); !s) return s;
  }
  creator.pending_claimed_accounts = creator.pending_claimed_accounts.value_or(0) + 1;
  const uint32_t pending = *creator.pending_claimed_accounts;
  if (Status s = st.SaveAccount(std::move(creator)); !s) return s;
  log.push_back(
      fmt::format("State Mutated (Claim Account): @{} holds {} claimed", op.creator, pending));
  return Ok();
}

Status validateCreateClaimedAccount(const state::Reader& st, const AccountCreateRecord& op) {
  Result<std::optional<state::AccountData>> creator = findAccount(st, op.creator);
  if (!creator) return Fail(creator.error());
  if (!*creator || (*creator)->pending_claimed_accounts.value_or(0) == 0) {
    return Fail(fmt::format("{} has no claimed accounts to create", op.creator));
  }
  Result<std::optional<state::AccountData>> existing = findAccount(st, op.new_account_name);
  if (!existing) return Fail(existing.error());
  if (*existing) return Fail(fmt::format("Account {} already exists.", op.new_account_name));
  return Ok();
}

Status mutateCreateClaimedAccount(state::Writer& st, const AccountCreateRecord& op,
                                  MutationLog& log) {
  Result<std::optional<state::AccountData>> found = findAccount(st, op.creator);
  if (!found) return Fail(found.error());
  if (!*found || (*found)->pending_claimed_accounts.value_or(0) == 0) return Ok();
  state::AccountData& creator = **found;
  creator.pending_claimed_accounts = *creator.pending_claimed_accounts - 1;
  if (Status s = st.SaveAccount(std::move(creator)); !s) return s;
  AccountCreateRecord free = op;
  free.fee = crypto::Asset{"0.000 HIVE"};
  if (Status s = mutateAccountCreate(st, free, log); !s) return s;
  // As the chain gives a claimed account: the account fee's worth in VESTS
  // as its first resource credits (max_rc_creation_adjustment).
  Result<std::optional<state::AccountData>> made = findAccount(st, op.new_account_name);
  if (!made) return Fail(made.error());
  Result<state::DynamicProperties> props = st.GetDynamicProperties();
  if (!props) return Fail(props.error());
  if (*made) {
    if (Result<Amount> vests = HiveToVests(Amount::Hive(kAccountCreationFee), *props)) {
      (*made)->rc_adjustment = vests->units;
      if (Status s = st.SaveAccount(std::move(**made)); !s) return s;
    }
  }
  const std::string no_vests = Amount::Vests(0).String();
  return RecordOperationVirtualOp(
      st, "account_created",
      json::Value::Record()
          .Set("new_account_name", json::Value::String(op.new_account_name))
          .Set("creator", json::Value::String(op.creator))
          .Set("initial_vesting_shares", json::Value::String(no_vests))
          .Set("initial_delegation", json::Value::String(no_vests)));
}

}  // namespace quillfin::chain
