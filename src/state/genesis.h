// Genesis files: the accounts and chain head a fresh store starts with
// (-genesis FILE) instead of the seeded alice and bob.
//
// The file is JSON:
//   {"head_block_number": 5000,              optional (default 100000000)
//    "time": "2024-01-01T00:00:00",          optional (default: now)
//    "accounts": [
//      {"name": "carol",
//       "balance": "10.000 HIVE", "hbd_balance": "1.000 HBD",
//       "vesting_shares": "1000.000000 VESTS",
//       "savings_balance": "0.000 HIVE", "savings_hbd_balance": "0.000 HBD",
//       "json_metadata": "{}",
//       "keys": {"owner": "STM...", "active": "STM...", "posting": "STM...", "memo": "STM..."}},
//      ...]}
// Every amount is optional (zero), "keys" too: without it key pairs are made
// as for the seeded accounts (from -keys-seed, else at random) and the
// record keeps their private keys; with it "active" is required and the
// other roles default to it.
//
// Thread safety: a plain function.
#pragma once

#include <string>

#include "base/result.h"
#include "state/state.h"

namespace quillfin::state {

// The genesis at `path`. Fails with "cannot read genesis file <path>:
// <cause>", naming the member at fault.
[[nodiscard]] Result<Genesis> ReadGenesisFile(const std::string& path);

}  // namespace quillfin::state
