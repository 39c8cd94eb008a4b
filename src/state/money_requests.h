// The store's records of money that waits: HBD conversions, collateralized
// conversions, escrows and recurrent transfers. Each kind is kept under its
// chain key and, while something about it falls due, under a key of that
// time, so that what is due by a time is read without walking the rest:
//
//   "cvr:"  + T(owner) + be32 requestid      -> ConvertRequestData JSON
//   "cvrd:" + T(conversion_date) + be64 id   -> the "cvr:" key
//   "ccv:"  + T(owner) + be32 requestid      -> CollateralizedConvertData JSON
//   "ccvd:" + T(conversion_date) + be64 id   -> the "ccv:" key
//   "esc:"  + T(from) + be32 escrow_id       -> EscrowData JSON
//   "escd:" + T(ratification_deadline) + be64 id -> the "esc:" key, while
//                                               the escrow is not approved by both
//   "rtr:"  + T(from) + T(to) + 1 byte pair_id -> RecurrentTransferData JSON
//   "rtrd:" + T(trigger_date) + be64 id      -> the "rtr:" key
//   "seq:"  + kind ("cvr", "ccv", "esc", "rtr"; "wdr", "swd", "dret" for
//           withdraw routes, savings withdrawals, delegation returns) -> be64, the next id
//   "seq:rtr-done"                           -> the time text before which every
//                                               recurrent transfer execution is done
//
// Ids are given in creation order from 0, one count per kind, as the chain
// numbers its objects. Money is held exactly, in the smallest unit of its
// symbol. A save replaces the record under the same key together with its
// time entry; a removal takes both away (a record not stored is no error).
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/bind.h"
#include "state/state.h"

namespace quillfin::state {

// HBD that converts to HIVE at conversion_date, at the median price then.
struct ConvertRequestData {
  uint64_t id = 0;
  std::string owner;
  uint32_t requestid = 0;
  int64_t amount = 0;  // HBD thousandths
  std::string conversion_date;

  static constexpr auto JsonFields() {
    using C = ConvertRequestData;
    return json::Fields(json::F("id", &C::id), json::F("owner", &C::owner),
                        json::F("requestid", &C::requestid), json::F("amount", &C::amount),
                        json::F("conversion_date", &C::conversion_date));
  }
  friend bool operator==(const ConvertRequestData&, const ConvertRequestData&) = default;
};

// HIVE collateral held for HBD already paid out; what the HBD is worth at
// conversion_date is kept, the rest returned.
struct CollateralizedConvertData {
  uint64_t id = 0;
  std::string owner;
  uint32_t requestid = 0;
  int64_t collateral_amount = 0;  // HIVE thousandths
  int64_t converted_amount = 0;   // HBD thousandths
  std::string conversion_date;

  static constexpr auto JsonFields() {
    using C = CollateralizedConvertData;
    return json::Fields(json::F("id", &C::id), json::F("owner", &C::owner),
                        json::F("requestid", &C::requestid),
                        json::F("collateral_amount", &C::collateral_amount),
                        json::F("converted_amount", &C::converted_amount),
                        json::F("conversion_date", &C::conversion_date));
  }
  friend bool operator==(const CollateralizedConvertData&,
                         const CollateralizedConvertData&) = default;
};

// Money `from` holds in escrow for `to`, with `agent` to settle disputes.
struct EscrowData {
  uint64_t id = 0;
  uint32_t escrow_id = 0;
  std::string from;
  std::string to;
  std::string agent;
  std::string ratification_deadline;
  std::string escrow_expiration;
  int64_t hbd_balance = 0;   // HBD thousandths
  int64_t hive_balance = 0;  // HIVE thousandths
  std::string pending_fee;   // HIVE or HBD, as Amount::String writes it
  bool to_approved = false;
  bool agent_approved = false;
  bool disputed = false;

  bool Approved() const { return to_approved && agent_approved; }

  static constexpr auto JsonFields() {
    using E = EscrowData;
    return json::Fields(
        json::F("id", &E::id), json::F("escrow_id", &E::escrow_id), json::F("from", &E::from),
        json::F("to", &E::to), json::F("agent", &E::agent),
        json::F("ratification_deadline", &E::ratification_deadline),
        json::F("escrow_expiration", &E::escrow_expiration),
        json::F("hbd_balance", &E::hbd_balance), json::F("hive_balance", &E::hive_balance),
        json::F("pending_fee", &E::pending_fee), json::F("to_approved", &E::to_approved),
        json::F("agent_approved", &E::agent_approved), json::F("disputed", &E::disputed));
  }
  friend bool operator==(const EscrowData&, const EscrowData&) = default;
};

// A transfer repeated every `recurrence` hours, next at trigger_date.
struct RecurrentTransferData {
  uint64_t id = 0;
  std::string trigger_date;
  std::string from;
  std::string to;
  std::string amount;  // HIVE or HBD, as Amount::String writes it
  std::string memo;
  uint16_t recurrence = 0;  // hours
  uint32_t consecutive_failures = 0;
  uint16_t remaining_executions = 0;
  uint8_t pair_id = 0;

  static constexpr auto JsonFields() {
    using R = RecurrentTransferData;
    return json::Fields(
        json::F("id", &R::id), json::F("trigger_date", &R::trigger_date), json::F("from", &R::from),
        json::F("to", &R::to), json::F("amount", &R::amount), json::F("memo", &R::memo),
        json::F("recurrence", &R::recurrence),
        json::F("consecutive_failures", &R::consecutive_failures),
        json::F("remaining_executions", &R::remaining_executions), json::F("pair_id", &R::pair_id));
  }
  friend bool operator==(const RecurrentTransferData&, const RecurrentTransferData&) = default;
};

// The next id of a kind (those above), counted up.
[[nodiscard]] Result<uint64_t> TakeMoneyRequestId(Writer& w, std::string_view kind);

// ---- HBD conversions ----

// One request, or NotFound.
[[nodiscard]] Result<ConvertRequestData> GetConvertRequest(const Reader& r, std::string_view owner,
                                                           uint32_t requestid);
[[nodiscard]] Status SaveConvertRequest(Writer& w, const ConvertRequestData& c);
[[nodiscard]] Status DeleteConvertRequest(Writer& w, std::string_view owner, uint32_t requestid);
// Up to `limit` requests from (owner, requestid) on, by owner, then requestid.
[[nodiscard]] Result<std::vector<ConvertRequestData>> ConvertRequestsFrom(const Reader& r,
                                                                          std::string_view owner,
                                                                          uint32_t requestid,
                                                                          size_t limit);
// Every request of `owner`, by requestid.
[[nodiscard]] Result<std::vector<ConvertRequestData>> ConvertRequestsOf(const Reader& r,
                                                                        std::string_view owner);
// Up to `limit` requests from (date, id) on, by conversion date, then id;
// with `by`, only those dated at or before it.
[[nodiscard]] Result<std::vector<ConvertRequestData>> ConvertRequestsByDate(
    const Reader& r, std::string_view date, uint64_t id, size_t limit,
    std::optional<std::string_view> by = std::nullopt);

// ---- Collateralized conversions (the same readers) ----

[[nodiscard]] Result<CollateralizedConvertData> GetCollateralizedConvert(const Reader& r,
                                                                         std::string_view owner,
                                                                         uint32_t requestid);
[[nodiscard]] Status SaveCollateralizedConvert(Writer& w, const CollateralizedConvertData& c);
[[nodiscard]] Status DeleteCollateralizedConvert(Writer& w, std::string_view owner,
                                                 uint32_t requestid);
[[nodiscard]] Result<std::vector<CollateralizedConvertData>> CollateralizedConvertsFrom(
    const Reader& r, std::string_view owner, uint32_t requestid, size_t limit);
[[nodiscard]] Result<std::vector<CollateralizedConvertData>> CollateralizedConvertsOf(
    const Reader& r, std::string_view owner);
[[nodiscard]] Result<std::vector<CollateralizedConvertData>> CollateralizedConvertsByDate(
    const Reader& r, std::string_view date, uint64_t id, size_t limit,
    std::optional<std::string_view> by = std::nullopt);

// ---- Escrows ----

[[nodiscard]] Result<EscrowData> GetEscrow(const Reader& r, std::string_view from,
                                           uint32_t escrow_id);
// Kept under its ratification deadline only while not approved by both.
[[nodiscard]] Status SaveEscrow(Writer& w, const EscrowData& e);
[[nodiscard]] Status DeleteEscrow(Writer& w, std::string_view from, uint32_t escrow_id);
// Up to `limit` escrows from (from, escrow_id) on, by from, then escrow_id.
[[nodiscard]] Result<std::vector<EscrowData>> EscrowsFrom(const Reader& r, std::string_view from,
                                                          uint32_t escrow_id, size_t limit);
[[nodiscard]] Result<std::vector<EscrowData>> EscrowsOf(const Reader& r, std::string_view from);
// Up to `limit` escrows not approved by both, from (deadline, id) on, by
// ratification deadline, then id; with `by`, only those due at or before it.
[[nodiscard]] Result<std::vector<EscrowData>> UnapprovedEscrowsByDeadline(
    const Reader& r, std::string_view deadline, uint64_t id, size_t limit,
    std::optional<std::string_view> by = std::nullopt);

// ---- Recurrent transfers ----

[[nodiscard]] Result<RecurrentTransferData> GetRecurrentTransfer(const Reader& r,
                                                                 std::string_view from,
                                                                 std::string_view to,
                                                                 uint8_t pair_id);
[[nodiscard]] Status SaveRecurrentTransfer(Writer& w, const RecurrentTransferData& t);
[[nodiscard]] Status DeleteRecurrentTransfer(Writer& w, std::string_view from, std::string_view to,
                                             uint8_t pair_id);
// Every recurrent transfer from `from`, by recipient, then pair id.
[[nodiscard]] Result<std::vector<RecurrentTransferData>> RecurrentTransfersOf(
    const Reader& r, std::string_view from);
// Up to `limit` transfers triggered at or before `by`, by trigger date, then
// id, from the time SetRecurrentTransfersDoneBefore last set on.
[[nodiscard]] Result<std::vector<RecurrentTransferData>> RecurrentTransfersDueBy(
    const Reader& r, std::string_view by, size_t limit);
// Every execution due before `time` is done: the chain does what falls due
// in time order and schedules nothing before the head, so the due reader
// starts at `time` rather than walking past the entries of every execution
// done in the same write. A time before the one set is ignored.
[[nodiscard]] Status SetRecurrentTransfersDoneBefore(Writer& w, std::string_view time);

}  // namespace quillfin::state
