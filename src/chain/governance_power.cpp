#include "chain/governance_power.h"

#include "chain/witness_schedule.h"

namespace quillfin::chain {

Result<int64_t> GovernanceVoteWeight(const state::Reader& r, std::string_view account) {
  Result<state::AccountData> a = r.GetAccount(account);
  if (!a) return a.error().IsNotFound() ? Result<int64_t>(0) : Fail(a.error());
  return GovernancePower(*a);
}

}  // namespace quillfin::chain
