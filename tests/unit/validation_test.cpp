// The chain's stateless validation of each operation kind: what it accepts
// and what it refuses, with the chain's texts.
#include "chain/validation.h"

#include <gtest/gtest.h>

#include <string>

#include "chain/validation_rules.h"
#include "crypto/operations.h"
#include "json/parse.h"
#include "unit/vectors_file.h"

namespace quillfin::chain {
namespace {

// "" when `body` (JSON text) validates as kind `kind`, else the refusal.
std::string refusal(std::string_view kind, const std::string& body) {
  Result<json::Document> doc = json::Parse(body);
  if (!doc) return "<test body is no JSON: " + doc.error().message() + ">";
  Status s = ValidateOperationBody(kind, doc->root());
  return s ? "" : s.error().message();
}

struct Case {
  std::string name;
  std::string kind;
  std::string body;
  std::string want;  // "" for accepted
};

void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.kind, c.body), c.want) << c.body;
  }
}

std::string transfer(const std::string& from, const std::string& to, const std::string& amount,
                     const std::string& memo = "") {
  return R"({"from":")" + from + R"(","to":")" + to + R"(","amount":")" + amount + R"(","memo":")" +
         memo + R"("})";
}

std::string createAccount(const std::string& name, const std::string& fee,
                          const std::string& posting_accounts = "[]") {
  const std::string key = R"({"weight_threshold":1,"account_auths":[],"key_auths":[["STM1",1]]})";
  return R"({"fee":")" + fee + R"(","creator":"alice","new_account_name":")" + name +
         R"(","owner":)" + key + R"(,"active":)" + key +
         R"(,"posting":{"weight_threshold":1,"account_auths":)" + posting_accounts +
         R"(,"key_auths":[]},"memo_key":"STM1","json_metadata":""})";
}

TEST(AccountNameRule, TheChainsLengthsAndLabels) {
  struct NameCase {
    std::string name;
    std::string want;
  };
  const std::string too_short = " is too short. Use at least 3 characters.";
  const std::string too_long = " is too long. Use maximum of 16 characters.";
  const std::string invalid = " is not valid. Please follow the RFC 1035 rules.";
  const std::string long_name(3000, 'a');
  const NameCase cases[] = {
      {"alice", ""},
      {"abc", ""},
      {"a-b1", ""},
      {"abc.def.gh1", ""},
      {"sixteen-letters1", ""},
      {"", "Account name ''" + too_short},
      {"ab", "Account name 'ab'" + too_short},
      {"seventeen-letters", "Account name 'seventeen-letters'" + too_long},
      {long_name, "Account name '" + long_name + "'" + too_long},
      {"ALICE", "Account name 'ALICE'" + invalid},
      {"\xd0\xb0lice", "Account name '\xd0\xb0lice'" + invalid},  // Cyrillic а
      {"carol.", "Account name 'carol.'" + invalid},
      {".carol", "Account name '.carol'" + invalid},
      {"alice:x", "Account name 'alice:x'" + invalid},
      {"ali..ce", "Account name 'ali..ce'" + invalid},
      {"abc.de", "Account name 'abc.de'" + invalid},  // a label of two
      {"1alice", "Account name '1alice'" + invalid},
      {"-alice", "Account name '-alice'" + invalid},
      {"alice-", "Account name 'alice-'" + invalid},
      {"al_ce", "Account name 'al_ce'" + invalid},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    Status s = checkAccountName(c.name);
    EXPECT_EQ(s ? "" : s.error().message(), c.want);
  }
}

// The JSON reader repairs invalid UTF-8, so these checks see it only from
// texts made in code.
TEST(TextChecks, InvalidUtf8IsRefusedWithTheChainsTexts) {
  auto text = [](Status s) { return s ? "" : s.error().message(); };
  EXPECT_EQ(text(checkUtf8("memo \xff")), "String is not valid UTF8.");
  EXPECT_EQ(text(checkMemo("memo \xff")), "String is not valid UTF8.");
  EXPECT_EQ(text(checkPermlink("p\xff")), "permlink not formatted in UTF8");
  EXPECT_EQ(text(checkJson("\"\xff\"")), "JSON not formatted in UTF8");
  EXPECT_EQ(text(checkJson("\"\u00e9\"")), "");
  EXPECT_EQ(text(checkMetadata("")), "");
  EXPECT_EQ(text(checkJson("")), "JSON is not valid JSON");
  EXPECT_EQ(text(checkJson("{} {}")), "JSON is not valid JSON");
}

TEST(OperationValidation, EveryKindOfTheTableHasItsValidation) {
  for (const crypto::OperationKind& kind : crypto::OperationKinds()) {
    SCOPED_TRACE(kind.name);
    if (kind.name == "report_over_production") continue;
    EXPECT_NE(refusal(kind.name, "{}").rfind("Invalid operation name", 0), 0u);
  }
  // The chain has replaced it (its id is witness_block_approve's).
  EXPECT_EQ(refusal("report_over_production", R"({"reporter":"alice"})"),
            "Invalid operation name: report_over_production");
  EXPECT_EQ(refusal("fake_op", "{}"), "Invalid operation name: fake_op");
  EXPECT_EQ(refusal("", "{}"), "Invalid operation name: ");
}

class ClientVectors : public testing::VectorsFile {};

// What the client libraries build is what the chain takes.
TEST_F(ClientVectors, EveryClientBuiltBodyValidates) {
  Load("operations.json");
  for (const json::Value& entry : member(doc_.root(), "operations").items()) {
    SCOPED_TRACE(text(entry, "kind"));
    for (const char* form : {"tx_legacy_json", "tx_hf26_json"}) {
      SCOPED_TRACE(form);
      for (const json::Value& raw : member(member(entry, form), "operations").items()) {
        Result<crypto::OperationRef> op = crypto::ReadOperation(raw);
        ASSERT_TRUE(op);
        Status s = ValidateOperationBody(op->name, *op->body);
        EXPECT_TRUE(s) << s.error().message();
      }
    }
  }
}

TEST(OperationValidation, BodiesThatDoNotReadAsTheirKind) {
  runCases({
      {"a number as the signer", "vote", R"({"voter":5,"author":"bob","permlink":"p","weight":1})",
       "vote operation does not read: field voter: json: cannot unmarshal number 5 into string"},
      {"a list as the signer", "transfer", R"({"from":[],"to":"bob","amount":"1.000 HIVE"})",
       "transfer operation does not read: field from: json: cannot unmarshal array into string"},
      {"null as the signer is the empty name", "transfer",
       R"({"from":null,"to":"bob","amount":"1.000 HIVE"})",
       "Account name '' is too short. Use at least 3 characters."},
      {"a body that is no object", "transfer", R"(["alice","bob"])",
       "transfer operation does not read: json: cannot unmarshal array into object"},
      {"a weight beyond 16 bits", "vote",
       R"({"voter":"alice","author":"bob","permlink":"p","weight":32768})",
       "vote operation does not read: field weight: json: cannot unmarshal number 32768 into "
       "integer"},
      {"an authority entry of the wrong shape", "account_update",
       R"({"account":"alice","active":{"weight_threshold":1,"account_auths":[],"key_auths":[["STM1"]]}})",
       "account_update operation does not read: authority entry must contain a name and weight"},
      {"an amount the chain cannot read", "transfer", transfer("alice", "bob", "1 HIVE"),
       R"(invalid asset "1 HIVE": Incorrect decimal places for HIVE asset)"},
  });
}

TEST(OperationValidation, AmountsAsTheChainReadsThem) {
  const std::string decimals = "Incorrect decimal places for HIVE asset";
  runCases({
      {"three decimals", "transfer", transfer("alice", "bob", "1.000 HIVE"), ""},
      {"the object form", "transfer",
       R"({"from":"alice","to":"bob","amount":{"amount":"1","precision":3,"nai":"@@000000013"}})",
       ""},
      {"four decimals", "transfer", transfer("alice", "bob", "1.0000 HIVE"),
       R"(invalid asset "1.0000 HIVE": )" + decimals},
      {"no decimals", "transfer", transfer("alice", "bob", "1 HIVE"),
       R"(invalid asset "1 HIVE": )" + decimals},
      {"a plus sign", "transfer", transfer("alice", "bob", "+1.000 HIVE"),
       R"(invalid asset "+1.000 HIVE": Couldn't parse int64_t)"},
      {"below the precision", "transfer", transfer("alice", "bob", "0.0005 HIVE"),
       R"(invalid asset "0.0005 HIVE": )" + decimals},
      {"an exponent", "transfer", transfer("alice", "bob", "1e2 HIVE"),
       R"(invalid asset "1e2 HIVE": )" + decimals},
      {"an unknown symbol", "transfer", transfer("alice", "bob", "1.000 FOO"),
       R"(invalid asset "1.000 FOO": Cannot parse asset symbol)"},
      {"no blank", "transfer", transfer("alice", "bob", "1.000HIVE"),
       R"(invalid asset "1.000HIVE": Space not found)"},
      {"a member never given is 0.000 HIVE", "transfer", R"({"from":"alice","to":"bob"})",
       "Asset amount must be greater than zero. Actual: 0.000 HIVE"},
  });
}

TEST(OperationValidation, TransfersVestingAndSavings) {
  const std::string memo_2047(2047, 'm');
  const std::string memo_2049(2049, 'm');
  runCases({
      {"transfer", "transfer", transfer("alice", "bob", "1.000 HBD", memo_2047), ""},
      {"transfer of nothing", "transfer", transfer("alice", "bob", "0.000 HIVE"),
       "Asset amount must be greater than zero. Actual: 0.000 HIVE"},
      {"negative transfer", "transfer", transfer("alice", "bob", "-100.000 HIVE"),
       "Asset amount must be greater than zero. Actual: -100.000 HIVE"},
      {"transfer of VESTS", "transfer", transfer("alice", "bob", "1.000000 VESTS"),
       "Asset cannot be of VESTS type. Actual: 1.000000 VESTS"},
      {"memo of 2,049 bytes", "transfer", transfer("alice", "bob", "1.000 HIVE", memo_2049),
       "String is too large. Size: 2049, Max: 2047"},
      {"recipient name", "transfer", transfer("alice", "Bob", "1.000 HIVE"),
       "Account name 'Bob' is not valid. Please follow the RFC 1035 rules."},
      {"power up to oneself", "transfer_to_vesting",
       R"({"from":"alice","to":"","amount":"1.000 HIVE"})", ""},
      {"power up in HBD", "transfer_to_vesting",
       R"({"from":"alice","to":"bob","amount":"1.000 HBD"})",
       "Asset symbol does not match expected symbol. Expected: HIVE, Actual: 1.000 HBD"},
      {"negative power up", "transfer_to_vesting",
       R"({"from":"alice","to":"bob","amount":"-9223372036854775.808 HIVE"})",
       "Asset amount must be greater than zero. Actual: -9223372036854775.808 HIVE"},
      {"power down in HIVE", "withdraw_vesting",
       R"({"account":"alice","vesting_shares":"1.000 HIVE"})",
       "Asset symbol does not match expected symbol. Expected: VESTS, Actual: 1.000 HIVE"},
      {"cancelling a power down", "withdraw_vesting",
       R"({"account":"alice","vesting_shares":"0.000000 VESTS"})", ""},
      {"route of 100%", "set_withdraw_vesting_route",
       R"({"from_account":"alice","to_account":"bob","percent":10000})", ""},
      {"route over 100%", "set_withdraw_vesting_route",
       R"({"from_account":"alice","to_account":"bob","percent":10001})",
       "Percent must be valid HIVE percent"},
      {"savings in VESTS", "transfer_to_savings", transfer("alice", "bob", "1.000000 VESTS"),
       "Asset symbol does not match expected symbol. Expected: HIVE or HBD, Actual: 1.000000 "
       "VESTS"},
      {"negative savings withdrawal", "transfer_from_savings",
       R"({"from":"alice","request_id":1,"to":"bob","amount":"-100.000 HIVE","memo":""})",
       "Asset amount must be greater than zero. Actual: -100.000 HIVE"},
      {"cancel of a withdrawal", "cancel_transfer_from_savings", R"({"from":"x","request_id":1})",
       "Account name 'x' is too short. Use at least 3 characters."},
      {"claim of nothing", "claim_reward_balance",
       R"({"account":"alice","reward_hive":"0.000 HIVE","reward_hbd":"0.000 HBD","reward_vests":"0.000000 VESTS"})",
       "Must claim something."},
      {"claim of a negative amount", "claim_reward_balance",
       R"({"account":"alice","reward_hive":"0.000 HIVE","reward_hbd":"-1.000 HBD","reward_vests":"1.000000 VESTS"})",
       "Asset amount cannot be negative. Actual: -1.000 HBD"},
      {"claim with a reward member left out", "claim_reward_balance",
       R"({"account":"alice","reward_hive":"1.000 HIVE","reward_vests":"0.000000 VESTS"})",
       "Asset symbol does not match expected symbol. Expected: HBD, Actual: 0.000 HIVE"},
      {"delegation to oneself", "delegate_vesting_shares",
       R"({"delegator":"alice","delegatee":"alice","vesting_shares":"1.000000 VESTS"})",
       "You cannot delegate VESTS to yourself"},
      {"negative delegation", "delegate_vesting_shares",
       R"({"delegator":"alice","delegatee":"bob","vesting_shares":"-1.000000 VESTS"})",
       "Asset amount cannot be negative. Actual: -1.000000 VESTS"},
      {"removing a delegation", "delegate_vesting_shares",
       R"({"delegator":"alice","delegatee":"bob","vesting_shares":"0.000000 VESTS"})", ""},
      {"recurrent transfer every 23 hours", "recurrent_transfer",
       R"({"from":"alice","to":"bob","amount":"1.000 HIVE","memo":"","recurrence":23,"executions":3})",
       "Cannot set a transfer recurrence that is less than 24 hours"},
      {"recurrent transfer to oneself", "recurrent_transfer",
       R"({"from":"alice","to":"alice","amount":"1.000 HIVE","memo":"","recurrence":24,"executions":3})",
       "Cannot set a transfer to yourself"},
      {"recurrent transfer once", "recurrent_transfer",
       R"({"from":"alice","to":"bob","amount":"0.000 HIVE","memo":"","recurrence":24,"executions":1})",
       "Executions must be at least 2, if you set executions to 1 the recurrent transfer will "
       "execute immediately and delete itself. You should use a normal transfer operation"},
  });
}

TEST(OperationValidation, MarketAndConversions) {
  runCases({
      {"order of HBD for HIVE", "limit_order_create",
       R"({"owner":"alice","orderid":1,"amount_to_sell":"1.000 HBD","min_to_receive":"4.000 HIVE"})",
       ""},
      {"order outside the market", "limit_order_create",
       R"({"owner":"alice","orderid":1,"amount_to_sell":"1.000 HIVE","min_to_receive":"1.000 HIVE"})",
       "Limit order must be for the HIVE:HBD market"},
      {"order for nothing", "limit_order_create",
       R"({"owner":"alice","orderid":1,"amount_to_sell":"1.000 HIVE","min_to_receive":"0.000 HBD"})",
       "Asset amount must be greater than zero. Actual: 0.000 HBD"},
      {"order at a price", "limit_order_create2",
       R"({"owner":"alice","amount_to_sell":"1.000 HIVE","exchange_rate":{"base":"4.000 HIVE","quote":"1.000 HBD"}})",
       ""},
      {"selling the quote", "limit_order_create2",
       R"({"owner":"alice","amount_to_sell":"1.000 HBD","exchange_rate":{"base":"4.000 HIVE","quote":"1.000 HBD"}})",
       "Asset symbol does not match expected symbol. Expected: HIVE, Actual: 1.000 HBD"},
      {"a price of one symbol", "limit_order_create2",
       R"({"owner":"alice","amount_to_sell":"1.000 HIVE","exchange_rate":{"base":"4.000 HIVE","quote":"1.000 HIVE"}})",
       "Base and quote symbols cannot be the same"},
      {"an amount that buys nothing", "limit_order_create2",
       R"({"owner":"alice","amount_to_sell":"0.003 HIVE","exchange_rate":{"base":"4.000 HIVE","quote":"1.000 HBD"}})",
       "Asset amount must be greater than zero. Actual: 0.000 HBD"},
      {"cancel", "limit_order_cancel", R"({"owner":"alice","orderid":1})", ""},
      {"convert of HIVE", "convert", R"({"owner":"alice","requestid":1,"amount":"1.000 HIVE"})",
       "Asset symbol does not match expected symbol. Expected: HBD, Actual: 1.000 HIVE"},
      {"collateralized convert of nothing", "collateralized_convert",
       R"({"owner":"alice","requestid":1,"amount":"0.000 HIVE"})",
       "Asset amount must be greater than zero. Actual: 0.000 HIVE"},
      {"feed of HIVE per HBD", "feed_publish",
       R"({"publisher":"alice","exchange_rate":{"base":"1.000 HIVE","quote":"0.250 HBD"}})", ""},
      {"feed in VESTS", "feed_publish",
       R"({"publisher":"alice","exchange_rate":{"base":"1.000 HBD","quote":"1.000000 VESTS"}})",
       "Price feed must be a HIVE/HBD price"},
  });
}

TEST(OperationValidation, Escrow) {
  auto escrow = [](const std::string& agent, const std::string& hbd, const std::string& hive,
                   const std::string& fee, const std::string& deadline) {
    return R"({"from":"alice","to":"bob","agent":")" + agent + R"(","escrow_id":1,"hbd_amount":")" +
           hbd + R"(","hive_amount":")" + hive + R"(","fee":")" + fee +
           R"(","ratification_deadline":")" + deadline +
           R"(","escrow_expiration":"2026-01-02T00:00:00","json_meta":""})";
  };
  const std::string deadline = "2026-01-01T00:00:00";
  auto release = [](const std::string& who, const std::string& receiver) {
    return R"({"from":"alice","to":"bob","agent":"carol","who":")" + who + R"(","receiver":")" +
           receiver + R"(","escrow_id":1,"hbd_amount":"0.000 HBD","hive_amount":"1.000 HIVE"})";
  };
  runCases({
      {"escrow", "escrow_transfer",
       escrow("carol", "0.000 HBD", "1.000 HIVE", "0.001 HBD", deadline), ""},
      {"escrow of nothing", "escrow_transfer",
       escrow("carol", "0.000 HBD", "0.000 HIVE", "0.001 HBD", deadline),
       "escrow must transfer a non-zero amount"},
      {"escrow with a negative fee", "escrow_transfer",
       escrow("carol", "0.000 HBD", "1.000 HIVE", "-0.001 HBD", deadline),
       "Asset amount cannot be negative. Actual: -0.001 HBD"},
      {"escrow with the recipient as agent", "escrow_transfer",
       escrow("bob", "0.000 HBD", "1.000 HIVE", "0.001 HBD", deadline),
       "agent must be a third party"},
      {"escrow with HIVE as its HBD", "escrow_transfer",
       escrow("carol", "1.000 HIVE", "1.000 HIVE", "0.001 HBD", deadline),
       "Asset symbol does not match expected symbol. Expected: HBD, Actual: 1.000 HIVE"},
      {"escrow ratified after it expires", "escrow_transfer",
       escrow("carol", "0.000 HBD", "1.000 HIVE", "0.001 HBD", "2026-01-02T00:00:00"),
       "ratification deadline must be before escrow expiration"},
      {"approval by the agent", "escrow_approve",
       R"({"from":"alice","to":"bob","agent":"carol","who":"carol","escrow_id":1,"approve":true})",
       ""},
      {"approval by the sender", "escrow_approve",
       R"({"from":"alice","to":"bob","agent":"carol","who":"alice","escrow_id":1,"approve":true})",
       "to or agent must approve escrow"},
      {"dispute by the agent", "escrow_dispute",
       R"({"from":"alice","to":"bob","agent":"carol","who":"carol","escrow_id":1})",
       "who must be from or to"},
      {"release by the agent", "escrow_release", release("carol", "bob"), ""},
      {"release by a stranger", "escrow_release", release("dave", "bob"),
       "who must be from or to or agent"},
      {"release to the agent", "escrow_release", release("alice", "carol"),
       "receiver must be from or to"},
  });
}

TEST(OperationValidation, AccountsAndRecovery) {
  const std::string accounts_41 = [] {
    std::string list = "[";
    for (int i = 0; i < 41; ++i)
      list += std::string(i ? "," : "") + R"(["acc)" + std::to_string(100 + i) + R"(",1])";
    return list + "]";
  }();
  auto recover = [](const std::string& new_owner, const std::string& recent) {
    return R"({"account_to_recover":"alice","new_owner_authority":)" + new_owner +
           R"(,"recent_owner_authority":)" + recent + "}";
  };
  const std::string k1 = R"({"weight_threshold":1,"account_auths":[],"key_auths":[["STM1",1]]})";
  const std::string k2 = R"({"weight_threshold":1,"account_auths":[],"key_auths":[["STM2",1]]})";
  runCases({
      {"account creation", "account_create", createAccount("carol", "3.000 HIVE"), ""},
      {"new name in capitals", "account_create", createAccount("ALICE", "3.000 HIVE"),
       "Account name 'ALICE' is not valid. Please follow the RFC 1035 rules."},
      {"new name of two letters", "account_create", createAccount("ab", "3.000 HIVE"),
       "Account name 'ab' is too short. Use at least 3 characters."},
      {"new name with a colon", "account_create", createAccount("alice:x", "3.000 HIVE"),
       "Account name 'alice:x' is not valid. Please follow the RFC 1035 rules."},
      {"fee in HBD", "account_create", createAccount("carol", "3.000 HBD"),
       "Asset symbol does not match expected symbol. Expected: HIVE, Actual: 3.000 HBD"},
      {"negative fee", "account_create", createAccount("carol", "-3.000 HIVE"),
       "Asset amount cannot be negative. Actual: -3.000 HIVE"},
      {"no fee (the state decides)", "account_create", createAccount("carol", "0.000 HIVE"), ""},
      {"fee too large", "account_create", createAccount("carol", "1000000.001 HIVE"),
       "Account creation fee cannot be too large"},
      {"authority naming no account", "account_create",
       createAccount("carol", "3.000 HIVE", R"([["Bob",1]])"), "Given account name is invalid"},
      {"authority of 41 entries", "account_create",
       createAccount("carol", "3.000 HIVE", accounts_41),
       "Authority membership exceeded. Max: 40 Current: 41"},
      {"metadata that is no JSON", "account_update", R"({"account":"alice","json_metadata":"{"})",
       "JSON is not valid JSON"},
      {"posting metadata that is no JSON", "account_update2",
       R"({"account":"alice","json_metadata":"","posting_json_metadata":"x"})",
       "JSON is not valid JSON"},
      {"claim with extensions", "claim_account",
       R"({"creator":"alice","fee":"0.000 HIVE","extensions":[[0,{}]]})",
       "There are no extensions for claim_account_operation."},
      {"claimed account with a bad name", "create_claimed_account",
       R"({"creator":"alice","new_account_name":"carol.","owner":{},"active":{},"posting":{},"memo_key":"STM1"})",
       "Account name 'carol.' is not valid. Please follow the RFC 1035 rules."},
      {"recovery request", "request_account_recovery",
       R"({"recovery_account":"bob","account_to_recover":"alice","new_owner_authority":)" + k1 +
           "}",
       ""},
      {"recovery", "recover_account", recover(k1, k2), ""},
      {"recovery to the recent authority", "recover_account", recover(k1, k1),
       "Cannot set new owner authority to the recent owner authority"},
      {"recovery to an impossible authority", "recover_account",
       recover(R"({"weight_threshold":2,"account_auths":[],"key_auths":[["STM1",1]]})", k2),
       "new owner authority cannot be impossible"},
      {"recovery to a trivial authority", "recover_account",
       recover(R"({"weight_threshold":0,"account_auths":[],"key_auths":[]})", k2),
       "new owner authority cannot be trivial"},
      {"change of recovery account", "change_recovery_account",
       R"({"account_to_recover":"alice","new_recovery_account":"b"})",
       "Account name 'b' is too short. Use at least 3 characters."},
      {"declining voting rights", "decline_voting_rights", R"({"account":"alice","decline":true})",
       ""},
      {"reset_account", "reset_account",
       R"({"reset_account":"bob","account_to_reset":"alice","new_owner_authority":{}})",
       "Placeholder for potential new operation"},
      {"set_reset_account", "set_reset_account",
       R"({"account":"alice","current_reset_account":"bob","reset_account":"carol"})",
       "Placeholder for potential new operation"},
  });
}

TEST(OperationValidation, WitnessesAndProposals) {
  auto props = [](const std::string& more) {
    return R"({"owner":"alice","props":[["key","02aa"])" + more + "]}";
  };
  auto proposal = [](const std::string& end, const std::string& pay, const std::string& subject) {
    return R"({"creator":"alice","receiver":"bob","start_date":"2026-01-01T00:00:00","end_date":")" +
           end + R"(","daily_pay":")" + pay + R"(","subject":")" + subject + R"(","permlink":"p"})";
  };
  const std::string year = "2027-01-01T00:00:00";
  runCases({
      {"witness", "witness_update",
       R"({"owner":"alice","url":"https://x","block_signing_key":"STM1","fee":"0.000 HIVE"})", ""},
      {"witness without a url", "witness_update",
       R"({"owner":"alice","url":"","block_signing_key":"STM1","fee":"0.000 HIVE"})",
       "String is empty."},
      {"witness vote", "account_witness_vote",
       R"({"account":"alice","witness":"bob","approve":true})", ""},
      {"proxy to oneself", "account_witness_proxy", R"({"account":"alice","proxy":"alice"})",
       "Cannot proxy to self"},
      {"clearing the proxy", "account_witness_proxy", R"({"account":"alice","proxy":""})", ""},
      {"properties without a key", "witness_set_properties",
       R"({"owner":"alice","props":[["url","0178"]]})", "No signing key provided"},
      {"a fee property of 3.000 HIVE", "witness_set_properties",
       props(R"(,["account_creation_fee","b80b00000000000003535445454d0000"])"), ""},
      {"a fee property in HBD", "witness_set_properties",
       props(R"(,["account_creation_fee","b80b0000000000000353424400000000"])"),
       "Asset symbol does not match expected symbol. Expected: HIVE, Actual: 3.000 HBD"},
      {"a block size below the minimum", "witness_set_properties",
       props(R"(,["maximum_block_size","ffff0000"])"),
       "maximum_block_size smaller than minimum max block size"},
      {"an interest rate over 100%", "witness_set_properties",
       props(R"(,["hbd_interest_rate","1127"])"), "hbd_interest_rate must not exceed 100%"},
      {"an empty url property", "witness_set_properties", props(R"(,["url","00"])"),
       "String is empty."},
      {"a property that does not read", "witness_set_properties",
       props(R"(,["maximum_block_size","00"])"),
       "witness property maximum_block_size does not read"},
      {"proposal", "create_proposal", proposal(year, "10.000 HBD", "Fund"), ""},
      {"proposal ending before it starts", "create_proposal",
       proposal("2025-01-01T00:00:00", "10.000 HBD", "Fund"),
       "end date must be greater than start date"},
      {"proposal paid in HIVE", "create_proposal", proposal(year, "10.000 HIVE", "Fund"),
       "Asset symbol does not match expected symbol. Expected: HBD, Actual: 10.000 HIVE"},
      {"proposal without a subject", "create_proposal", proposal(year, "10.000 HBD", ""),
       "String is empty."},
      {"proposal with a long subject", "create_proposal",
       proposal(year, "10.000 HBD", std::string(81, 's')),
       "String is too large. Size: 81, Max: 80"},
      {"update of a negative id", "update_proposal",
       R"({"proposal_id":-1,"creator":"alice","daily_pay":"1.000 HBD","subject":"s","permlink":"p"})",
       "The proposal id can't be negative."},
      {"votes for no proposal", "update_proposal_votes",
       R"({"voter":"alice","proposal_ids":[],"approve":true})", "Proposal id must be provided"},
      {"removal of six", "remove_proposal",
       R"({"proposal_owner":"alice","proposal_ids":[1,2,3,4,5,6]})", "Too many ids"},
  });
}

TEST(OperationValidation, ContentAndCustom) {
  auto vote = [](int weight) {
    return R"({"voter":"alice","author":"bob","permlink":"p","weight":)" + std::to_string(weight) +
           "}";
  };
  auto comment = [](const std::string& parent_author, const std::string& permlink,
                    const std::string& title, const std::string& body, const std::string& json) {
    return R"({"parent_author":")" + parent_author +
           R"(","parent_permlink":"hive","author":"alice","permlink":")" + permlink +
           R"(","title":")" + title + R"(","body":")" + body + R"(","json_metadata":")" + json +
           R"("})";
  };
  auto options = [](const std::string& beneficiaries) {
    return R"({"author":"alice","permlink":"p","max_accepted_payout":"1000000.000 HBD","percent_hbd":10000,"allow_votes":true,"allow_curation_rewards":true,"extensions":[[0,{"beneficiaries":)" +
           beneficiaries + "}]]}";
  };
  auto custom_json = [](const std::string& auths, const std::string& id, const std::string& json) {
    return R"({"required_auths":[],"required_posting_auths":)" + auths + R"(,"id":")" + id +
           R"(","json":")" + json + R"("})";
  };
  const std::string permlink_255(255, 'p');
  const std::string permlink_300(300, 'p');
  const std::string many = [] {
    std::string list = "[";
    for (int i = 0; i < 128; ++i)
      list += std::string(i ? "," : "") + R"({"account":"acc)" + std::to_string(100 + i) +
              R"(","weight":1})";
    return list + "]";
  }();
  runCases({
      {"vote of 100%", "vote", vote(10000), ""},
      {"downvote of 100%", "vote", vote(-10000), ""},
      {"vote of 0 (the state decides)", "vote", vote(0), ""},
      {"vote of 10001", "vote", vote(10001),
       "Number exceeds 100 percent. Value: 10001, Max: 10000"},
      {"vote of 32767", "vote", vote(32767),
       "Number exceeds 100 percent. Value: 32767, Max: 10000"},
      {"downvote of 10001", "vote", vote(-10001),
       "Number exceeds 100 percent. Value: 10001, Max: 10000"},
      {"post", "comment", comment("", permlink_255, "t", "b", R"({\"tags\":[]})"), ""},
      {"reply", "comment", comment("bob", "r", "", "b", ""), ""},
      {"permlink of 300", "comment", comment("", permlink_300, "t", "b", ""),
       "permlink is too long: `" + permlink_300 + "`"},
      {"empty body", "comment", comment("", "p", "t", "", ""), "String is empty."},
      {"title of 256", "comment", comment("", "p", std::string(256, 't'), "b", ""),
       "String is too large. Size: 256, Max: 255"},
      {"parent author in capitals", "comment", comment("Bob", "p", "t", "b", ""),
       "Account name 'Bob' is not valid. Please follow the RFC 1035 rules."},
      {"metadata that is no JSON", "comment", comment("", "p", "t", "b", "{tags"),
       "JSON is not valid JSON"},
      {"delete", "delete_comment", R"({"author":"alice","permlink":"p"})", ""},
      {"one beneficiary", "comment_options", options(R"([{"account":"bob","weight":500}])"), ""},
      {"no beneficiary", "comment_options", options("[]"), "Must specify at least one beneficiary"},
      {"128 beneficiaries", "comment_options", options(many),
       "Cannot specify more than 127 beneficiaries."},
      {"beneficiaries out of order", "comment_options",
       options(R"([{"account":"carol","weight":1},{"account":"bob","weight":1}])"),
       "Beneficiaries must be specified in sorted order (account ascending)"},
      {"a beneficiary twice", "comment_options",
       options(R"([{"account":"bob","weight":1},{"account":"bob","weight":1}])"),
       "Beneficiaries must be specified in sorted order (account ascending)"},
      {"beneficiaries over 100%", "comment_options",
       options(R"([{"account":"bob","weight":6000},{"account":"carol","weight":4001}])"),
       "Cannot allocate more than 100% of rewards to a comment"},
      {"payout in HIVE", "comment_options",
       R"({"author":"alice","permlink":"p","max_accepted_payout":"1.000 HIVE","percent_hbd":0})",
       "Asset symbol does not match expected symbol. Expected: HBD, Actual: 1.000 HIVE"},
      {"percent over 100%", "comment_options",
       R"({"author":"alice","permlink":"p","max_accepted_payout":"1.000 HBD","percent_hbd":10001})",
       "Number exceeds 100 percent. Value: 10001, Max: 10000"},
      {"custom", "custom", R"({"required_auths":["alice"],"id":7,"data":"0a"})", ""},
      {"custom naming nobody", "custom", R"({"required_auths":[],"id":7,"data":"0a"})",
       "at least one account must be specified"},
      {"custom_json", "custom_json", custom_json(R"(["alice"])", std::string(32, 'i'), "{}"), ""},
      {"custom_json naming nobody", "custom_json", custom_json("[]", "follow", "{}"),
       "at least one account must be specified"},
      {"custom_json id of 33", "custom_json",
       custom_json(R"(["alice"])", std::string(33, 'i'), "{}"),
       "Operation ID length exceeded. Max: 32 Current: 33"},
      {"custom_json that is no JSON", "custom_json", custom_json(R"(["alice"])", "follow", "{x"),
       "JSON is not valid JSON"},
      {"custom_json without JSON", "custom_json", custom_json(R"(["alice"])", "follow", ""),
       "JSON is not valid JSON"},
      {"custom_binary naming nobody", "custom_binary", R"({"id":"x","data":""})",
       "at least one account must be specified"},
  });
}

TEST(TransactionValidation, SizeAndOperations) {
  auto tx = [](const std::string& operations) {
    crypto::Transaction t;
    Result<json::Document> doc = json::Parse(R"({"operations":)" + operations + "}");
    EXPECT_TRUE(doc && json::ReadInto(doc->root(), t));
    return t;
  };
  auto refused = [](const crypto::Transaction& t, size_t size) {
    Status s = ValidateTransaction(t, size);
    return s ? "" : s.error().message();
  };
  const crypto::Transaction one =
      tx(R"([["vote",{"voter":"alice","author":"bob","permlink":"p","weight":1}]])");
  EXPECT_EQ(refused(one, 65280), "");
  EXPECT_EQ(refused(one, 65281), "Transaction too large - size = 65281, limit 65280");
  EXPECT_EQ(refused(tx("[]"), 100), "A transaction must have at least one operation");
  EXPECT_EQ(refused(crypto::Transaction(), 100), "A transaction must have at least one operation");
  EXPECT_EQ(refused(tx(R"(["junk"])"), 100),
            "invalid operation format (expected [name, body] or {type, value})");
  EXPECT_EQ(
      refused(
          tx(R"([["vote",{"voter":"alice","author":"bob","permlink":"p","weight":1}],["fake_op",{}]])"),
          100),
      "Invalid operation name: fake_op");

  // The size is that of the binary form with the signatures.
  crypto::Transaction signed_tx =
      tx(R"([["vote",{"voter":"alice","author":"bob","permlink":"p","weight":1}]])");
  signed_tx.expiration = "2024-01-01T00:00:00";
  signed_tx.signatures = std::vector<std::string>(2, std::string(130, '0'));
  Result<crypto::Bytes> bytes = signed_tx.Serialize();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(SignedTransactionSize(signed_tx, bytes), bytes->size() + 1 + 2 * 65);
  // Without its bytes (the expiration does not read), what does serialize.
  signed_tx.expiration = "soon";
  EXPECT_EQ(SignedTransactionSize(signed_tx, signed_tx.Serialize()), bytes->size() + 1 + 2 * 65);
}

TEST(RetiredKinds, RefusedWhateverTheirBody) {
  EXPECT_EQ(RetiredKindRefusal("pow"), "pow is deprecated. Use pow2 instead");
  EXPECT_EQ(RetiredKindRefusal("pow2"), "mining is now disabled");
  EXPECT_EQ(RetiredKindRefusal("custom_binary"), "Operation disallowed.");
  EXPECT_EQ(RetiredKindRefusal("account_create_with_delegation"),
            "Account creation with delegation is deprecated as of Hardfork 20");
  EXPECT_EQ(RetiredKindRefusal("account_create"), std::nullopt);
  EXPECT_EQ(RetiredKindRefusal("witness_block_approve"), std::nullopt);
}

}  // namespace
}  // namespace quillfin::chain
