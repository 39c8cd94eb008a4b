// Every operation kind against figures computed by dhive, hive-tx and wax:
// one sample transaction per kind, in the legacy and the hf26 JSON shapes,
// with its bytes in both asset forms, signing digest, id, a signature by a
// fixed key, and the authority level the chain requires.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "crypto/hash.h"
#include "crypto/hex.h"
#include "crypto/operations.h"
#include "crypto/signature.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/write.h"
#include "unit/vectors_file.h"

namespace quillfin::crypto {
namespace {

// `v` with every object's members sorted, so that two values holding the
// same members compare equal as texts whatever their order.
json::Value sorted(const json::Value& v) {
  if (v.is_array()) {
    json::Value out = json::Value::Array();
    for (const json::Value& e : v.items()) out.Push(sorted(e));
    return out;
  }
  if (v.is_object()) {
    json::Value out = json::Value::Object();
    for (const json::Member& m : v.members()) out.Set(m.first, sorted(m.second));
    return out;
  }
  return v;
}

std::string canonical(const json::Value& v) {
  Result<std::string> text = json::Write(sorted(v));
  return text ? *text : "<unwritable>";
}

class OperationVectorsTest : public testing::VectorsFile {
 protected:
  void SetUp() override { Load("operations.json"); }

  // The transaction of `entry` under `key` with its one operation replaced.
  Transaction withOperation(const json::Value& entry, const json::Value& op) {
    Transaction tx;
    EXPECT_TRUE(json::ReadInto(member(entry, "tx_legacy_json"), tx));
    tx.operations = std::vector<json::Value>{op};
    return tx;
  }
};

TEST_F(OperationVectorsTest, EveryRowInBothShapesAndForms) {
  ASSERT_EQ(text(doc_.root(), "chain_id"), kChainID);
  const std::string signer = text(doc_.root(), "signer_public_key");
  const auto& rows = member(doc_.root(), "operations").items();
  ASSERT_EQ(rows.size(), 45u);
  std::set<std::string> kinds;
  for (const json::Value& entry : rows) {
    const std::string kind = text(entry, "kind");
    SCOPED_TRACE(kind);
    kinds.insert(kind);
    ASSERT_NE(FindOperationKind(kind), nullptr);

    const json::Value& legacy_op = member(entry, "tx_legacy_json").Find("operations")->items()[0];
    const json::Value& hf26_op = member(entry, "tx_hf26_json").Find("operations")->items()[0];
    Result<ParsedOperation> legacy_parsed = ParseOperation(legacy_op);
    Result<ParsedOperation> hf26_parsed = ParseOperation(hf26_op);
    ASSERT_TRUE(legacy_parsed && hf26_parsed);

    // Each shape converts to the other, and to itself unchanged.
    EXPECT_EQ(canonical(ToHf26Operation(legacy_op)), canonical(hf26_op));
    EXPECT_EQ(canonical(ToLegacyOperation(hf26_op)), canonical(legacy_op));
    EXPECT_EQ(canonical(ToLegacyOperation(legacy_op)), canonical(legacy_op));
    EXPECT_EQ(canonical(ToHf26Operation(hf26_op)), canonical(hf26_op));

    // Both JSON shapes, and the two mixed ones ([name, hf26 body] and
    // {"type", legacy body}), give the same bytes in each asset form.
    const json::Value shapes[] = {
        legacy_op,
        hf26_op,
        json::Value::Array({json::Value::String(kind), hf26_parsed->body}),
        json::Value::Record()
            .Set("type", json::Value::String(kind + "_operation"))
            .Set("value", legacy_parsed->body),
    };
    for (auto [form, key] :
         {std::pair{AssetForm::kLegacy, "legacy"}, std::pair{AssetForm::kHf26, "hf26"}}) {
      SCOPED_TRACE(key);
      const json::Value& want = member(entry, key);
      for (size_t shape = 0; shape < std::size(shapes); ++shape) {
        SCOPED_TRACE("shape " + std::to_string(shape));
        Transaction tx = withOperation(entry, shapes[shape]);
        Result<Bytes> bytes = tx.Serialize(form);
        ASSERT_TRUE(bytes) << bytes.error().message();
        EXPECT_EQ(HexEncode(*bytes), text(want, "hex"));
        Result<keycodec::Sha256Digest> digest = SigningDigest(*bytes, kChainID);
        ASSERT_TRUE(digest);
        EXPECT_EQ(HexEncode(*digest), text(want, "digest"));
        EXPECT_EQ(TransactionID(*bytes), text(want, "id"));

        tx.signatures = std::vector<std::string>{text(want, "signature")};
        Result<std::vector<std::string>> keys = VerifySignatures(tx, kChainID, form);
        ASSERT_TRUE(keys) << keys.error().message();
        EXPECT_EQ(*keys, std::vector<std::string>{signer});
      }
    }

    // The level the chain requires, of the account the body names; a kind
    // signed by the authorities its body gives names no level of an account.
    std::vector<RequiredAuthority> required = RequiredAuthorities(*legacy_parsed);
    EXPECT_EQ(RequiredAuthorities(*hf26_parsed), required);
    if (!required.empty() && required[0].given) continue;
    ASSERT_EQ(required.size(), 1u);
    EXPECT_EQ(AuthorityLevelName(required[0].level), text(entry, "required_authority"));
  }
  // Every kind of the table has a row but the retired ones and those whose
  // operations the chain no longer accepts.
  for (const OperationKind& kind : OperationKinds()) {
    static const std::set<std::string_view> kRetired = {"pow",           "report_over_production",
                                                        "pow2",          "custom_binary",
                                                        "reset_account", "set_reset_account"};
    EXPECT_EQ(kinds.contains(std::string(kind.name)), !kRetired.contains(kind.name)) << kind.name;
  }
}

TEST(OperationTableTest, RowsInWireIdOrder) {
  std::set<std::string_view> names;
  uint32_t id = 0;
  for (const OperationKind& kind : OperationKinds()) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(kind.id, id++);
    EXPECT_TRUE(names.insert(kind.name).second);
    EXPECT_EQ(FindOperationKind(kind.name), &kind);
  }
  EXPECT_EQ(id, 50u);
  EXPECT_EQ(FindOperationKind("recurrent_transfer")->id, 49u);
  EXPECT_EQ(FindOperationKind("transfer_operation"), nullptr);
  EXPECT_EQ(FindOperationKind("Transfer"), nullptr);
}

// The kinds no client library signs any more, against bytes worked out from
// their field lists (the same primitives the vectors check).
TEST(OperationTableTest, RetiredKinds) {
  struct Case {
    std::string op;
    std::string hex;
  };
  const Case cases[] = {
      {R"(["pow",{"worker_account":"alice"}])",
       "0e0000000000000000000000000000000000000000000000000000000000000000"},
      {R"(["reset_account",{"reset_account":"a","account_to_reset":"b",)"
       R"("new_owner_authority":{"weight_threshold":1,"account_auths":[["c",1]],"key_auths":[]}}])",
       "2501610162010000000101630100"
       "00"},
      {R"(["set_reset_account",{"account":"a","current_reset_account":"b","reset_account":"c"}])",
       "26016101620163"},
      {R"(["custom_binary",{"required_owner_auths":[],"required_active_auths":["a"],)"
       R"("required_posting_auths":[],"required_auths":[],"id":"x","data":"0a0b"}])",
       "23000101610000"
       "0178"
       "020a0b"},
      {R"(["pow2",{"work":[0,{"input":{"worker_account":"a","prev_block":)"
       R"("0000000000000000000000000000000000000001","nonce":"2"},"pow_summary":3}],)"
       R"("props":{"account_creation_fee":"0.001 HIVE","maximum_block_size":4,"hbd_interest_rate":5}}])",
       "1e"
       "00"
       "0161"
       "0000000000000000000000000000000000000001"
       "0200000000000000"
       "03000000"
       "00"
       "0100000000000000"
       "03535445454d0000"
       "04000000"
       "0500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    Result<json::Value> op = json::ParseValue(c.op);
    ASSERT_TRUE(op);
    Result<ParsedOperation> parsed = ParseOperation(*op);
    ASSERT_TRUE(parsed);
    Result<Bytes> bytes = serializeOperation(parsed->name, parsed->body);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(HexEncode(*bytes), c.hex);
  }
}

}  // namespace
}  // namespace quillfin::crypto
