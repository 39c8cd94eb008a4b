#include "chain/governance_power.h"

#include "chain/witness_schedule.h"
#include "state/witnesses.h"

namespace quillfin::chain {
namespace {

// The shares of `account` and of those proxying to it, `depth` levels of
// proxies deep at most.
Result<int64_t> withProxied(const state::Reader& r, const state::AccountData& account, int depth) {
  int64_t total = GovernancePower(account);
  if (depth == kMaxProxyDepth) return total;
  Result<std::vector<std::string>> proxiers = state::ProxiersOf(r, account.name);
  if (!proxiers) return Fail(proxiers.error());
  for (const std::string& name : *proxiers) {
    Result<state::AccountData> proxier = r.GetAccount(name);
    if (!proxier) {
      if (proxier.error().IsNotFound()) continue;
      return Fail(proxier.error());
    }
    if (proxier->proxy != account.name) continue;
    Result<int64_t> more = withProxied(r, *proxier, depth + 1);
    if (!more) return more;
    total += *more;
  }
  return total;
}

}  // namespace

Result<int64_t> GovernanceVoteWeight(const state::Reader& r, std::string_view account) {
  Result<state::AccountData> a = r.GetAccount(account);
  if (!a) return a.error().IsNotFound() ? Result<int64_t>(0) : Fail(a.error());
  if (!a->proxy.empty() || (a->can_vote.has_value() && !*a->can_vote)) return 0;
  return withProxied(r, *a, 0);
}

}  // namespace quillfin::chain
