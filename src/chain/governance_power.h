// How much one account's governance votes weigh, for witness and proposal
// votes alike: its own vesting shares (in millionths of a VESTS) together
// with those of the accounts that proxy their votes to it; an account that
// proxies its votes away, or has declined voting rights, weighs nothing.
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "state/state.h"

namespace quillfin::chain {

// How many accounts deep votes are proxied: an account's weight holds its
// proxiers' shares, theirs, and so on, four levels at most.
inline constexpr int kMaxProxyDepth = 4;

// The weight of `account`'s votes; 0 for an account that is not stored.
[[nodiscard]] Result<int64_t> GovernanceVoteWeight(const state::Reader& r,
                                                   std::string_view account);

}  // namespace quillfin::chain
