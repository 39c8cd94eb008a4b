// The store's records of account recovery and of the governance requests
// that wait for a time: a recovery partner's request to recover an account
// (expires after a day), the owner authorities an account had (for 30 days
// after each was replaced), a pending change of recovery partner and a
// pending decline of voting rights (each effective after 30 days).
//
//   "recreq:" + T(account)                      -> RecoveryRequestData JSON
//   "ownhist:" + T(account) + be64 id           -> OwnerHistoryData JSON
//   "chrec:" + T(account)                       -> ChangeRecoveryData JSON
//   "decline:" + T(account)                     -> DeclineVotingData JSON
//   "<kind>due:" + T(time) + T(account)         -> "" (recdue, ownhistdue, chrecdue,
//                                                  declinedue: the same by due time)
//   "seq:" + kind                               -> the next id of a kind, decimal text
//
// Each record has an id, given in the order the records of its kind were
// made, as the chain numbers its objects.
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
#include "state/records.h"
#include "state/state.h"

namespace quillfin::state {

struct RecoveryRequestData {
  uint64_t id = 0;
  std::string account_to_recover;
  Authority new_owner_authority;
  std::string expires;  // time text

  static constexpr auto JsonFields() {
    using R = RecoveryRequestData;
    return json::Fields(
        json::F("id", &R::id), json::F("account_to_recover", &R::account_to_recover),
        json::F("new_owner_authority", &R::new_owner_authority), json::F("expires", &R::expires));
  }
};

struct OwnerHistoryData {
  uint64_t id = 0;
  std::string account;
  Authority previous_owner_authority;
  std::string last_valid_time;  // when it was replaced

  static constexpr auto JsonFields() {
    using O = OwnerHistoryData;
    return json::Fields(json::F("id", &O::id), json::F("account", &O::account),
                        json::F("previous_owner_authority", &O::previous_owner_authority),
                        json::F("last_valid_time", &O::last_valid_time));
  }
};

struct ChangeRecoveryData {
  uint64_t id = 0;
  std::string account_to_recover;
  std::string recovery_account;
  std::string effective_on;

  static constexpr auto JsonFields() {
    using C = ChangeRecoveryData;
    return json::Fields(json::F("id", &C::id),
                        json::F("account_to_recover", &C::account_to_recover),
                        json::F("recovery_account", &C::recovery_account),
                        json::F("effective_on", &C::effective_on));
  }
};

struct DeclineVotingData {
  uint64_t id = 0;
  std::string account;
  std::string effective_date;

  static constexpr auto JsonFields() {
    using D = DeclineVotingData;
    return json::Fields(json::F("id", &D::id), json::F("account", &D::account),
                        json::F("effective_date", &D::effective_date));
  }
};

// ---- Recovery requests ----
// The account's request, or nullopt.
[[nodiscard]] Result<std::optional<RecoveryRequestData>> GetRecoveryRequest(
    const Reader& r, std::string_view account);
// Every request, by account.
[[nodiscard]] Result<std::vector<RecoveryRequestData>> ListRecoveryRequests(const Reader& r);
// Stores the request (a new id when `request.id` is 0 and none is stored
// for the account), in place of the account's earlier one.
[[nodiscard]] Status SaveRecoveryRequest(Writer& w, RecoveryRequestData request);
[[nodiscard]] Status DeleteRecoveryRequest(Writer& w, std::string_view account);
// Up to `limit` requests expiring at or before `by`, by that time, then account.
[[nodiscard]] Result<std::vector<RecoveryRequestData>> RecoveryRequestsDueBy(const Reader& r,
                                                                             std::string_view by,
                                                                             size_t limit);

// ---- Owner history ----
// Keeps `previous` as an owner authority of `account` until `replaced`.
[[nodiscard]] Status AddOwnerHistory(Writer& w, std::string_view account, const Authority& previous,
                                     std::string_view replaced);
// The account's history, oldest first.
[[nodiscard]] Result<std::vector<OwnerHistoryData>> OwnerHistoryOf(const Reader& r,
                                                                   std::string_view account);
// Every account's history, by account, then oldest first.
[[nodiscard]] Result<std::vector<OwnerHistoryData>> ListOwnerHistories(const Reader& r);
[[nodiscard]] Status DeleteOwnerHistory(Writer& w, const OwnerHistoryData& entry);
// Up to `limit` entries whose time is at or before `by`, by that time.
[[nodiscard]] Result<std::vector<OwnerHistoryData>> OwnerHistoriesDueBy(const Reader& r,
                                                                        std::string_view by,
                                                                        size_t limit);

// ---- Changes of recovery partner ----
[[nodiscard]] Result<std::optional<ChangeRecoveryData>> GetChangeRecovery(const Reader& r,
                                                                          std::string_view account);
[[nodiscard]] Result<std::vector<ChangeRecoveryData>> ListChangeRecoveries(const Reader& r);
[[nodiscard]] Status SaveChangeRecovery(Writer& w, ChangeRecoveryData change);
[[nodiscard]] Status DeleteChangeRecovery(Writer& w, std::string_view account);
[[nodiscard]] Result<std::vector<ChangeRecoveryData>> ChangeRecoveriesDueBy(const Reader& r,
                                                                            std::string_view by,
                                                                            size_t limit);

// ---- Declines of voting rights ----
[[nodiscard]] Result<std::optional<DeclineVotingData>> GetDeclineVoting(const Reader& r,
                                                                        std::string_view account);
[[nodiscard]] Result<std::vector<DeclineVotingData>> ListDeclineVotings(const Reader& r);
[[nodiscard]] Status SaveDeclineVoting(Writer& w, DeclineVotingData decline);
[[nodiscard]] Status DeleteDeclineVoting(Writer& w, std::string_view account);
[[nodiscard]] Result<std::vector<DeclineVotingData>> DeclineVotingsDueBy(const Reader& r,
                                                                         std::string_view by,
                                                                         size_t limit);

}  // namespace quillfin::state
