// Agreement with figures computed by public Hive client libraries (dhive,
// hive-tx, wax): transaction bytes in both asset forms, signing digests,
// ids, key texts and recovered signers.
#include <gtest/gtest.h>

#include <string>

#include "crypto/hash.h"
#include "crypto/hex.h"
#include "crypto/signature.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/parse.h"
#include "keycodec/wif.h"
#include "unit/vectors_file.h"

namespace quillfin::crypto {
namespace {

// Each test gets a fresh fixture, so SetUp loads the file again before every test and none depends
// on another having run.
class HiveVectorsTest : public testing::VectorsFile {
 protected:
  void SetUp() override { Load("hive-clients.json"); }
};

TEST_F(HiveVectorsTest, TransactionsInBothAssetForms) {
  const std::string chain_id = text(doc_.root(), "chain_id");
  ASSERT_EQ(chain_id, kChainID);
  const auto& transactions = member(doc_.root(), "transactions").items();
  // An empty list would let the loop below pass without comparing anything.
  ASSERT_FALSE(transactions.empty());
  for (const json::Value& entry : transactions) {
    SCOPED_TRACE(text(entry, "name"));
    Transaction tx;
    ASSERT_TRUE(json::ReadInto(member(entry, "tx"), tx));
    // The key does two jobs: it names the member of the entry that holds the expected figures and
    // labels a failure with the asset form.
    for (auto [form, key] :
         {std::pair{AssetForm::kLegacy, "legacy"}, std::pair{AssetForm::kHf26, "hf26"}}) {
      SCOPED_TRACE(key);
      const json::Value& want = member(entry, key);
      // Some mixed shapes are refused by the library that makes hf26
      // figures; the entry then holds its error instead.
      if (want.Find("error") != nullptr) continue;
      // The digest and the id are both computed from these bytes, so a wrong byte here shows up in
      // all three comparisons.
      Result<Bytes> bytes = tx.Serialize(form);
      ASSERT_TRUE(bytes) << bytes.error().message();
      EXPECT_EQ(HexEncode(*bytes), text(want, "hex"));
      Result<keycodec::Sha256Digest> digest = SigningDigest(*bytes, chain_id);
      ASSERT_TRUE(digest);
      EXPECT_EQ(HexEncode(*digest), text(want, "digest"));
      EXPECT_EQ(TransactionID(*bytes), text(want, "id"));
    }
  }
}

TEST_F(HiveVectorsTest, KeyTexts) {
  const auto& keys = member(doc_.root(), "keys").items();
  ASSERT_FALSE(keys.empty());
  for (const json::Value& entry : keys) {
    SCOPED_TRACE(text(entry, "role"));
    Result<Bytes> key = HexDecode(text(entry, "private_key_hex"));
    // The size must be checked before the span is made, because a span of fixed extent 32 over any
    // other length is undefined. The && also keeps size() from being called on a failed decode.
    ASSERT_TRUE(key && key->size() == 32);
    std::span<const uint8_t, 32> key_span(key->data(), 32);
    EXPECT_EQ(keycodec::EncodeWIF(key_span), text(entry, "wif"));
    EXPECT_EQ(keycodec::EncodeWIF(key_span, true), text(entry, "wif_with_compression_marker"));
    // Both private key texts must lead to the same public key text, so the marker may not change
    // the result.
    for (const char* form : {"wif", "wif_with_compression_marker"}) {
      Result<std::string> pub = keycodec::WIFToPublicKey(text(entry, form));
      ASSERT_TRUE(pub) << pub.error().message();
      EXPECT_EQ(*pub, text(entry, "public_key"));
    }
  }
}

TEST_F(HiveVectorsTest, RecoveredSigners) {
  const auto& signatures = member(doc_.root(), "signatures").items();
  ASSERT_FALSE(signatures.empty());
  for (const json::Value& entry : signatures) {
    SCOPED_TRACE(text(entry, "signed_by"));
    Result<Bytes> digest = HexDecode(text(entry, "digest"));
    ASSERT_TRUE(digest && digest->size() == 32);
    // Recovery gets only the signature and the digest; the expected key is used for nothing but
    // the comparison.
    Result<std::string> key = RecoverPublicKey(text(entry, "signature"),
                                               std::span<const uint8_t, 32>(digest->data(), 32));
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(*key, text(entry, "public_key"));
  }
}

}  // namespace
}  // namespace quillfin::crypto
