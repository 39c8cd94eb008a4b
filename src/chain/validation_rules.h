// The checks the chain's operation validation is made of, each with the
// chain's own refusal text: account names, permlinks, texts and JSON texts,
// percentages, amounts and their symbols, authorities. The per-kind
// validators (chain/validation_kinds.h) are sequences of these.
//
// Each check returns Ok or fails with exactly the text given beside it; an
// offending value is written into the text as the chain writes it (names
// and permlinks as they are, amounts as their legacy text "1.000 HIVE").
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "base/amount.h"
#include "base/result.h"
#include "crypto/asset.h"
#include "crypto/transaction.h"
#include "crypto/wire.h"

namespace quillfin::chain {

// The first of `checks` that fails, in order, or Ok. (All are computed:
// for checks that depend on an earlier one passing, return early instead.)
[[nodiscard]] Status firstRefusal(std::initializer_list<Status> checks);

// ---- Limits of the chain ----

inline constexpr size_t kMinAccountNameLength = 3;
inline constexpr size_t kMaxAccountNameLength = 16;
// A permlink is shorter than this (at most 255 bytes).
inline constexpr size_t kMaxPermlinkLength = 256;
// A memo is shorter than this (at most 2,047 bytes).
inline constexpr size_t kMaxMemoSize = 2048;
// A comment title is shorter than this (at most 255 bytes).
inline constexpr size_t kCommentTitleLimit = 256;
inline constexpr size_t kMaxWitnessUrlLength = 2048;
inline constexpr size_t kMaxAuthorityMembership = 40;
inline constexpr size_t kCustomOpIdMaxLength = 32;
// Beneficiaries of one comment are fewer than this.
inline constexpr size_t kBeneficiaryLimit = 128;
inline constexpr size_t kProposalSubjectMaxLength = 80;
inline constexpr size_t kProposalMaxIds = 5;
inline constexpr int64_t kHundredPercent = 10000;
// 1,000,000.000 HIVE.
inline constexpr int64_t kMaxAccountCreationFee = 1'000'000'000;

// ---- Names, texts and JSON ----

// The chain's account name rule: 3 to 16 bytes; split on '.', each label
// at least 3 bytes of a-z, 0-9 and '-', starting with a letter and ending
// with a letter or a digit. Fails with
//   "Account name '<name>' is too short. Use at least 3 characters."
//   "Account name '<name>' is too long. Use maximum of 16 characters."
//   "Account name '<name>' is not valid. Please follow the RFC 1035 rules."
[[nodiscard]] Status checkAccountName(std::string_view name);

// True when `name` passes checkAccountName.
bool isValidAccountName(std::string_view name);

// Shorter than 256 bytes, then UTF-8. Fails with
//   "permlink is too long: `<permlink>`" / "permlink not formatted in UTF8".
// The empty permlink passes.
[[nodiscard]] Status checkPermlink(std::string_view permlink);

// "String is too large. Size: <bytes>, Max: <max>" when over `max` bytes.
[[nodiscard]] Status checkMaxSize(std::string_view text, size_t max);

// "String is not valid UTF8." unless `text` is valid UTF-8.
[[nodiscard]] Status checkUtf8(std::string_view text);

// "String is empty." for the empty text.
[[nodiscard]] Status checkNotEmpty(std::string_view text);

// A memo: at most 2,047 bytes (checkMaxSize), then UTF-8 (checkUtf8).
[[nodiscard]] Status checkMemo(std::string_view memo);

// UTF-8, then one JSON value with nothing but white space around it. Fails
// with "JSON not formatted in UTF8" / "JSON is not valid JSON" (the empty
// text included).
[[nodiscard]] Status checkJson(std::string_view text);

// Metadata: the empty text, or one that passes checkJson.
[[nodiscard]] Status checkMetadata(std::string_view text);

// "Number exceeds 100 percent. Value: <value>, Max: 10000" above 10000.
[[nodiscard]] Status checkPercent(int64_t value);

// ---- Amounts ----

// The amount an asset member holds, read as the chain reads an asset
// (Amount::Parse). A member never given (the empty text) is the chain's
// default asset, 0.000 HIVE. Fails with Amount::Parse's error.
[[nodiscard]] Result<Amount> readAmount(const crypto::Asset& asset);

// readAmount for a member already known to read; 0.000 HIVE otherwise.
Amount amountOf(const crypto::Asset& asset);

// "Asset symbol does not match expected symbol. Expected: <SYMBOL>, Actual:
// <amount>" unless `amount` is of `symbol`.
[[nodiscard]] Status checkSymbol(const Amount& amount, AssetSymbol symbol);

// The same for a member that may hold HIVE or HBD ("Expected: HIVE or HBD").
[[nodiscard]] Status checkHiveOrHbd(const Amount& amount);

// "Asset cannot be of VESTS type. Actual: <amount>".
[[nodiscard]] Status checkNotVests(const Amount& amount);

// "Asset amount must be greater than zero. Actual: <amount>".
[[nodiscard]] Status checkPositive(const Amount& amount);

// "Asset amount cannot be negative. Actual: <amount>".
[[nodiscard]] Status checkNotNegative(const Amount& amount);

// An account creation fee: HIVE, not negative, at most 1,000,000.000 HIVE
// ("Account creation fee cannot be too large").
[[nodiscard]] Status checkCreationFee(const Amount& fee);

// ---- Times ----

// A time member as the chain reads it, in seconds since the epoch; one never
// given (the empty text) is the epoch. Fails with "invalid time: <cause>".
[[nodiscard]] Result<int64_t> readTime(const crypto::TimeField& time);

// ---- Authorities ----

// Every entry of both lists reads (crypto::readWeightedAuth, with its
// errors) and every account
// named in account_auths passes the account name rule ("Given account name
// is invalid").
[[nodiscard]] Status checkAuthority(const crypto::authority& auth);

// At most 40 entries, keys and accounts together: "Authority membership
// exceeded. Max: 40 Current: <n>".
[[nodiscard]] Status checkAuthoritySize(const crypto::authority& auth);

}  // namespace quillfin::chain
