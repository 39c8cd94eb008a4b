// Every operation kind of the client-computed vectors through the broadcast
// pipeline: accepted in permissive mode under the id the clients compute
// (from either JSON shape; but the retired account creation with
// delegation, which every node refuses), found again under it, and in strict mode
// accepted only with a key of the level and account the kind needs.
#include <gtest/gtest.h>

#include <string>

#include "base/timetext.h"
#include "crypto/hex.h"
#include "crypto/operations.h"
#include "json/write.h"
#include "rpc_harness.h"
#include "signing_helpers.h"
#include "unit/vectors_file.h"

namespace quillfin::rpc {
namespace {

class BroadcastKindsTest : public testing::VectorsFile {
 protected:
  void SetUp() override { Load("operations.json"); }

  static std::string write(const json::Value& v) {
    Result<std::string> text = json::Write(v);
    return text ? *text : "";
  }

  // `tx` with its signatures replaced by `signature`.
  static std::string withSignature(const json::Value& tx, const std::string& signature) {
    json::Value out = tx;
    out.Set("signatures", json::Value::Array({json::Value::String(signature)}));
    return write(out);
  }

  // `tx` referring to the head block of `h` and expiring a minute after it,
  // as a wallet builds it (strict mode checks both).
  static std::string fresh(const testing::RpcHarness& h, const json::Value& tx) {
    const state::DynamicProperties head = *h.st().GetDynamicProperties();
    json::Value out = tx;
    out.Set("ref_block_num", json::Value::Uint(head.head_block_number & 0xFFFF));
    // The prefix is bytes 4 to 7 of the head block id, little-endian.
    Result<crypto::Bytes> id = crypto::HexDecode(head.head_block_id);
    uint32_t prefix = 0;
    for (int i = 7; id && id->size() >= 8 && i >= 4; --i) prefix = prefix << 8 | (*id)[i];
    out.Set("ref_block_prefix", json::Value::Uint(prefix));
    out.Set("expiration", json::Value::String(FormatTimeText(*ParseTimeText(head.time) + 60)));
    return write(out);
  }

  static std::string broadcast(const testing::RpcHarness& h, const std::string& tx, bool strict) {
    return h.Call("condenser_api.broadcast_transaction", "[" + tx + "]", strict);
  }
};

TEST_F(BroadcastKindsTest, EveryKindIsAcceptedUnderTheClientsId) {
  for (const json::Value& entry : member(doc_.root(), "operations").items()) {
    SCOPED_TRACE(text(entry, "kind"));
    const std::string id = text(member(entry, "legacy"), "id");
    // A kind every node refuses since hardfork 20, whoever signs it.
    const bool retired = text(entry, "kind") == "account_create_with_delegation";
    for (const char* shape : {"tx_legacy_json", "tx_hf26_json"}) {
      SCOPED_TRACE(shape);
      // Each shape signed over the form its library signs.
      const char* form = std::string_view(shape) == "tx_legacy_json" ? "legacy" : "hf26";
      testing::RpcHarness h;
      const std::string tx =
          withSignature(member(entry, shape), text(member(entry, form), "signature"));
      std::string receipt = broadcast(h, tx, /*strict=*/false);
      if (retired) {
        EXPECT_EQ(receipt,
                  "<error -32000 transaction validation failed: Account creation with delegation "
                  "is deprecated as of Hardfork 20>");
        continue;
      }
      EXPECT_EQ(receipt,
                R"({"block_num":100000001,"expired":false,"id":")" + id + R"(","trx_num":1})");
      std::string found = h.Call("condenser_api.get_transaction", R"([")" + id + R"("])");
      EXPECT_NE(found.find(R"("transaction_id":")" + id + "\""), std::string::npos) << found;
    }
  }
}

// Whether a strict answer shows the signing key was enough: a receipt, or a
// refusal for what the operation would do to the state (a vote on a post the
// store does not hold), never one for the authority.
::testing::AssertionResult keyEnough(const std::string& answer) {
  if (answer.starts_with(R"({"block_num":)")) return ::testing::AssertionSuccess();
  if (answer.starts_with("<error -32000 transaction validation failed: ") &&
      answer.find(" authority of ") == std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << answer;
}

// Whether a strict answer is the authority `refusal`, or a refusal for what
// the operation would do to the state, which is checked first.
::testing::AssertionResult refusedFor(const std::string& answer, const std::string& refusal) {
  if (answer == refusal) return ::testing::AssertionSuccess();
  if (!answer.starts_with(R"({"block_num":)") && keyEnough(answer)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << answer << " is not " << refusal;
}

TEST_F(BroadcastKindsTest, StrictModeWantsTheKeyOfTheLevelNeeded) {
  size_t accepted = 0;
  for (const json::Value& entry : member(doc_.root(), "operations").items()) {
    const std::string kind = text(entry, "kind");
    SCOPED_TRACE(kind);
    const json::Value& tx = member(entry, "tx_legacy_json");
    Result<crypto::ParsedOperation> op = crypto::ParseOperation(tx.Find("operations")->items()[0]);
    ASSERT_TRUE(op);
    std::vector<crypto::RequiredAuthority> required = crypto::RequiredAuthorities(*op);
    if (kind == "recover_account" || kind == "witness_set_properties") {
      // Signed by the authorities it gives (two owner authorities, the
      // signing key), not by an account's key of some level: the recovery
      // and witness tests sign them.
      ASSERT_EQ(required.size(), kind == "recover_account" ? 2u : 1u);
      for (const crypto::RequiredAuthority& r : required) EXPECT_TRUE(r.given);
      continue;
    }
    ASSERT_EQ(required.size(), 1u);
    const crypto::RequiredAuthority& r = required[0];
    const std::string refusal = "<error -32000 transaction validation failed: missing " +
                                std::string(crypto::AuthorityLevelName(r.level)) +
                                " authority of " + r.account + ">";

    testing::RpcHarness h;
    Result<state::AccountData> signer = h.st().GetAccount(r.account);
    const std::string other_name = r.account == "alice" ? "bob" : "alice";
    const state::AccountData other = *h.st().GetAccount(other_name);
    const std::string unsigned_tx = fresh(h, tx);

    // Another account's active key never does (operations are checked
    // against the state first: a vote on a post the store does not hold is
    // refused for that).
    EXPECT_TRUE(refusedFor(
        broadcast(h, testing::SignTransaction(unsigned_tx, {other.active_private_key}), true),
        refusal));
    if (!signer) continue;  // an account the seed does not hold has no key at all

    // The posting key does only for posting kinds.
    std::string by_posting = testing::SignTransaction(unsigned_tx, {signer->posting_private_key});
    if (r.level == crypto::AuthorityLevel::kPosting) {
      EXPECT_TRUE(keyEnough(broadcast(h, by_posting, true)));
      ++accepted;
      continue;
    }
    EXPECT_TRUE(refusedFor(broadcast(h, by_posting, true), refusal));
    // Seeded accounts share their owner and active keys, so the active
    // private key signs for owner kinds too.
    std::string by_active = testing::SignTransaction(unsigned_tx, {signer->active_private_key});
    EXPECT_TRUE(keyEnough(broadcast(h, by_active, true)));
    ++accepted;
  }
  // alice or bob act in all but the escrow approval (its agent carol), the
  // recovery and the witness properties.
  EXPECT_EQ(accepted, 42u);
}

}  // namespace
}  // namespace quillfin::rpc
