// What any node refuses without looking at the state, through the broadcast
// pipeline in both modes: malformed operations, unknown kinds, bodies whose
// signer member is no text, transactions too large or without operations.
// Each refusal leaves the store as it was.
#include <gtest/gtest.h>

#include <string>

#include "base/timetext.h"
#include "crypto/transaction.h"
#include "json/parse.h"
#include "rpc_harness.h"
#include "signing_helpers.h"
#include "unit/vectors_file.h"

namespace quillfin::rpc {
namespace {

class BroadcastValidationTest : public testing::VectorsFile {
 protected:
  // A transaction around `ops` (a JSON list) that strict mode takes as it
  // stands: TaPoS naming the head block and an expiration a minute after
  // it, `salt` seconds later so that otherwise equal ones differ.
  std::string Tx(const std::string& ops, int salt = 0) const {
    const state::DynamicProperties head = *h_.st().GetDynamicProperties();
    Result<crypto::Bytes> id = crypto::HexDecode(head.head_block_id);
    uint32_t prefix = 0;
    for (int i = 7; id && id->size() >= 8 && i >= 4; --i) prefix = prefix << 8 | (*id)[i];
    return R"({"ref_block_num":)" + std::to_string(head.head_block_number & 0xFFFF) +
           R"(,"ref_block_prefix":)" + std::to_string(prefix) + R"(,"expiration":")" +
           FormatTimeText(*ParseTimeText(head.time) + 60 + salt) + R"(","operations":)" + ops +
           R"(,"extensions":[]})";
  }

  std::string Broadcast(const std::string& tx, bool strict) const {
    return h_.Call("condenser_api.broadcast_transaction", "[" + tx + "]", strict);
  }

  // Every stored record, to show that a refusal changed nothing.
  std::string Everything() const {
    std::string out;
    Result<std::vector<std::string>> values = h_.st().ScanRaw("");
    EXPECT_TRUE(values.has_value());
    for (const std::string& v : values ? *values : std::vector<std::string>()) out += v + "\n";
    return out;
  }

  // Expects `tx` refused with `why` in both modes, the store unchanged.
  void ExpectRefused(const std::string& tx, const std::string& why) const {
    const std::string before = Everything();
    for (bool strict : {false, true}) {
      SCOPED_TRACE(strict ? "strict" : "permissive");
      EXPECT_EQ(Broadcast(tx, strict), "<error -32000 transaction validation failed: " + why + ">");
      EXPECT_EQ(Everything(), before);
    }
  }

  testing::RpcHarness h_;
};

std::string Transfer(const std::string& amount, const std::string& memo = "") {
  return R"(["transfer",{"from":"alice","to":"bob","amount":")" + amount + R"(","memo":")" + memo +
         R"("}])";
}

std::string CreateAccount(const std::string& name, const std::string& fee) {
  return R"(["account_create",{"fee":")" + fee + R"(","creator":"alice","new_account_name":")" +
         name +
         R"(","owner":{"weight_threshold":1,"account_auths":[],"key_auths":[]},"active":{},"posting":{},)"
         R"("memo_key":"STM8VvEpWKpZeTK2fbcD2ubiH17H1u4KgAERLc5DQv69R1ubNnnfc","json_metadata":""}])";
}

TEST_F(BroadcastValidationTest, MalformedOperationsAreRefusedInBothModes) {
  struct Case {
    std::string name;
    std::string ops;
    std::string why;
  };
  const std::string invalid = " is not valid. Please follow the RFC 1035 rules.";
  const std::string long_name(3000, 'c');
  const std::string permlink(300, 'p');
  const std::string vote = R"(["vote",{"voter":"alice","author":"bob","permlink":"p","weight":)";
  auto custom_json = [](const std::string& id, const std::string& json) {
    return R"(["custom_json",{"required_auths":[],"required_posting_auths":["alice"],"id":")" + id +
           R"(","json":")" + json + R"("}])";
  };
  const Case cases[] = {
      // New account names the chain does not allow.
      {"capitals", CreateAccount("ALICE", "3.000 HIVE"), "Account name 'ALICE'" + invalid},
      {"two letters", CreateAccount("ab", "3.000 HIVE"),
       "Account name 'ab' is too short. Use at least 3 characters."},
      {"Cyrillic a", CreateAccount("\xd0\xb0lice", "3.000 HIVE"),
       "Account name '\xd0\xb0lice'" + invalid},
      {"empty", CreateAccount("", "3.000 HIVE"),
       "Account name '' is too short. Use at least 3 characters."},
      {"trailing dot", CreateAccount("carol.", "3.000 HIVE"), "Account name 'carol.'" + invalid},
      {"3,000 characters", CreateAccount(long_name, "3.000 HIVE"),
       "Account name '" + long_name + "' is too long. Use maximum of 16 characters."},
      {"a colon", CreateAccount("alice:x", "3.000 HIVE"), "Account name 'alice:x'" + invalid},
      // Account creation fees.
      {"negative fee", CreateAccount("carol", "-3.000 HIVE"),
       "Asset amount cannot be negative. Actual: -3.000 HIVE"},
      {"fee in HBD", CreateAccount("carol", "3.000 HBD"),
       "Asset symbol does not match expected symbol. Expected: HIVE, Actual: 3.000 HBD"},
      // Amounts, as the chain reads them.
      {"no decimals", Transfer("1 HIVE"),
       R"(invalid asset "1 HIVE": Incorrect decimal places for HIVE asset)"},
      {"four decimals", Transfer("1.0005 HIVE"),
       R"(invalid asset "1.0005 HIVE": Incorrect decimal places for HIVE asset)"},
      {"below the precision", Transfer("0.0005 HIVE"),
       R"(invalid asset "0.0005 HIVE": Incorrect decimal places for HIVE asset)"},
      {"a plus sign", Transfer("+1.000 HIVE"),
       R"(invalid asset "+1.000 HIVE": Couldn't parse int64_t)"},
      {"an exponent", Transfer("1e2 HIVE"),
       R"(invalid asset "1e2 HIVE": Incorrect decimal places for HIVE asset)"},
      {"no number", Transfer("abc HIVE"),
       R"(invalid asset "abc HIVE": Incorrect decimal places for HIVE asset)"},
      {"no blank", Transfer("1.000HIVE"), R"(invalid asset "1.000HIVE": Space not found)"},
      {"three fields", Transfer("1 HIVE x"),
       R"(invalid asset "1 HIVE x": Cannot parse asset symbol)"},
      {"another symbol", Transfer("1.000 FOO"),
       R"(invalid asset "1.000 FOO": Cannot parse asset symbol)"},
      {"lower-case symbol", Transfer("1.000 hive"),
       R"(invalid asset "1.000 hive": Cannot parse asset symbol)"},
      {"an amount that is no asset",
       R"(["transfer",{"from":"alice","to":"carol","amount":{"amount":1}}])",
       R"(transfer operation does not read: field amount: invalid asset: {"amount":1})"},
      {"zero", Transfer("0.000 HIVE"),
       "Asset amount must be greater than zero. Actual: 0.000 HIVE"},
      {"negative", Transfer("-1.000 HIVE"),
       "Asset amount must be greater than zero. Actual: -1.000 HIVE"},
      {"VESTS", Transfer("1.000000 VESTS"),
       "Asset cannot be of VESTS type. Actual: 1.000000 VESTS"},
      {"negative savings withdrawal",
       R"(["transfer_from_savings",{"from":"alice","request_id":1,"to":"bob","amount":"-100.000 HIVE","memo":""}])",
       "Asset amount must be greater than zero. Actual: -100.000 HIVE"},
      {"negative power-up",
       R"(["transfer_to_vesting",{"from":"alice","to":"alice","amount":"-9223372036854775.808 HIVE"}])",
       "Asset amount must be greater than zero. Actual: -9223372036854775.808 HIVE"},
      {"savings that do not read",
       R"(["transfer_to_savings",{"from":"alice","to":"bob","amount":"1.000HIVE","memo":""}])",
       R"(invalid asset "1.000HIVE": Space not found)"},
      // Votes, posts, memos and custom operations.
      {"vote of 10001", vote + "10001}]", "Number exceeds 100 percent. Value: 10001, Max: 10000"},
      {"vote of 32767", vote + "32767}]", "Number exceeds 100 percent. Value: 32767, Max: 10000"},
      {"permlink of 300",
       R"(["comment",{"parent_author":"","parent_permlink":"hive","author":"alice","permlink":")" +
           permlink + R"(","title":"","body":"b","json_metadata":""}])",
       "permlink is too long: `" + permlink + "`"},
      {"memo of 2,049 bytes", Transfer("1.000 HIVE", std::string(2049, 'm')),
       "String is too large. Size: 2049, Max: 2047"},
      {"custom_json id of 33", custom_json(std::string(33, 'i'), "{}"),
       "Operation ID length exceeded. Max: 32 Current: 33"},
      {"custom_json that is no JSON", custom_json("follow", "[\\\"follow\\\""),
       "JSON is not valid JSON"},
      // Kinds.
      {"an unknown kind", R"(["fake_op",{}])", "Invalid operation name: fake_op"},
      {"a kind no longer in use",
       R"(["reset_account",{"reset_account":"bob","account_to_reset":"alice","new_owner_authority":{}}])",
       "Placeholder for potential new operation"},
      {"no operation shape", R"("transfer")",
       "invalid operation format (expected [name, body] or {type, value})"},
      // A valid operation does not carry a malformed one.
      {"the second operation", Transfer("1.000 HIVE") + "," + Transfer("1 HIVE"),
       R"(invalid asset "1 HIVE": Incorrect decimal places for HIVE asset)"},
  };
  int salt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(Tx("[" + c.ops + "]", salt++), c.why);
  }
  ExpectRefused(Tx("[]"), "A transaction must have at least one operation");
  ExpectRefused(Tx("null", salt++), "A transaction must have at least one operation");
}

// Strict mode gives the operations' refusal where a chain gives it: after
// the transaction's expiration and TaPoS, so an expired transaction with a
// malformed operation is refused as expired (permissive mode checks no
// expiration and refuses the operation).
TEST_F(BroadcastValidationTest, StrictModeRefusesTheHeaderBeforeTheOperations) {
  const std::string tx =
      R"({"ref_block_num":1,"ref_block_prefix":2,"expiration":"2024-01-01T00:00:00",)"
      R"("operations":[["fake_op",{}]],"extensions":[]})";
  EXPECT_EQ(Broadcast(tx, false),
            "<error -32000 transaction validation failed: Invalid operation name: fake_op>");
  EXPECT_NE(
      Broadcast(tx, true).find("transaction validation failed: transaction expiration exception"),
      std::string::npos)
      << Broadcast(tx, true);
}

// A body whose signer member is no text names nobody to sign: it is refused
// for what it is, before the authorities are looked for.
TEST_F(BroadcastValidationTest, SignerMembersThatAreNoTextsAreRefused) {
  struct Case {
    std::string name;
    std::string op;
    std::string why;
  };
  const Case cases[] = {
      {"a number", R"(["vote",{"voter":5,"author":"bob","permlink":"p","weight":100}])",
       "vote operation does not read: field voter: json: cannot unmarshal number 5 into string"},
      {"null", R"(["transfer",{"from":null,"to":"bob","amount":"1.000 HIVE","memo":""}])",
       "Account name '' is too short. Use at least 3 characters."},
      {"a list", R"(["transfer_to_vesting",{"from":[],"to":"bob","amount":"1.000 HIVE"}])",
       "transfer_to_vesting operation does not read: field from: json: cannot unmarshal array "
       "into string"},
      {"an object", R"(["account_update",{"account":{},"json_metadata":""}])",
       "account_update operation does not read: field account: json: cannot unmarshal object "
       "into string"},
      {"a number among the custom_json signers",
       R"(["custom_json",{"required_auths":[],"required_posting_auths":[7],"id":"x","json":"{}"}])",
       "custom_json operation does not read: field required_posting_auths: json: cannot "
       "unmarshal number 7 into string"},
      {"true as a delegator",
       R"(["delegate_vesting_shares",{"delegator":true,"delegatee":"bob","vesting_shares":"1.000000 VESTS"}])",
       "delegate_vesting_shares operation does not read: field delegator: json: cannot unmarshal "
       "bool into string"},
  };
  int salt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectRefused(Tx("[" + c.op + "]", salt++), c.why);
  }
}

TEST_F(BroadcastValidationTest, TransactionsOverTheSizeLimitAreRefused) {
  auto post = [](size_t body_bytes) {
    return R"([["comment",{"parent_author":"","parent_permlink":"hive","author":"alice","permlink":"big","title":"","body":")" +
           std::string(body_bytes, 'b') + R"(","json_metadata":""}]])";
  };
  auto size = [](const std::string& tx) {
    crypto::Transaction parsed;
    EXPECT_TRUE(json::ReadInto(json::Parse(tx)->root(), parsed));
    const size_t signatures = parsed.signatures ? parsed.signatures->size() : 0;
    return parsed.Serialize()->size() + 1 + 65 * signatures;
  };
  // Far over the limit, unsigned and signed.
  const std::string far = Tx(post(100000));
  ExpectRefused(far,
                "Transaction too large - size = " + std::to_string(size(far)) + ", limit 65280");
  const std::string signed_far =
      testing::SignTransaction(far, {h_.st().GetAccount("alice")->posting_private_key});
  ExpectRefused(signed_far, "Transaction too large - size = " + std::to_string(size(signed_far)) +
                                ", limit 65280");

  // The limit itself is taken: a body that brings the unsigned transaction
  // to exactly 65,280 bytes.
  const size_t overhead = size(Tx(post(65000))) - 65000;
  const std::string at_limit = Tx(post(65280 - overhead));
  ASSERT_EQ(size(at_limit), 65280u);
  EXPECT_TRUE(Broadcast(at_limit, false).starts_with(R"({"block_num":)"));
  const std::string over = Tx(post(65281 - overhead), 1);
  ExpectRefused(over, "Transaction too large - size = 65281, limit 65280");
}

// Every kind a client builds, with each member in turn replaced by a value
// of another JSON kind, broadcast unsigned under -strict: none is taken,
// whether it is refused for its body or for the authority it lacks.
TEST_F(BroadcastValidationTest, HostileBodiesAreNeverTakenUnsignedUnderStrict) {
  Load("operations.json");
  const std::string before = Everything();
  const char* const hostile[] = {"5", "null", "[]", "{}", "true", "\"\"", "-1"};
  size_t sent = 0;
  int salt = 0;
  for (const json::Value& entry : member(doc_.root(), "operations").items()) {
    const json::Value& op = member(member(entry, "tx_legacy_json"), "operations").items()[0];
    const std::string kind = op.items()[0].as_string();
    const json::Value& body = op.items()[1];
    for (const json::Member& m : body.members()) {
      for (const char* value : hostile) {
        std::string fields;
        for (const json::Member& other : body.members()) {
          fields += (fields.empty() ? "" : ",") + ("\"" + other.first + "\":") +
                    (other.first == m.first ? std::string(value) : std::string(other.second.raw()));
        }
        const std::string ops = R"([[")" + kind + R"(",{)" + fields + "}]]";
        SCOPED_TRACE(ops.substr(0, 200));
        EXPECT_TRUE(Broadcast(Tx(ops, salt++ % 3000), /*strict=*/true)
                        .starts_with("<error -32000 transaction validation failed: "));
        ++sent;
      }
    }
  }
  EXPECT_GT(sent, 1400u);
  EXPECT_EQ(Everything(), before);
}

// Kinds whose every operation the chain refuses when it applies one: in
// strict mode once the signatures are checked, in permissive mode at once.
TEST_F(BroadcastValidationTest, RetiredKindsAreRefusedInBothModes) {
  const std::string key = "STM8VvEpWKpZeTK2fbcD2ubiH17H1u4KgAERLc5DQv69R1ubNnnfc";
  const std::string role =
      R"({"weight_threshold":1,"account_auths":[],"key_auths":[[")" + key + R"(",1]]})";
  const std::string op =
      R"([["account_create_with_delegation",{"fee":"3.000 HIVE","delegation":"0.000000 VESTS","creator":"alice","new_account_name":"carol","owner":)" +
      role + R"(,"active":)" + role + R"(,"posting":)" + role + R"(,"memo_key":")" + key +
      R"(","json_metadata":"","extensions":[]}]])";
  const std::string tx =
      testing::SignTransaction(Tx(op), {h_.st().GetAccount("alice")->active_private_key});
  ExpectRefused(tx, "Account creation with delegation is deprecated as of Hardfork 20");
  EXPECT_FALSE(h_.st().GetAccount("carol").has_value());
}

}  // namespace
}  // namespace quillfin::rpc
