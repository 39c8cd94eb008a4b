// Signed transactions as received, and their binary form: the bytes that
// signatures are made over and that the transaction id is derived from.
//
// Layout (integers little-endian): ref_block_num (2 bytes), ref_block_prefix
// (4), expiration (4: seconds since the epoch, low 32 bits), the operation
// count (varint), each operation (varint id, then its fields), and one byte
// 00 for the extensions whatever they hold. Signatures are not part of it.
//
// Every operation kind of the protocol can be serialized (crypto/operations.h
// holds the table of kinds, ids and bodies); a name outside the table fails,
// so a transaction holding one cannot be verified.
//
// Thread safety: pure functions; each call builds its own buffer. The
// json::Value operations of a Transaction may point into the Document they
// were read from; it must outlive the calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/asset.h"
#include "crypto/hex.h"
#include "json/bind.h"
#include "json/value.h"

namespace quillfin::crypto {

struct Transaction {
  uint16_t ref_block_num = 0;
  uint32_t ref_block_prefix = 0;
  std::string expiration;                              // "YYYY-MM-DDTHH:MM:SS", UTC, no zone
  std::optional<std::vector<json::Value>> operations;  // each kept undecoded
  std::optional<std::vector<json::Value>> extensions;
  std::optional<std::vector<std::string>> signatures;  // 130 hex characters each

  static constexpr auto JsonFields() {
    return json::Fields(json::F("ref_block_num", &Transaction::ref_block_num),
                        json::F("ref_block_prefix", &Transaction::ref_block_prefix),
                        json::F("expiration", &Transaction::expiration),
                        json::F("operations", &Transaction::operations),
                        json::F("extensions", &Transaction::extensions),
                        json::F("signatures", &Transaction::signatures));
  }

  // The transaction's bytes. The expiration is read with ParseTimeText
  // (base/timetext.h): a fraction of a second is dropped, a zone or a date
  // outside the calendar refused. Fails with exactly:
  //   expiration unreadable       "invalid expiration time format: <cause>"
  //   an operation of neither shape   ParseOperation's error, unchanged
  //   any failure inside operation N  "failed to serialize operation N: <cause>"
  //                                   (N the kind without "_operation")
  [[nodiscard]] Result<Bytes> Serialize(AssetForm form = AssetForm::kLegacy) const;
};

// One operation's kind and body.
struct ParsedOperation {
  std::string name;  // "_operation" removed
  json::Value body;  // undecoded
};

// Reads the kind and body of an operation written as [name, body] or as
// {"type": name, "value": body} (value present, null allowed; type a
// non-empty string). A trailing "_operation" is removed from a name of 10 or
// more characters, so "_operation" alone becomes the empty name. Fails with
// "invalid operation format (expected [name, body] or {type, value})".
[[nodiscard]] Result<ParsedOperation> ParseOperation(const json::Value& op);

// One operation's kind and body, the body by reference into the operation
// it was read from, which must outlive it.
struct OperationRef {
  std::string name;  // "_operation" removed
  const json::Value* body = nullptr;
};

// ParseOperation without copying the body; the same name, body and error.
[[nodiscard]] Result<OperationRef> ReadOperation(const json::Value& op);

// The bytes of one operation: its varint id, then its fields decoded from
// `body` by the kind's body record (crypto/operation_bodies.h; members
// missing from the body are empty, zero, false or empty lists). A body
// decoding error is returned as it is: an asset that does not decode wins
// over every other member's error; then the JSON binding's error; then the
// first field that cannot be written (asset, public key, time, hex bytes,
// authority entry), with its own message. `pow` writes its id and 32 zero
// bytes without looking at the body. A name outside the table fails with
// "operation '<name>' is not supported by quillfin signature validation".
[[nodiscard]] Result<Bytes> serializeOperation(std::string_view name, const json::Value& body,
                                               AssetForm form = AssetForm::kLegacy);

// An authority as written in an account creation; each entry is kept raw and
// must be a [name, weight] pair.
struct authority {
  uint32_t weight_threshold = 0;
  std::vector<json::Value> account_auths;
  std::vector<json::Value> key_auths;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("weight_threshold", &authority::weight_threshold),
                        json::F("account_auths", &authority::account_auths),
                        json::F("key_auths", &authority::key_auths));
  }
};

// One authority entry: an account name or public-key text and its weight.
struct weightedAuth {
  std::string name;
  uint16_t weight = 0;
};

// One authority entry as serializeWeightedAuths reads it, with its errors
// (the name is not checked to be an account or a key).
[[nodiscard]] Result<weightedAuth> readWeightedAuth(const json::Value& entry);

// Appends weight_threshold (4 bytes), the account entries and the key
// entries (see serializeWeightedAuths). Errors as serializeWeightedAuths.
[[nodiscard]] Status serializeAuthority(Bytes& out, const authority& auth);

// Reads every entry, sorts them by name (byte-wise, for keys the texts as
// given, prefix included) and appends the count (varint) and each name (a
// string, or the 33 key bytes when `names_are_keys`) with its 2-byte weight.
// A weight is a JSON number from 0 to 65535 or a string holding one. Fails,
// before appending anything, with exactly:
//   entry not an array of two      "authority entry must contain a name and weight"
//   name not a string              "invalid authority name: <cause>"
//   weight a string, not 16-bit    "invalid authority weight \"<text>\": <cause>"
//   weight neither                 "invalid authority weight: <cause>"
// or with serializePublicKey's error for a bad key text.
[[nodiscard]] Status serializeWeightedAuths(Bytes& out, const std::vector<json::Value>& entries,
                                            bool names_are_keys);

}  // namespace quillfin::crypto
