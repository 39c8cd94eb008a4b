// What the operations that hold money for later (conversions, escrows,
// recurrent transfers) share: the head time their rules compare with, the
// chain's balance check, moving liquid money in and out of an account, and
// the virtual operations an operation itself leaves.
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/amount.h"
#include "base/result.h"
#include "json/value.h"
#include "state/records.h"
#include "state/state.h"

namespace quillfin::chain {

// The head block's time, seconds since the epoch (the wall clock's now when
// the head's time does not read).
[[nodiscard]] Result<int64_t> HeadTime(const state::Reader& st);

// The chain's refusal of a liquid balance that cannot pay `required` (HIVE
// or HBD): "Account <name> does not have sufficient funds for balance
// adjustment. Required: -<required>, Available: <balance>"; Ok when it can.
[[nodiscard]] Status CheckLiquid(const state::AccountData& account, const Amount& required);

// Adds `delta` (HIVE or HBD, either sign) to the liquid balance of `name`;
// an account that is not stored, or an amount of another symbol, changes
// nothing. Fails only with a store error or an overflow (Error::Refused).
[[nodiscard]] Status AddLiquid(state::Writer& st, std::string_view name, const Amount& delta);

// Adds `delta` to one of the counts an account keeps of what it has open
// (state::AccountData::pending_transfers, open_recurrent_transfers), never
// below zero; an account that is not stored changes nothing.
[[nodiscard]] Status CountOpen(state::Writer& st, std::string_view name,
                               std::optional<uint16_t> state::AccountData::*count, int delta);

// Stores `name` {body} as a virtual operation of the block the running
// operation goes into (the one after the head), at that block's time, left
// by the transaction being applied: it follows that transaction and names
// it (state::Writer::HoldVirtualOp).
[[nodiscard]] Status RecordOperationVirtualOp(state::Writer& st, std::string name,
                                              json::Value body);

}  // namespace quillfin::chain
