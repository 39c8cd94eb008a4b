// Transaction hex, signature keys and the verify methods: the keys come
// from the seeded accounts the transaction's operations name.
#include <gtest/gtest.h>

#include <algorithm>

#include "account_keys.h"
#include "rpc_harness.h"
#include "signing_helpers.h"

namespace quillfin::rpc {
namespace {
using testing::ActiveKey;
using testing::OwnerKey;
using testing::PostingKey;

// The unsigned transfer that most tests here build on. It needs alice's active authority, since
// she is the sender.
constexpr char kTx[] =
    R"({"ref_block_num":12345,"ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00",)"
    R"("operations":[["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":""}]],"extensions":[]})";
// The same transaction as wax writes it, with two (unchecked) signatures.
constexpr char kTxObjectForm[] =
    R"({"ref_block_num":12345,"ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00",)"
    R"("operations":[{"type":"transfer_operation","value":{"from":"alice","to":"bob",)"
    R"("amount":{"amount":"1000","precision":3,"nai":"@@000000021"},"memo":""}}],"extensions":[],)"
    R"("signatures":["00","11"]})";
// The bytes of kTx, with integers in little-endian order: ref_block_num 12345 is 0x3039 and
// appears as 3930, ref_block_prefix 16909060 is 0x01020304 and appears as 04030201. Strings follow
// a length byte, and the amount is in the legacy asset form. Signatures are not part of it, which
// is why kTxObjectForm has to give the same hex.
constexpr char kHex[] =
    "39300403020180009265010205616c69636503626f62e80300000000000003535445454d00000000";

// One call: params is raw JSON text, empty when none are sent, and want is the complete answer as
// the harness prints it, with errors as "<error code message>".
struct Case {
  std::string method;
  std::string params;
  std::string want;
};

// GoogleTest builds a new fixture object for each test, so every test starts from its own harness
// and store.
class SigningQueriesTest : public ::testing::Test {
 protected:
  std::string Call(const std::string& method, const std::string& params) {
    return h_.Call(method, params);
  }
  // Compares whole answers as text, so member order counts as well as content. A mismatch does not
  // stop the loop, and the trace names the call that went wrong. The rows share one store, so a
  // call that changed it would affect the rows after it.
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.method + " " + c.params);
      EXPECT_EQ(Call(c.method, c.params), c.want);
    }
  }
  testing::RpcHarness h_;
};

// The condenser method takes the transaction as its first positional parameter, ignores a second
// one, and answers a bare string. The database method takes it under "trx", directly or inside a
// one-element array, and answers an object. The row without operations shows the smallest output:
// zero reference fields, the expiration, then a zero count for the operations and one for the
// extensions.
TEST_F(SigningQueriesTest, TransactionHex) {
  const std::string tx = kTx;
  const std::string hex = std::string("\"") + kHex + "\"";
  const std::string db_hex = std::string(R"({"hex":")") + kHex + "\"}";
  // An operation name the serializer does not know. The expected error repeats the name, so the
  // caller can see which operation was refused.
  const std::string unsupported =
      R"({"expiration":"2024-01-01T00:00:00","operations":[["transfer_to_mars",{}]]})";
  const std::vector<Case> cases = {
      {"condenser_api.get_transaction_hex", "[" + tx + "]", hex},
      {"condenser_api.get_transaction_hex", std::string("[") + kTxObjectForm + "]", hex},
      {"condenser_api.get_transaction_hex", "[" + tx + "," + tx + "]", hex},
      {"database_api.get_transaction_hex", R"({"trx":)" + tx + "}", db_hex},
      {"database_api.get_transaction_hex", R"([{"trx":)" + tx + "}]", db_hex},
      {"condenser_api.get_transaction_hex", R"({"trx":)" + tx + "}",
       "<error -32602 Invalid parameters>"},
      {"condenser_api.get_transaction_hex", "[]", "<error -32602 Invalid parameters>"},
      {"condenser_api.get_transaction_hex", "[5]", "<error -32602 Invalid parameters>"},
      {"condenser_api.get_transaction_hex", "", "<error -32602 Invalid parameters>"},
      {"database_api.get_transaction_hex", "[]", "<error -32602 Invalid parameters>"},
      {"database_api.get_transaction_hex", "", "<error -32602 Invalid parameters>"},
      {"condenser_api.get_transaction_hex", "[" + unsupported + "]",
       "<error -32602 failed to serialize operation transfer_to_mars: operation "
       "'transfer_to_mars' is not supported by quillfin signature validation>"},
      {"database_api.get_transaction_hex",
       R"({"trx":{"expiration":"2024-01-01T00:00:00","operations":[]}})",
       R"({"hex":"000000000000800092650000"})"},
  };
  Run(cases);

  // {} and the positional form hold no "trx": an empty transaction, whose
  // expiration does not read.
  for (const std::string& params : std::vector<std::string>{"{}", "[" + tx + "]"}) {
    SCOPED_TRACE(params);
    std::string answer = Call("database_api.get_transaction_hex", params);
    // Only the start is compared, which leaves the detail after the colon open.
    EXPECT_TRUE(answer.starts_with("<error -32602 invalid expiration time format: ")) << answer;
  }
}

// With no transaction there is nothing to work out authorities from, so the answer is the list of
// keys offered. Entries that are not strings are dropped, and positional params give the first
// array that still holds a key: in [[1],[],["STM2"]] that is the third. In the database form
// "available_keys" is preferred and "keys" is used when it is empty.
TEST_F(SigningQueriesTest, WithoutATransactionTheKeysOfferedAreAnswered) {
  const std::vector<Case> cases = {
      {"condenser_api.get_required_signatures", R"([[1,"STM1",true]])", R"(["STM1"])"},
      {"condenser_api.get_required_signatures", R"([[1],[],["STM2"]])", R"(["STM2"])"},
      {"condenser_api.get_potential_signatures", R"([5,["STM1","STM2"]])", R"(["STM1","STM2"])"},
      {"condenser_api.get_required_signatures", "", "[]"},
      {"condenser_api.get_required_signatures", "5", "[]"},
      {"condenser_api.get_required_signatures", R"({"keys":["STM3"]})", R"(["STM3"])"},
      {"database_api.get_required_signatures", R"({"available_keys":[],"keys":["STM2"]})",
       R"({"keys":["STM2"]})"},
      {"database_api.get_required_signatures", R"({"available_keys":["STM1"],"keys":["STM2"]})",
       R"({"keys":["STM1"]})"},
      {"database_api.get_potential_signatures", R"({"available_keys":["STM1"]})",
       R"({"keys":["STM1"]})"},
      // A key list of the wrong kind: neither the object form nor an array.
      {"database_api.get_required_signatures", R"({"available_keys":[1]})", R"({"keys":[]})"},
  };
  Run(cases);
}

TEST_F(SigningQueriesTest, SignatureKeysOfTheAuthoritiesNeeded) {
  const state::AccountData alice = *h_.st().GetAccount("alice");
  const state::AccountData bob = *h_.st().GetAccount("bob");
  const std::string tx = kTx;
  const std::string vote =
      R"({"expiration":"2024-01-01T00:00:00","operations":[["vote",{"voter":"bob","author":"alice","permlink":"p","weight":1}]]})";
  const std::string both =
      R"({"expiration":"2024-01-01T00:00:00","operations":[["vote",{"voter":"bob","author":"alice","permlink":"p","weight":1}],)"
      R"(["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":""}]]})";
  const std::string nothing = R"({"expiration":"2024-01-01T00:00:00","operations":[]})";
  // The JSON list of `keys`, repeats left out.
  auto list = [](const std::vector<std::string>& keys) {
    std::vector<std::string> seen;
    std::string out = "[";
    for (const std::string& k : keys) {
      if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
      out += (seen.empty() ? "\"" : ",\"") + k + "\"";
      seen.push_back(k);
    }
    return out + "]";
  };
  const std::vector<Case> cases = {
      // Potential: the keys of exactly the role each operation needs.
      {"condenser_api.get_potential_signatures", "[" + tx + "]", list({ActiveKey(alice)})},
      {"condenser_api.get_potential_signatures", std::string("[") + kTxObjectForm + "]",
       list({ActiveKey(alice)})},
      {"database_api.get_potential_signatures", R"({"trx":)" + vote + "}",
       R"({"keys":)" + list({PostingKey(bob)}) + "}"},
      {"condenser_api.get_potential_signatures", "[" + both + "]",
       list({PostingKey(bob), ActiveKey(alice)})},
      {"condenser_api.get_potential_signatures", "[" + nothing + R"(,["STM1"]])", "[]"},
      // Required: of the keys offered, those that count.
      {"condenser_api.get_required_signatures",
       "[" + tx + R"(,["STM1",")" + PostingKey(alice) + R"(",")" + ActiveKey(alice) + R"("]])",
       list({ActiveKey(alice)})},
      {"database_api.get_required_signatures",
       R"({"trx":)" + both + R"(,"available_keys":[")" + ActiveKey(alice) + R"(",")" +
           PostingKey(bob) + R"(",")" + ActiveKey(bob) + R"("]})",
       R"({"keys":)" + list({PostingKey(bob), ActiveKey(alice)}) + "}"},
      {"condenser_api.get_required_signatures", "[" + nothing + R"(,["STM1"]])", "[]"},
      {"condenser_api.get_required_signatures", "[" + tx + R"(,["STM1","STM2"]])",
       "<error -32000 missing active authority of alice>"},
      {"condenser_api.get_required_signatures", "[" + tx + R"(,[")" + PostingKey(alice) + R"("]])",
       "<error -32000 missing active authority of alice>"},
      // An active key does not stand in for posting.
      {"database_api.get_required_signatures",
       R"({"trx":)" + vote + R"(,"available_keys":[")" + ActiveKey(bob) + R"("]})",
       "<error -32000 missing posting authority of bob>"},
      {"database_api.get_required_signatures", R"({"trx":)" + tx + "}",
       "<error -32000 missing active authority of alice>"},
  };
  Run(cases);
}

TEST_F(SigningQueriesTest, VerifyMethods) {
  const std::vector<Case> cases = {
      {"database_api.verify_account_authority", R"({"account":"alice","keys":[]})",
       R"({"valid":false})"},
      {"database_api.verify_account_authority", R"({"account":"alice"})", R"({"valid":false})"},
      {"database_api.verify_account_authority", R"({"account":"alice","keys":["x"]})",
       R"({"valid":true})"},
      {"database_api.verify_account_authority", R"({"account":"","keys":[]})", R"({"valid":true})"},
      {"database_api.verify_account_authority", R"(["alice",[]])", R"({"valid":true})"},
      {"database_api.verify_account_authority", R"({"account":5,"keys":[]})", R"({"valid":true})"},
      {"database_api.verify_account_authority", "", R"({"valid":true})"},
      {"condenser_api.verify_authority", "[" + std::string(kTx) + "]",
       "<error -32000 missing active authority of alice>"},
      {"condenser_api.verify_authority", R"({"account":"alice","keys":[]})", "true"},
      {"condenser_api.verify_authority", "", "true"},
      {"database_api.verify_authority", R"({"trx":{}})", R"({"valid":true})"},
      {"database_api.verify_signatures", "[]", R"({"valid":true})"},
  };
  Run(cases);
}

// Signs the same transfer three ways and checks who the signatures belong to. The condenser method
// answers a bare true, the database method an object, and both report a missing authority with the
// same error.
TEST_F(SigningQueriesTest, VerifyAuthorityChecksTheSigners) {
  const state::AccountData alice = *h_.st().GetAccount("alice");
  const state::AccountData bob = *h_.st().GetAccount("bob");
  const std::string tx = kTx;
  const std::string by_alice = testing::SignTransaction(tx, {alice.active_private_key});
  // A genuine signature by the wrong account: bob only receives the transfer, so his active key
  // does not meet alice's authority.
  const std::string by_bob = testing::SignTransaction(tx, {bob.active_private_key});
  // Signed over the other binary asset form. The signed bytes then differ from those behind
  // by_alice, and verification has to accept a signature made over either form.
  const std::string by_wax =
      testing::SignTransaction(tx, {alice.active_private_key}, crypto::AssetForm::kHf26);
  const std::vector<Case> cases = {
      {"condenser_api.verify_authority", "[" + by_alice + "]", "true"},
      {"condenser_api.verify_authority", "[" + by_wax + "]", "true"},
      {"database_api.verify_authority", R"({"trx":)" + by_alice + "}", R"({"valid":true})"},
      {"condenser_api.verify_authority", "[" + by_bob + "]",
       "<error -32000 missing active authority of alice>"},
      {"database_api.verify_authority", R"({"trx":)" + by_bob + "}",
       "<error -32000 missing active authority of alice>"},
  };
  Run(cases);
}

// Strict mode checks what it is asked: a transaction that does not read, one
// the chain refuses as it stands or whose kind the chain refuses outright is
// no verified authority there, whatever it carries; permissive mode answers
// true for those as before.
TEST_F(SigningQueriesTest, StrictVerifyAuthorityChecksWhatItIsAsked) {
  auto tx = [](const std::string& operations) {
    return R"({"ref_block_num":12345,"ref_block_prefix":16909060,)"
           R"("expiration":"2024-01-01T00:00:00","operations":)" +
           operations + R"(,"extensions":[]})";
  };
  const std::string pow2 =
      tx(R"([["pow2",{"work":[0,{"input":{"worker_account":"alice","prev_block":)"
         R"("0000000000000000000000000000000000000000","nonce":1},"pow_summary":1}],)"
         R"("props":{"account_creation_fee":"0.001 HIVE","maximum_block_size":65536,)"
         R"("hbd_interest_rate":0}}]])");
  struct StrictCase {
    std::string params;
    std::string strict;
    std::string permissive;
  };
  const StrictCase cases[] = {
      {"", "<error -32602 Invalid parameters>", "true"},
      {R"({"account":"alice","keys":[]})", "<error -32602 Invalid parameters>", "true"},
      {"[" + tx("[]") + "]", "<error -32000 A transaction must have at least one operation>",
       "true"},
      {"[" + tx(R"([["transfer",{"from":"alice","to":"bob","amount":"-1.000 HIVE","memo":""}]])") +
           "]",
       "<error -32000 Asset amount must be greater than zero. Actual: -1.000 HIVE>",
       "<error -32000 missing active authority of alice>"},
      {"[" + pow2 + "]", "<error -32000 mining is now disabled>", "true"},
      {"[" + std::string(kTx) + "]", "<error -32000 missing active authority of alice>",
       "<error -32000 missing active authority of alice>"},
  };
  for (const StrictCase& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(h_.Call("condenser_api.verify_authority", c.params, /*strict=*/true), c.strict);
    EXPECT_EQ(h_.Call("condenser_api.verify_authority", c.params, /*strict=*/false), c.permissive);
  }
  const state::AccountData alice = *h_.st().GetAccount("alice");
  EXPECT_EQ(h_.Call("condenser_api.verify_authority",
                    "[" + testing::SignTransaction(kTx, {alice.active_private_key}) + "]",
                    /*strict=*/true),
            "true");
}

}  // namespace
}  // namespace quillfin::rpc
