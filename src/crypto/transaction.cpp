#include "crypto/transaction.h"

#include <algorithm>

#include "base/text.h"
#include "base/timetext.h"
#include "crypto/operations.h"
#include "crypto/serialize.h"

namespace quillfin::crypto {
namespace {

constexpr std::string_view kOperationSuffix = "_operation";

// The {"type", "value"} shape of an operation.
struct typedOperation {
  std::string type;
  json::ValueRef value;  // by reference: the body's tree is not copied
  static constexpr auto JsonFields() {
    return json::Fields(json::F("type", &typedOperation::type),
                        json::F("value", &typedOperation::value));
  }
};

}  // namespace

Result<OperationRef> ReadOperation(const json::Value& op) {
  OperationRef parsed;
  bool found = false;
  if (op.is_array() && op.items().size() == 2 && json::ReadsCleanly(op.items()[0], parsed.name)) {
    parsed.body = &op.items()[1];
    found = true;
  }
  if (!found) {
    typedOperation typed;
    if (op.is_object() && json::ReadsCleanly(op, typed) && !typed.type.empty() &&
        typed.value.value != nullptr) {
      parsed.name = std::move(typed.type);
      parsed.body = typed.value.value;
      found = true;
    }
  }
  if (!found) return Fail("invalid operation format (expected [name, body] or {type, value})");
  if (parsed.name.size() >= kOperationSuffix.size() && parsed.name.ends_with(kOperationSuffix)) {
    parsed.name.resize(parsed.name.size() - kOperationSuffix.size());
  }
  return parsed;
}

namespace {

// A weight written as a string: an unsigned decimal number of 16 bits.
Result<uint16_t> parseUint16(std::string_view s) {
  if (s.empty()) return Fail("parsing " + quoteText(s) + ": invalid syntax");
  uint32_t value = 0;
  bool overflow = false;
  for (char c : s) {
    if (c < '0' || c > '9') return Fail("parsing " + quoteText(s) + ": invalid syntax");
    // Adding stops once the value passes 65535, so it peaks at 655359 and cannot wrap 32 bits. The
    // loop still runs to the end, so "70000x" reports invalid syntax and "70000" out of range.
    if (!overflow) value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 0xffff) overflow = true;
  }
  if (overflow) return Fail("parsing " + quoteText(s) + ": value out of range");
  return static_cast<uint16_t>(value);
}

}  // namespace

Result<weightedAuth> readWeightedAuth(const json::Value& entry) {
  if (!entry.is_array() || entry.items().size() != 2) {
    return Fail("authority entry must contain a name and weight");
  }
  weightedAuth auth;
  if (Status s = json::ReadInto(entry.items()[0], auth.name); !s) {
    return Fail(s.error().Wrap("invalid authority name"));
  }
  const json::Value& weight = entry.items()[1];
  // The number reading is tried first and its error kept, since that error is the one reported
  // when the weight is not a string either. A string such as "5" fails here and is parsed below.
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

Result<ParsedOperation> ParseOperation(const json::Value& op) {
  Result<OperationRef> read = ReadOperation(op);
  if (!read) return Fail(read.error());
  return ParsedOperation{std::move(read->name), *read->body};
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
  // Stable, so entries with equal names keep their input order, and none are merged: bob 1, alice
  // 2, bob 3 is written as alice 2, bob 1, bob 3. The order decides the bytes and therefore the
  // signing digest.
  std::stable_sort(auths.begin(), auths.end(),
                   [](const weightedAuth& a, const weightedAuth& b) { return a.name < b.name; });

  // The count and earlier entries are written before a later key can fail to decode, so they go to
  // a scratch buffer and reach out only when all have succeeded.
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
  // Holds back the threshold and account entries until the key entries have succeeded too, so out
  // gets a whole authority or nothing.
  Bytes part;
  writeUint32(part, auth.weight_threshold);
  if (Status s = serializeWeightedAuths(part, auth.account_auths, false); !s) return s;
  if (Status s = serializeWeightedAuths(part, auth.key_auths, true); !s) return s;
  out.insert(out.end(), part.begin(), part.end());
  return Ok();
}

namespace {

// Appends the bytes of one operation (see serializeOperation) to `out`; on
// failure `out` may hold part of them.
Status appendOperation(Bytes& out, std::string_view name, const json::Value& body, AssetForm form) {
  const OperationKind* kind = FindOperationKind(name);
  if (!kind) {
    return Fail("operation '" + std::string(name) +
                "' is not supported by quillfin signature validation");
  }
  writeVarint(out, kind->id);
  return kind->serialize_body(out, body, form);
}

// Room for the bytes of a common transaction (a header and an operation or
// two), so that writing it does not grow the buffer byte by byte.
constexpr size_t kTransactionBytesHint = 256;

}  // namespace

Result<Bytes> serializeOperation(std::string_view name, const json::Value& body, AssetForm form) {
  Bytes out;
  if (Status s = appendOperation(out, name, body, form); !s) return Fail(s.error());
  return out;
}

Result<Bytes> Transaction::Serialize(AssetForm form) const {
  Bytes out;
  out.reserve(kTransactionBytesHint);
  writeUint16(out, ref_block_num);
  writeUint32(out, ref_block_prefix);
  Result<int64_t> seconds = ParseTimeText(expiration);
  if (!seconds) return Fail(seconds.error().Wrap("invalid expiration time format"));
  writeUint32(out, static_cast<uint32_t>(static_cast<uint64_t>(*seconds)));

  static const std::vector<json::Value> kNone;
  const std::vector<json::Value>& ops = operations ? *operations : kNone;
  writeVarint(out, ops.size());
  for (const json::Value& op : ops) {
    Result<OperationRef> parsed = ReadOperation(op);
    if (!parsed) return Fail(parsed.error());
    if (Status s = appendOperation(out, parsed->name, *parsed->body, form); !s) {
      return Fail(s.error().Wrap("failed to serialize operation " + parsed->name));
    }
  }
  // Extensions are always written as an empty list.
  out.push_back(0);
  return out;
}

}  // namespace quillfin::crypto
