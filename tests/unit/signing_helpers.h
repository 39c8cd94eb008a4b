// Test support: signs transactions the way a Hive wallet does before it
// broadcasts them (compact recoverable signatures over the signing digest).
#pragma once

#include <gtest/gtest.h>
#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <string>
#include <string_view>
#include <vector>

#include "crypto/hash.h"
#include "crypto/hex.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/parse.h"
#include "json/write.h"
#include "keycodec/secp256k1_context.h"
#include "keycodec/wif.h"

namespace quillfin::testing {

// `tx_json` with a "signatures" member holding one signature per WIF, made
// over the digest of the given binary form. Fails the test (and returns "")
// when the transaction cannot be signed.
inline std::string SignTransaction(std::string_view tx_json, const std::vector<std::string>& wifs,
                                   crypto::AssetForm form = crypto::AssetForm::kLegacy) {
  Result<json::Document> doc = json::Parse(tx_json);
  if (!doc) {
    ADD_FAILURE() << "unreadable transaction: " << doc.error().message();
    return "";
  }
  crypto::Transaction tx;
  Result<crypto::Bytes> bytes;
  if (Status s = json::ReadInto(doc->root(), tx); !s) {
    ADD_FAILURE() << "not a transaction: " << s.error().message();
    return "";
  }
  bytes = tx.Serialize(form);
  if (!bytes) {
    ADD_FAILURE() << "cannot serialize: " << bytes.error().message();
    return "";
  }
  Result<keycodec::Sha256Digest> digest = crypto::SigningDigest(*bytes, crypto::kChainID);
  if (!digest) {
    ADD_FAILURE() << digest.error().message();
    return "";
  }
  json::Value signatures = json::Value::Array();
  for (const std::string& wif : wifs) {
    Result<keycodec::PrivateKey> key = keycodec::DecodeWIF(wif);
    if (!key) {
      ADD_FAILURE() << "bad WIF " << wif << ": " << key.error().message();
      return "";
    }
    secp256k1_ecdsa_recoverable_signature sig;
    if (secp256k1_ecdsa_sign_recoverable(keycodec::SharedSecp256k1Context(), &sig, digest->data(),
                                         key->data(), nullptr, nullptr) != 1) {
      ADD_FAILURE() << "signing failed";
      return "";
    }
    uint8_t compact[65];
    int recid = 0;
    secp256k1_ecdsa_recoverable_signature_serialize_compact(keycodec::SharedSecp256k1Context(),
                                                            compact + 1, &recid, &sig);
    compact[0] = static_cast<uint8_t>(27 + 4 + recid);
    signatures.Push(json::Value::String(crypto::HexEncode(compact)));
  }
  json::Value out = doc->root();
  // A later member replaces an earlier one of the same name on writing.
  out.Set("signatures", std::move(signatures));
  Result<std::string> text = json::Write(out);
  return text ? *text : "";
}

}  // namespace quillfin::testing
