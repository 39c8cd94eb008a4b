// The operation table: every operation kind of the Hive protocol, with its
// wire id, its body (crypto/operation_bodies.h: the members and their binary
// types), and the accounts and authority level it must be signed with. The
// table is what serializes an operation, converts it between the two JSON
// API forms, and tells which signatures a transaction needs.
//
// Adding a kind is one body record and one row in operations.cpp. What an
// operation does to the mock chain's state (validators and mutators) is
// registered by the broadcast pipeline (chain/operation_effects.h) against the
// same kind names.
//
// Thread safety: the table is constant; all functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "crypto/asset.h"
#include "crypto/hex.h"
#include "crypto/transaction.h"
#include "crypto/wire.h"
#include "json/value.h"

namespace quillfin::crypto {

// Authority levels, lowest first: a key of a higher level also satisfies a
// lower one (owner keys may sign active and posting operations, active keys
// posting operations).
enum class AuthorityLevel { kPosting, kActive, kOwner };

// "posting", "active" or "owner".
std::string_view AuthorityLevelName(AuthorityLevel level);

// An authority an operation gives itself rather than an account's (the
// owner authorities of recover_account, the signing key of
// witness_set_properties): its threshold and its weighted keys and
// accounts, each sorted by name.
struct GivenAuthority {
  uint32_t weight_threshold = 0;
  std::vector<std::pair<std::string, uint16_t>> key_auths;
  std::vector<std::pair<std::string, uint16_t>> account_auths;
  friend bool operator==(const GivenAuthority&, const GivenAuthority&) = default;
};

// One account's authority that a transaction must carry a signature of; with
// `given`, that authority instead (its accounts checked by their active
// authorities), on behalf of `account`.
struct RequiredAuthority {
  AuthorityLevel level;
  std::string account;
  std::optional<GivenAuthority> given = std::nullopt;
  friend bool operator==(const RequiredAuthority&, const RequiredAuthority&) = default;
};

// Who must sign one operation: the account named by the body member
// `account_member` at `level`, or, for the kinds whose rule depends on the
// body, whatever `custom` appends. A rule with neither requires nothing.
struct AuthorityRule {
  AuthorityLevel level = AuthorityLevel::kActive;
  std::string_view account_member;
  void (*custom)(const json::Value& body, std::vector<RequiredAuthority>& out) = nullptr;
};

// One row of the table.
struct OperationKind {
  std::string_view name;  // without "_operation"
  uint32_t id;            // wire id
  // Appends the body's fields (not the id) in the given asset form; on
  // failure `out` may hold part of them.
  Status (*serialize_body)(Bytes& out, const json::Value& body, AssetForm form);
  // The body in the given JSON form (see ConvertJson in crypto/wire.h).
  json::Value (*convert_body)(const json::Value& body, JsonForm form);
  AuthorityRule authority;
};

// Every kind, in wire id order: row i has id i (0 vote ... 49 recurrent_transfer).
std::span<const OperationKind> OperationKinds();

// The row of a kind name (without "_operation"; exact, case-sensitive), or
// nullptr for a name outside the table.
const OperationKind* FindOperationKind(std::string_view name);

// One operation in the legacy JSON form [name, body] (asset texts, static
// variants as [index, value]), read from either form. An operation of a kind
// outside the table, or of neither shape, is returned as it is stored.
json::Value ToLegacyOperation(const json::Value& op);

// One operation in the hf26 JSON form {"type": "<name>_operation", "value":
// body} (NAI asset objects, static variants as {"type", "value"}), read from
// either form. Unknown kinds and unreadable shapes are returned as stored.
json::Value ToHf26Operation(const json::Value& op);

// ToLegacyOperation or ToHf26Operation by `form`. Virtual operations
// (crypto/virtual_operations.h) convert as well.
json::Value ConvertOperation(const json::Value& op, JsonForm form);

// The authorities one operation needs, in the order of the body's members
// (custom_json: every required_auths account at active, then every
// required_posting_auths account at posting). A kind outside the table, and
// a body whose account members do not read as texts, need nothing.
std::vector<RequiredAuthority> RequiredAuthorities(const ParsedOperation& op);
std::vector<RequiredAuthority> RequiredAuthorities(std::string_view name, const json::Value& body);

}  // namespace quillfin::crypto
