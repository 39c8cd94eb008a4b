#include "crypto/transaction.h"

#include <algorithm>

#include "base/timetext.h"
#include "crypto/base58.h"
#include "crypto/quote.h"
#include "crypto/serialize.h"

namespace quillfin::crypto {
namespace {

constexpr std::string_view kOperationSuffix = "_operation";

// The {"type", "value"} shape of an operation.
struct typedOperation {
  std::string type;
  json::Value value;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("type", &typedOperation::type),
                        json::F("value", &typedOperation::value));
  }
};

// Operation bodies. Asset members are kept raw and decoded by the Asset
// reader afterwards, so that its error reaches the caller exactly as it is
// (and takes precedence over type errors of other members, as an asset
// error ends the body's decoding).
struct voteBody {
  std::string voter;
  std::string author;
  std::string permlink;
  int16_t weight = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("voter", &voteBody::voter), json::F("author", &voteBody::author),
                        json::F("permlink", &voteBody::permlink),
                        json::F("weight", &voteBody::weight));
  }
};

struct commentBody {
  std::string parent_author;
  std::string parent_permlink;
  std::string author;
  std::string permlink;
  std::string title;
  std::string body;
  std::string json_metadata;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("parent_author", &commentBody::parent_author),
                        json::F("parent_permlink", &commentBody::parent_permlink),
                        json::F("author", &commentBody::author),
                        json::F("permlink", &commentBody::permlink),
                        json::F("title", &commentBody::title), json::F("body", &commentBody::body),
                        json::F("json_metadata", &commentBody::json_metadata));
  }
};

// transfer and transfer_to_savings share their fields.
struct transferBody {
  std::string from;
  std::string to;
  json::Value amount;
  std::string memo;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("from", &transferBody::from), json::F("to", &transferBody::to),
                        json::F("amount", &transferBody::amount),
                        json::F("memo", &transferBody::memo));
  }
};

struct accountCreateBody {
  json::Value fee;
  std::string creator;
  std::string new_account_name;
  authority owner;
  authority active;
  authority posting;
  std::string memo_key;
  std::string json_metadata;
  static constexpr auto JsonFields() {
    return json::Fields(
        json::F("fee", &accountCreateBody::fee), json::F("creator", &accountCreateBody::creator),
        json::F("new_account_name", &accountCreateBody::new_account_name),
        json::F("owner", &accountCreateBody::owner), json::F("active", &accountCreateBody::active),
        json::F("posting", &accountCreateBody::posting),
        json::F("memo_key", &accountCreateBody::memo_key),
        json::F("json_metadata", &accountCreateBody::json_metadata));
  }
};

struct customJsonBody {
  std::vector<std::string> required_auths;
  std::vector<std::string> required_posting_auths;
  std::string id;
  std::string json;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("required_auths", &customJsonBody::required_auths),
                        json::F("required_posting_auths", &customJsonBody::required_posting_auths),
                        json::F("id", &customJsonBody::id), json::F("json", &customJsonBody::json));
  }
};

// Decodes the body, then the raw asset member (when present) into `asset`.
template <class Body>
Status decodeBody(const json::Value& raw, Body& body, json::Value Body::*asset_member,
                  Asset& asset) {
  Status read = json::ReadInto(raw, body);
  const json::Value& asset_raw = body.*asset_member;
  if (!asset_raw.is_absent()) {
    Status a = ReadJson(asset_raw, asset);
    if (!a) return a;
  }
  return read;
}

void serializeNames(Bytes& out, const std::vector<std::string>& names) {
  writeVarint(out, names.size());
  for (const std::string& name : names) serializeString(out, name);
}

Result<Bytes> serializeTransferLike(uint64_t id, const json::Value& raw, AssetForm form) {
  transferBody body;
  Asset amount;
  if (Status s = decodeBody(raw, body, &transferBody::amount, amount); !s) return Fail(s.error());
  Bytes out;
  writeVarint(out, id);
  serializeString(out, body.from);
  serializeString(out, body.to);
  if (Status s = serializeAsset(out, amount.text, form); !s) return Fail(s.error());
  serializeString(out, body.memo);
  return out;
}

// A weight written as a string: an unsigned decimal number of 16 bits.
Result<uint16_t> parseUint16(std::string_view s) {
  if (s.empty()) return Fail("parsing " + quoteText(s) + ": invalid syntax");
  uint32_t value = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c > '9') return Fail("parsing " + quoteText(s) + ": invalid syntax");
    if (!overflow) value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 0xffff) overflow = true;
  }
  if (overflow) return Fail("parsing " + quoteText(s) + ": value out of range");
  return static_cast<uint16_t>(value);
}

Result<weightedAuth> readWeightedAuth(const json::Value& entry) {
  if (!entry.is_array() || entry.items().size() != 2) {
    return Fail("authority entry must contain a name and weight");
  }
  weightedAuth auth;
  if (Status s = json::ReadInto(entry.items()[0], auth.name); !s) {
    return Fail(s.error().Wrap("invalid authority name"));
  }
  const json::Value& weight = entry.items()[1];
  Status number = json::ReadInto(weight, auth.weight);
  if (!number) {
    if (!weight.is_string()) return Fail(number.error().Wrap("invalid authority weight"));
    Result<uint16_t> parsed = parseUint16(weight.as_string());
    if (!parsed) {
      return Fail(parsed.error().Wrap("invalid authority weight " + quoteText(weight.as_string())));
    }
    auth.weight = *parsed;
  }
  return auth;
}

}  // namespace

Result<ParsedOperation> ParseOperation(const json::Value& op) {
  ParsedOperation parsed;
  bool found = false;
  if (op.is_array() && op.items().size() == 2 && json::ReadsCleanly(op.items()[0], parsed.name)) {
    parsed.body = op.items()[1];
    found = true;
  }
  if (!found) {
    typedOperation typed;
    if (op.is_object() && json::ReadsCleanly(op, typed) && !typed.type.empty() &&
        !typed.value.is_absent()) {
      parsed.name = std::move(typed.type);
      parsed.body = std::move(typed.value);
      found = true;
    }
  }
  if (!found) return Fail("invalid operation format (expected [name, body] or {type, value})");
  if (parsed.name.size() >= kOperationSuffix.size() && parsed.name.ends_with(kOperationSuffix)) {
    parsed.name.resize(parsed.name.size() - kOperationSuffix.size());
  }
  return parsed;
}

Status serializeWeightedAuths(Bytes& out, const std::vector<json::Value>& entries,
                              bool names_are_keys) {
  std::vector<weightedAuth> auths;
  auths.reserve(entries.size());
  for (const json::Value& entry : entries) {
    Result<weightedAuth> auth = readWeightedAuth(entry);
    if (!auth) return Fail(auth.error());
    auths.push_back(std::move(*auth));
  }
  std::stable_sort(auths.begin(), auths.end(),
                   [](const weightedAuth& a, const weightedAuth& b) { return a.name < b.name; });

  Bytes part;
  writeVarint(part, auths.size());
  for (const weightedAuth& auth : auths) {
    if (names_are_keys) {
      if (Status s = serializePublicKey(part, auth.name); !s) return s;
    } else {
      serializeString(part, auth.name);
    }
    writeUint16(part, auth.weight);
  }
  out.insert(out.end(), part.begin(), part.end());
  return Ok();
}

Status serializeAuthority(Bytes& out, const authority& auth) {
  Bytes part;
  writeUint32(part, auth.weight_threshold);
  if (Status s = serializeWeightedAuths(part, auth.account_auths, false); !s) return s;
  if (Status s = serializeWeightedAuths(part, auth.key_auths, true); !s) return s;
  out.insert(out.end(), part.begin(), part.end());
  return Ok();
}

Result<Bytes> serializeOperation(std::string_view name, const json::Value& body, AssetForm form) {
  Bytes out;
  if (name == "vote") {
    voteBody vote;
    if (Status s = json::ReadInto(body, vote); !s) return Fail(s.error());
    writeVarint(out, 0);
    serializeString(out, vote.voter);
    serializeString(out, vote.author);
    serializeString(out, vote.permlink);
    writeUint16(out, static_cast<uint16_t>(vote.weight));
    return out;
  }
  if (name == "comment") {
    commentBody comment;
    if (Status s = json::ReadInto(body, comment); !s) return Fail(s.error());
    writeVarint(out, 1);
    for (const std::string* field :
         {&comment.parent_author, &comment.parent_permlink, &comment.author, &comment.permlink,
          &comment.title, &comment.body, &comment.json_metadata}) {
      serializeString(out, *field);
    }
    return out;
  }
  if (name == "transfer") return serializeTransferLike(2, body, form);
  if (name == "transfer_to_savings") return serializeTransferLike(32, body, form);
  if (name == "account_create") {
    accountCreateBody create;
    Asset fee;
    if (Status s = decodeBody(body, create, &accountCreateBody::fee, fee); !s) {
      return Fail(s.error());
    }
    writeVarint(out, 9);
    if (Status s = serializeAsset(out, fee.text, form); !s) return Fail(s.error());
    serializeString(out, create.creator);
    serializeString(out, create.new_account_name);
    for (const authority* auth : {&create.owner, &create.active, &create.posting}) {
      if (Status s = serializeAuthority(out, *auth); !s) return Fail(s.error());
    }
    if (Status s = serializePublicKey(out, create.memo_key); !s) return Fail(s.error());
    serializeString(out, create.json_metadata);
    return out;
  }
  if (name == "pow") {
    writeVarint(out, 14);
    out.insert(out.end(), 32, 0);
    return out;
  }
  if (name == "custom_json") {
    customJsonBody custom;
    if (Status s = json::ReadInto(body, custom); !s) return Fail(s.error());
    writeVarint(out, 18);
    serializeNames(out, custom.required_auths);
    serializeNames(out, custom.required_posting_auths);
    serializeString(out, custom.id);
    serializeString(out, custom.json);
    return out;
  }
  return Fail("operation '" + std::string(name) +
              "' is not supported by quillfin signature validation");
}

Result<Bytes> Transaction::Serialize(AssetForm form) const {
  Bytes out;
  writeUint16(out, ref_block_num);
  writeUint32(out, ref_block_prefix);
  Result<int64_t> seconds = ParseTimeText(expiration);
  if (!seconds) return Fail(seconds.error().Wrap("invalid expiration time format"));
  writeUint32(out, static_cast<uint32_t>(static_cast<uint64_t>(*seconds)));

  static const std::vector<json::Value> kNone;
  const std::vector<json::Value>& ops = operations ? *operations : kNone;
  writeVarint(out, ops.size());
  for (const json::Value& op : ops) {
    Result<ParsedOperation> parsed = ParseOperation(op);
    if (!parsed) return Fail(parsed.error());
    Result<Bytes> bytes = serializeOperation(parsed->name, parsed->body, form);
    if (!bytes) return Fail(bytes.error().Wrap("failed to serialize operation " + parsed->name));
    out.insert(out.end(), bytes->begin(), bytes->end());
  }
  // Extensions are always written as an empty list.
  out.push_back(0);
  return out;
}

}  // namespace quillfin::crypto
