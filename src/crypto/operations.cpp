#include "crypto/operations.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/timetext.h"
#include "crypto/operation_bodies.h"
#include "crypto/serialize.h"
#include "crypto/virtual_operations.h"
#include "json/bind.h"
#include "keycodec/wif.h"

namespace quillfin::crypto {

// ---- Field types ----

namespace {

// A text member: null reads as empty, anything but a string fails.
Status readText(const json::Value& v, std::string& out) {
  if (v.is_null()) {
    out.clear();
    return Ok();
  }
  return json::ReadInto(v, out);
}

// An unsigned or signed decimal text of 64 bits.
template <class T>
std::optional<T> parseDecimal(std::string_view text) {
  bool negative = false;
  size_t i = 0;
  // A minus sign is consumed for signed types alone. For unsigned types it stays in the text and
  // fails the digit check, as a plus sign does for both.
  if constexpr (std::is_signed_v<T>) {
    if (!text.empty() && text[0] == '-') negative = true, i = 1;
  }
  // Catches the empty text and a lone "-", which would otherwise pass the loop unseen and read as
  // 0.
  if (i >= text.size()) return std::nullopt;
  // 128 bits leave room for one digit beyond the 64-bit range: value is at most 2^64 before each
  // step, so the multiply by 10 cannot overflow, however long the text is.
  unsigned __int128 value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
    // The limit is max + 1 and not max, because the magnitude of the lowest signed value is one
    // above the highest. For int64_t, 9223372036854775808 must survive the loop in case a minus
    // sign came first.
    if (value > static_cast<unsigned __int128>(std::numeric_limits<T>::max()) + 1) {
      return std::nullopt;
    }
  }
  if (negative) {
    if (value > static_cast<unsigned __int128>(std::numeric_limits<T>::max()) + 1) {
      return std::nullopt;
    }
    // Negating in 128 bits lets "-9223372036854775808" come out as the minimum; the same negation
    // in int64_t would overflow.
    return static_cast<T>(-static_cast<__int128>(value));
  }
  // Removes the one extra value that the loop let through: "9223372036854775808" without a sign
  // fails here for int64_t, and "18446744073709551616" for uint64_t.
  if (value > static_cast<unsigned __int128>(std::numeric_limits<T>::max())) return std::nullopt;
  return static_cast<T>(value);
}

// Accepts a 64-bit integer either as decimal text or as whatever json::ReadInto takes for T.
// Unlike readText, null leaves the target as it was and does not reset it.
template <class T>
Status readWide(const json::Value& v, WideInt<T>& n) {
  if (v.is_null()) return Ok();
  if (v.is_string()) {
    std::optional<T> parsed = parseDecimal<T>(v.as_string());
    if (!parsed) return Fail("invalid 64-bit integer text: " + v.as_string());
    n.value = *parsed;
    return Ok();
  }
  return json::ReadInto(v, n.value);
}

}  // namespace

Status ReadJson(const json::Value& v, PublicKeyField& key) { return readText(v, key.text); }
void WriteJson(json::Writer& w, const PublicKeyField& key) { w.String(key.text); }

// The text is kept as given. A malformed time or hex value therefore reads without error and fails
// later, when writeTime or writeHex decodes it.
Status ReadJson(const json::Value& v, TimeField& time) { return readText(v, time.text); }
void WriteJson(json::Writer& w, const TimeField& time) { w.String(time.text); }

Status ReadJson(const json::Value& v, HexField& bytes) { return readText(v, bytes.hex); }
void WriteJson(json::Writer& w, const HexField& bytes) { w.String(bytes.hex); }

Status ReadJson(const json::Value& v, WideInt<int64_t>& n) { return readWide(v, n); }
Status ReadJson(const json::Value& v, WideInt<uint64_t>& n) { return readWide(v, n); }
// The form a value was read from is not remembered: one that arrived as the text "42" leaves
// through the integer writer as 42.
void WriteJson(json::Writer& w, const WideInt<int64_t>& n) { w.Int(n.value); }
void WriteJson(json::Writer& w, const WideInt<uint64_t>& n) { w.Uint(n.value); }

// Reads a list of two-element arrays into a vector of pairs, so input order and repeated names are
// both kept. Null gives an empty map. After an error the map holds the entries that came before
// the bad one, so callers should use it only on success.
Status ReadJson(const json::Value& v, PropertyMap& map) {
  map.entries.clear();
  if (v.is_null()) return Ok();
  if (!v.is_array()) return Fail("invalid property map: expected [[name, hex], ...]");
  for (const json::Value& entry : v.items()) {
    if (!entry.is_array() || entry.items().size() != 2) {
      return Fail("invalid property map entry: expected [name, hex]");
    }
    std::pair<std::string, HexField> pair;
    if (Status s = json::ReadInto(entry.items()[0], pair.first); !s) {
      return Fail(s.error().Wrap("invalid property name"));
    }
    // The value goes through the HexField reader, so null becomes empty text, and the digits are
    // not checked until writePropertyMap runs.
    if (Status s = ReadJson(entry.items()[1], pair.second); !s) {
      return Fail(s.error().Wrap("invalid property value"));
    }
    map.entries.push_back(std::move(pair));
  }
  return Ok();
}

// Mirrors the reader: an array of [name, hex] pairs in stored order, not a JSON object, so
// repeated names survive a round trip.
void WriteJson(json::Writer& w, const PropertyMap& map) {
  w.BeginArray();
  for (const auto& [name, value] : map.entries) {
    w.BeginArray();
    w.String(name);
    w.String(value.hex);
    w.EndArray();
  }
  w.EndArray();
}

namespace wire {

Status writeTime(Bytes& out, const TimeField& time) {
  Result<int64_t> seconds = ParseTimeText(time.text);
  if (!seconds) return Fail(seconds.error().Wrap("invalid time"));
  // The wire field is 32 bits wide, so only the low 32 bits of the seconds are kept; a count of -1
  // would be written as 4294967295.
  writeUint32(out, static_cast<uint32_t>(static_cast<uint64_t>(*seconds)));
  return Ok();
}

// A fixed_size above 0 demands exactly that many bytes and writes no length; 0 means variable
// length with a varint prefix. For "abcd", fixed_size 2 appends ab cd, fixed_size 0 appends 02 ab
// cd, and fixed_size 3 fails. Both failures are found before the first write, so out is unchanged
// on error.
Status writeHex(Bytes& out, std::string_view hex, size_t fixed_size) {
  Result<Bytes> bytes = HexDecode(hex);
  if (!bytes) return Fail(bytes.error().Wrap("invalid hex bytes"));
  if (fixed_size > 0) {
    if (bytes->size() != fixed_size) {
      return Fail("expected " + std::to_string(fixed_size) + " bytes, got " +
                  std::to_string(bytes->size()));
    }
  } else {
    writeVarint(out, bytes->size());
  }
  out.insert(out.end(), bytes->begin(), bytes->end());
  return Ok();
}

Status writePropertyMap(Bytes& out, const PropertyMap& map) {
  // Entries are collected in a local buffer because a later value may hold bad hex; out then
  // receives the whole map or nothing. The order is that of the entries, without sorting, so it
  // decides the resulting bytes.
  Bytes part;
  writeVarint(part, map.entries.size());
  for (const auto& [name, value] : map.entries) {
    serializeString(part, name);
    if (Status s = writeHex(part, value.hex, 0); !s) return s;
  }
  out.insert(out.end(), part.begin(), part.end());
  return Ok();
}

// Rewrites one asset in the requested form and hands back the input itself when it is null, cannot
// be read, has empty text or has no object form. Conversion therefore has no error to report, and
// a caller cannot tell a failed conversion from an unchanged value.
json::Value convertAsset(const json::Value& v, JsonForm form) {
  Asset asset;
  if (v.is_null() || !ReadJson(v, asset) || asset.text.empty()) return v;
  if (form == JsonForm::kLegacy) return json::Value::String(asset.text);
  Result<json::Value> object = AssetObject(asset.text);
  return object ? std::move(*object) : v;
}

}  // namespace wire

// ---- Bodies through their records ----

namespace {

// The first asset inside `v` (read as T) that does not decode, searched in
// member order: an asset error ends a body's decoding and is reported as
// the asset's own, ahead of any other member's error.
template <class T>
std::optional<Error> firstAssetError(const json::Value& v) {
  // The branch is picked at compile time from the C++ type, while the JSON value is walked
  // alongside it. Optionals, vectors and records recurse; other types hold no asset to look for
  // and end the search.
  if constexpr (std::is_same_v<T, Asset>) {
    Asset asset;
    if (Status s = ReadJson(v, asset); !s) return s.error();
    return std::nullopt;
  } else if constexpr (json::detail::IsOptional<T>::value) {
    if (v.is_null()) return std::nullopt;
    return firstAssetError<typename T::value_type>(v);
  } else if constexpr (json::detail::IsVector<T>::value) {
    // A value of the wrong shape is not an asset error, so it yields nothing here and the caller
    // falls back on the general read error.
    if (!v.is_array()) return std::nullopt;
    for (const json::Value& element : v.items()) {
      if (auto e = firstAssetError<typename T::value_type>(element)) return e;
    }
    return std::nullopt;
  } else if constexpr (json::JsonRecord<T>) {
    if (!v.is_object()) return std::nullopt;
    std::optional<Error> found;
    // The walk follows the JSON members, not the fields of T, so with two bad assets the one that
    // appears first in the input is reported. The callback receives the type of the field matching
    // the member's name, which selects the next instantiation.
    for (const json::Member& member : v.members()) {
      wire::withMatchingField<T>(member.first, [&]<class M>(std::type_identity<M>) {
        found = firstAssetError<M>(member.second);
      });
      if (found) return found;
    }
    return std::nullopt;
  } else {
    return std::nullopt;
  }
}

template <class Body>
Status serializeBody(Bytes& out, const json::Value& raw, AssetForm form) {
  Body body;
  if (Status read = json::ReadInto(raw, body); !read) {
    if (std::optional<Error> asset = firstAssetError<Body>(raw)) return Fail(*asset);
    return read;
  }
  return WriteWire(out, body, form);
}

template <class Body>
json::Value convertBody(const json::Value& raw, JsonForm form) {
  return ConvertJson<Body>(raw, form);
}

// pow (id 14) is written as 32 zero bytes, whatever the body holds: the kind
// has been retired since the chain's early days and no client builds it.
Status serializePow(Bytes& out, const json::Value&, AssetForm) {
  out.insert(out.end(), 32, 0);
  return Ok();
}
// Takes the converter's place for pow, which has no body record in the table, so its body comes
// back unchanged for either form.
json::Value keepBody(const json::Value& raw, JsonForm) { return raw; }

// ---- Authority rules ----

// The text of body member `name` as the binding reads a record with that one
// text field: null body gives "", a member of another kind nullopt.
std::optional<std::string> readAccountMember(const json::Value& body, std::string_view name) {
  if (body.is_null()) return std::string();
  if (!body.is_object()) return std::nullopt;
  // A body without the member gives "" and not nullopt, so RequiredAuthorities still lists an
  // entry, with an empty account name.
  std::string account;
  for (const json::Member& member : body.members()) {
    if (member.first != name && !json::NamesFoldEqual(member.first, name)) continue;
    // Null is skipped and does not clear an earlier match: "alice" followed by null stays "alice",
    // whereas "alice" followed by "bob" gives "bob", since the last text wins.
    if (member.second.is_null()) continue;
    if (!member.second.is_string()) return std::nullopt;
    account = member.second.as_string();
  }
  return account;
}

// Holds just the signer lists of the body, so the authority rule does not depend on how the
// payload members decode.
struct customJsonAuths {
  std::vector<std::string> required_auths;
  std::vector<std::string> required_posting_auths;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::F("required_auths", &customJsonAuths::required_auths),
        json::F("required_posting_auths", &customJsonAuths::required_posting_auths));
  }
};

// Yields one entry per listed name, active before posting, with repeats kept. If the lists do not
// read cleanly nothing is added, not even the names from a list that was well formed.
void customJsonAuthorities(const json::Value& body, std::vector<RequiredAuthority>& out) {
  customJsonAuths m;
  if (!json::ReadsCleanly(body, m)) return;
  for (const std::string& a : m.required_auths) out.push_back({AuthorityLevel::kActive, a});
  for (const std::string& a : m.required_posting_auths)
    out.push_back({AuthorityLevel::kPosting, a});
}

struct customAuths {
  std::vector<std::string> required_auths;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("required_auths", &customAuths::required_auths));
  }
};

// Every name listed in required_auths needs the active level, as in custom_json; there is no
// posting list to read here.
void customAuthorities(const json::Value& body, std::vector<RequiredAuthority>& out) {
  customAuths m;
  if (!json::ReadsCleanly(body, m)) return;
  for (const std::string& a : m.required_auths) out.push_back({AuthorityLevel::kActive, a});
}

struct customBinaryAuths {
  std::vector<std::string> required_owner_auths;
  std::vector<std::string> required_active_auths;
  std::vector<std::string> required_posting_auths;
  static constexpr auto JsonFields() {
    using B = customBinaryAuths;
    return json::Fields(json::F("required_owner_auths", &B::required_owner_auths),
                        json::F("required_active_auths", &B::required_active_auths),
                        json::F("required_posting_auths", &B::required_posting_auths));
  }
};

// Adds the names from the strongest level to the weakest: owner, active, then posting. A name
// found in two lists gets an entry for each.
void customBinaryAuthorities(const json::Value& body, std::vector<RequiredAuthority>& out) {
  customBinaryAuths m;
  if (!json::ReadsCleanly(body, m)) return;
  for (const std::string& a : m.required_owner_auths) out.push_back({AuthorityLevel::kOwner, a});
  for (const std::string& a : m.required_active_auths) out.push_back({AuthorityLevel::kActive, a});
  for (const std::string& a : m.required_posting_auths) {
    out.push_back({AuthorityLevel::kPosting, a});
  }
}

// What decides the level of an account update: which members it changes.
struct accountUpdateChanges {
  std::string account;
  // These four are kept as raw JSON because the rules ask only whether they are set; their
  // contents are never decoded for that.
  std::optional<json::Value> owner;
  std::optional<json::Value> active;
  std::optional<json::Value> posting;
  std::optional<json::Value> memo_key;
  std::string json_metadata;
  static constexpr auto JsonFields() {
    using B = accountUpdateChanges;
    return json::Fields(json::F("account", &B::account), json::F("owner", &B::owner),
                        json::F("active", &B::active), json::F("posting", &B::posting),
                        json::F("memo_key", &B::memo_key),
                        json::F("json_metadata", &B::json_metadata));
  }
};

// account_update: owner when it replaces the owner authority, else active.
void accountUpdateAuthorities(const json::Value& body, std::vector<RequiredAuthority>& out) {
  std::optional<std::string> account = readAccountMember(body, "account");
  if (!account) return;
  // The read's status is dropped on purpose of the flow: the account is already known, so an entry
  // is added whatever the outcome, and only the level depends on what m holds.
  accountUpdateChanges m;
  (void)json::ReadInto(body, m);
  out.push_back({m.owner ? AuthorityLevel::kOwner : AuthorityLevel::kActive, *account});
}

// An authority of an operation's body as a requirement: its entries that
// read, sorted by name.
GivenAuthority givenAuthority(const authority& body) {
  GivenAuthority out;
  out.weight_threshold = body.weight_threshold;
  auto take = [](const std::vector<json::Value>& entries) {
    std::vector<std::pair<std::string, uint16_t>> read;
    for (const json::Value& e : entries) {
      if (Result<weightedAuth> w = readWeightedAuth(e)) read.emplace_back(w->name, w->weight);
    }
    std::sort(read.begin(), read.end());
    return read;
  };
  out.key_auths = take(body.key_auths);
  out.account_auths = take(body.account_auths);
  return out;
}

// recover_account: both the new and the recent owner authority sign.
void recoverAccountAuthorities(const json::Value& body, std::vector<RequiredAuthority>& out) {
  RecoverAccountBody m;
  if (!json::ReadsCleanly(body, m)) return;
  out.push_back(
      {AuthorityLevel::kActive, m.account_to_recover, givenAuthority(m.new_owner_authority)});
  out.push_back(
      {AuthorityLevel::kActive, m.account_to_recover, givenAuthority(m.recent_owner_authority)});
}

// witness_set_properties: the signing key its "key" property names, alone
// (without one, an authority nothing satisfies).
void witnessSetPropertiesAuthorities(const json::Value& body, std::vector<RequiredAuthority>& out) {
  WitnessSetPropertiesBody m;
  if (!json::ReadsCleanly(body, m)) return;
  GivenAuthority key;
  key.weight_threshold = 1;
  for (const auto& [name, value] : m.props.entries) {
    if (name != "key") continue;
    Result<Bytes> bytes = HexDecode(value.hex);
    if (bytes && bytes->size() == 33) {
      std::array<uint8_t, 33> compressed;
      std::copy(bytes->begin(), bytes->end(), compressed.begin());
      key.key_auths.emplace_back(keycodec::PublicKeyText(compressed), 1);
    }
  }
  out.push_back({AuthorityLevel::kActive, m.owner, std::move(key)});
}

// account_update2: owner when it replaces the owner authority; posting when
// it changes nothing but posting_json_metadata; active otherwise.
void accountUpdate2Authorities(const json::Value& body, std::vector<RequiredAuthority>& out) {
  std::optional<std::string> account = readAccountMember(body, "account");
  if (!account) return;
  accountUpdateChanges m;
  (void)json::ReadInto(body, m);
  AuthorityLevel level = AuthorityLevel::kActive;
  // Owner is tested first because it outranks the other changes: a body that sets both owner and
  // memo_key needs owner. With just account and posting_json_metadata the level is posting; adding
  // memo_key makes it active. An empty json_metadata counts as no change.
  if (m.owner) {
    level = AuthorityLevel::kOwner;
  } else if (!m.active && !m.posting && !m.memo_key && m.json_metadata.empty()) {
    level = AuthorityLevel::kPosting;
  }
  out.push_back({level, *account});
}

// These helpers build the rules for the table. A rule with a member name asks for one signer, the
// account named by that body member, at the given level.
constexpr AuthorityRule Posting(std::string_view member) {
  return {AuthorityLevel::kPosting, member, nullptr};
}
constexpr AuthorityRule Active(std::string_view member) {
  return {AuthorityLevel::kActive, member, nullptr};
}
constexpr AuthorityRule Owner(std::string_view member) {
  return {AuthorityLevel::kOwner, member, nullptr};
}
// The level here is a filler: RequiredAuthorities calls the custom function and ignores both level
// and member, as the function sets a level for each entry it adds.
constexpr AuthorityRule Custom(void (*rule)(const json::Value&, std::vector<RequiredAuthority>&)) {
  return {AuthorityLevel::kActive, {}, rule};
}
// The retired proof-of-work and misbehaviour reports carry no signatures.
constexpr AuthorityRule kNoSigner = {};

// Naming Body once binds the serializer and the converter to the same record type, so a row built
// this way cannot mix two bodies.
template <class Body>
constexpr OperationKind Row(std::string_view name, uint32_t id, AuthorityRule authority) {
  return {name, id, &serializeBody<Body>, &convertBody<Body>, authority};
}

// clang-format off
constexpr OperationKind kOperationKinds[] = {
  Row<VoteBody>("vote", 0, Posting("voter")),
  Row<CommentBody>("comment", 1, Posting("author")),
  Row<TransferBody>("transfer", 2, Active("from")),
  Row<TransferToVestingBody>("transfer_to_vesting", 3, Active("from")),
  Row<WithdrawVestingBody>("withdraw_vesting", 4, Active("account")),
  Row<LimitOrderCreateBody>("limit_order_create", 5, Active("owner")),
  Row<LimitOrderCancelBody>("limit_order_cancel", 6, Active("owner")),
  Row<FeedPublishBody>("feed_publish", 7, Active("publisher")),
  Row<ConvertBody>("convert", 8, Active("owner")),
  Row<AccountCreateBody>("account_create", 9, Active("creator")),
  Row<AccountUpdateBody>("account_update", 10, Custom(accountUpdateAuthorities)),
  Row<WitnessUpdateBody>("witness_update", 11, Active("owner")),
  Row<AccountWitnessVoteBody>("account_witness_vote", 12, Active("account")),
  Row<AccountWitnessProxyBody>("account_witness_proxy", 13, Active("account")),
  {"pow", 14, &serializePow, &keepBody, kNoSigner},
  Row<CustomBody>("custom", 15, Custom(customAuthorities)),
  Row<ReportOverProductionBody>("report_over_production", 16, kNoSigner),
  Row<DeleteCommentBody>("delete_comment", 17, Posting("author")),
  Row<CustomJsonBody>("custom_json", 18, Custom(customJsonAuthorities)),
  Row<CommentOptionsBody>("comment_options", 19, Posting("author")),
  Row<SetWithdrawVestingRouteBody>("set_withdraw_vesting_route", 20, Active("from_account")),
  Row<LimitOrderCreate2Body>("limit_order_create2", 21, Active("owner")),
  Row<ClaimAccountBody>("claim_account", 22, Active("creator")),
  Row<CreateClaimedAccountBody>("create_claimed_account", 23, Active("creator")),
  Row<RequestAccountRecoveryBody>("request_account_recovery", 24, Active("recovery_account")),
  Row<RecoverAccountBody>("recover_account", 25, Custom(recoverAccountAuthorities)),
  Row<ChangeRecoveryAccountBody>("change_recovery_account", 26, Owner("account_to_recover")),
  Row<EscrowTransferBody>("escrow_transfer", 27, Active("from")),
  Row<EscrowDisputeBody>("escrow_dispute", 28, Active("who")),
  Row<EscrowReleaseBody>("escrow_release", 29, Active("who")),
  Row<Pow2Body>("pow2", 30, kNoSigner),
  Row<EscrowApproveBody>("escrow_approve", 31, Active("who")),
  Row<TransferToSavingsBody>("transfer_to_savings", 32, Active("from")),
  Row<TransferFromSavingsBody>("transfer_from_savings", 33, Active("from")),
  Row<CancelTransferFromSavingsBody>("cancel_transfer_from_savings", 34, Active("from")),
  Row<CustomBinaryBody>("custom_binary", 35, Custom(customBinaryAuthorities)),
  Row<DeclineVotingRightsBody>("decline_voting_rights", 36, Owner("account")),
  Row<ResetAccountBody>("reset_account", 37, Active("reset_account")),
  Row<SetResetAccountBody>("set_reset_account", 38, Active("account")),
  Row<ClaimRewardBalanceBody>("claim_reward_balance", 39, Posting("account")),
  Row<DelegateVestingSharesBody>("delegate_vesting_shares", 40, Active("delegator")),
  Row<AccountCreateWithDelegationBody>("account_create_with_delegation", 41, Active("creator")),
  Row<WitnessSetPropertiesBody>("witness_set_properties", 42,
                                Custom(witnessSetPropertiesAuthorities)),
  Row<AccountUpdate2Body>("account_update2", 43, Custom(accountUpdate2Authorities)),
  Row<CreateProposalBody>("create_proposal", 44, Active("creator")),
  Row<UpdateProposalVotesBody>("update_proposal_votes", 45, Active("voter")),
  Row<RemoveProposalBody>("remove_proposal", 46, Active("proposal_owner")),
  Row<UpdateProposalBody>("update_proposal", 47, Active("creator")),
  Row<CollateralizedConvertBody>("collateralized_convert", 48, Active("owner")),
  Row<RecurrentTransferBody>("recurrent_transfer", 49, Active("from")),
};
// clang-format on

}  // namespace

std::string_view AuthorityLevelName(AuthorityLevel level) {
  switch (level) {
    case AuthorityLevel::kPosting:
      return "posting";
    case AuthorityLevel::kActive:
      return "active";
    case AuthorityLevel::kOwner:
      return "owner";
  }
  // Reached only by a value outside the enumerators. With no default case in the switch, compilers
  // can warn when a new level is added without a name.
  return "active";
}

// The rows run from id 0 to 49 without gaps, so the index of a row equals its id; new rows should
// keep that order. The span refers to static data and stays valid for the whole run.
std::span<const OperationKind> OperationKinds() { return kOperationKinds; }

// Matches the bare name exactly: "vote" is found, "vote_operation" is not. The result points into
// the static table, so it needs no freeing, and it is null for an unknown name.
const OperationKind* FindOperationKind(std::string_view name) {
  for (const OperationKind& kind : kOperationKinds) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

json::Value ConvertOperation(const json::Value& op, JsonForm form) {
  Result<ParsedOperation> parsed = ParseOperation(op);
  if (!parsed) return op;
  std::string_view name;
  json::Value body;
  if (const OperationKind* kind = FindOperationKind(parsed->name)) {
    name = kind->name;
    body = kind->convert_body(parsed->body, form);
  } else if (const VirtualOperationKind* vop = FindVirtualOperationKind(parsed->name)) {
    name = vop->name;
    body = ConvertVirtualBody(*vop, parsed->body, form);
  } else {
    return op;
  }
  if (form == JsonForm::kLegacy) {
    return json::Value::Array({json::Value::String(std::string(name)), std::move(body)});
  }
  return json::Value::Record()
      .Set("type", json::Value::String(std::string(name) + "_operation"))
      .Set("value", std::move(body));
}

json::Value ToLegacyOperation(const json::Value& op) {
  return ConvertOperation(op, JsonForm::kLegacy);
}

json::Value ToHf26Operation(const json::Value& op) { return ConvertOperation(op, JsonForm::kHf26); }

std::vector<RequiredAuthority> RequiredAuthorities(const ParsedOperation& op) {
  return RequiredAuthorities(op.name, op.body);
}

std::vector<RequiredAuthority> RequiredAuthorities(std::string_view name, const json::Value& body) {
  std::vector<RequiredAuthority> out;
  const OperationKind* kind = FindOperationKind(name);
  if (!kind) return out;
  const AuthorityRule& rule = kind->authority;
  if (rule.custom) {
    rule.custom(body, out);
  } else if (!rule.account_member.empty()) {
    if (std::optional<std::string> account = readAccountMember(body, rule.account_member)) {
      out.push_back({rule.level, std::move(*account)});
    }
  }
  return out;
}

}  // namespace quillfin::crypto
