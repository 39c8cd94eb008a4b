// The broadcast pipeline with its validators and mutators, driven through the
// method table against a fresh in-memory store.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <regex>
#include <thread>
#include <tuple>
#include <vector>

#include "account_keys.h"
#include "base/timetext.h"
#include "chain/held_money.h"
#include "chain/mutators.h"
#include "chain/transaction_checks.h"
#include "crypto/hash.h"
#include "keycodec/digest.h"
#include "keycodec/keypair.h"
#include "log_capture.h"
#include "rpc_harness.h"
#include "signing_helpers.h"
#include "state/head.h"
#include "state/keys.h"

namespace quillfin::rpc {
namespace {

// The chain's rules, exercised through the broadcast pipeline and directly.
using namespace ::quillfin::chain;

using testing::ActiveKey;
using testing::CapturedStderr;
using testing::OwnerKey;
using testing::PostingKey;
using testing::SignTransaction;

// The id of Tx() around one transfer of 1.000 HIVE from alice to bob with an
// empty memo.
constexpr char kAliceToBobTransferID[] = "adb5bcda875ea5a3a673a09b949474a849c466a4";

// A transaction around `ops` (a JSON list) with a fixed header: ref_block_num
// 12345, ref_block_prefix 0x01020304, expiration 2024-01-01T00:00:00.
std::string Tx(const std::string& ops, int ref_block_num = 12345) {
  // `ops` is pasted in unescaped and must already be a complete JSON list, brackets included.
  // There is no signatures member, so this text serves both as the unsigned transaction and as the
  // input to SignTransaction. Two calls with equal arguments give equal text and therefore the
  // same transaction id.
  return R"({"ref_block_num":)" + std::to_string(ref_block_num) +
         R"(,"ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00","operations":)" + ops +
         R"(,"extensions":[]})";
}

// The receipt of `tx` (JSON text) accepted into block `block_num`, the block
// after a fresh store's head by default, so that it is known before the
// broadcast. The id is the transaction id of the binary form (without the
// signatures) as the crypto unit writes it; a transaction without a binary
// form is named by the first 20 bytes of SHA-256 of its JSON as the writer
// writes it.
std::string Receipt(const std::string& tx, uint32_t block_num = 100000001) {
  // Text that cannot be parsed comes back as a marker instead of stopping the test. The marker
  // matches no real answer, so the caller's EXPECT_EQ fails and prints the reason.
  Result<json::Document> doc = json::Parse(tx);
  crypto::Transaction parsed;
  if (!doc || !json::ReadInto(doc->root(), parsed)) return "<unreadable test transaction>";
  std::string id;
  if (Result<crypto::Bytes> bytes = parsed.Serialize()) {
    // The parsed signatures play no part in this id, so callers may pass the signed or the
    // unsigned text of a transaction and get the same receipt.
    id = crypto::TransactionID(*bytes);
  } else {
    // The hash is taken over the parsed transaction written back out, not over `tx`. Member order
    // and lists that were left out therefore follow the writer, and spacing in the sent text does
    // not change the id.
    Result<std::string> written = json::Encode(parsed);
    if (!written) return "<unwritable test transaction>";
    keycodec::Sha256Digest digest = keycodec::Sha256(
        std::span(reinterpret_cast<const uint8_t*>(written->data()), written->size()));
    // Twenty bytes give 40 hex digits, the same length as the id of a transaction that has a
    // binary form.
    id = crypto::HexEncode(std::span(digest.data(), 20));
  }
  return R"({"block_num":)" + std::to_string(block_num) + R"(,"expired":false,"id":")" + id +
         R"(","trx_num":1})";
}

std::string Transfer(const std::string& from, const std::string& to, const std::string& amount,
                     const std::string& memo = "") {
  // The result is one [name, body] pair without the list around it, so callers can join several
  // with commas before adding the brackets. Values are not escaped, so they must not hold quotes
  // or backslashes. A different memo is the usual way here to give otherwise equal transfers
  // different ids.
  return R"(["transfer",{"from":")" + from + R"(","to":")" + to + R"(","amount":")" + amount +
         R"(","memo":")" + memo + R"("}])";
}

class BroadcastTest : public ::testing::Test {
 protected:
  // A fresh store with newly seeded alice and bob.
  void SetUp() override {
    // Tests with a table of cases call SetUp() again to start every case from the seeded balances.
    // The old harness goes away with its store, so references from st() and transactions built on
    // the old head must not be kept across the call. The two accounts are read again for the same
    // reason, since signing needs the keys of the new store.
    h_ = std::make_unique<testing::RpcHarness>();
    alice_ = *st().GetAccount("alice");
    bob_ = *st().GetAccount("bob");
  }

  state::State& st() { return h_->st(); }

  // The header members of a transaction that strict mode takes as it
  // stands: TaPoS naming the head block (its number's low 16 bits, and bytes
  // 4 to 7 of its id read little-endian) and an expiration a minute after
  // the head's time, plus `salt` seconds so that otherwise equal
  // transactions differ.
  std::string StrictHeader(int salt = 0) {
    // The returned text opens the JSON object but does not close it. The caller must append at
    // least the operations and the final brace, as StrictTx() does.
    Result<state::DynamicProperties> head = st().GetDynamicProperties();
    EXPECT_TRUE(head.has_value());
    const std::string& id = head->head_block_id;
    uint32_t prefix = 0;
    // Hex digits 8 to 15 of the id hold bytes 4 to 7. The loop starts with the last of them, so
    // that byte ends up the most significant. If those digits were 01020304, the value would grow
    // as 0x04, 0x0403, 0x040302 and end at 0x04030201, which is 67305985.
    for (int i = 3; i >= 0; --i)
      prefix = prefix << 8 | std::stoul(id.substr(8 + 2 * i, 2), nullptr, 16);
    // On a fresh store the head is block 100000000, whose low 16 bits are 57600. Strict mode takes
    // expirations up to 3600 seconds after the head time, so with the fixed 60 seconds `salt` may
    // go up to 3540.
    return R"({"ref_block_num":)" + std::to_string(head->head_block_number & 0xFFFF) +
           R"(,"ref_block_prefix":)" + std::to_string(prefix) + R"(,"expiration":")" +
           FormatTimeText(*ParseTimeText(head->time) + 60 + salt) + R"(")";
  }
  std::string StrictTx(const std::string& ops, int salt = 0) {
    // The text depends on the head at the moment of the call. Build it after SetUp() and after any
    // move of the head that the transaction should refer to.
    return StrictHeader(salt) + R"(,"operations":)" + ops + R"(,"extensions":[]})";
  }

  std::string Broadcast(const std::string& tx, bool strict = false) {
    // The transaction goes in as the only positional parameter. The answer is the receipt as JSON
    // text or a line of the form "<error code message>", so tests compare or match it as a plain
    // string.
    return h_->Call("condenser_api.broadcast_transaction", "[" + tx + "]", strict);
  }

  // Liquid and savings balances of the named accounts, or "absent".
  std::string Balances(std::initializer_list<const char*> names) {
    std::string out;
    for (const char* name : names) {
      Result<state::AccountData> a = st().GetAccount(name);
      out += std::string(name) + ": ";
      if (!a) {
        out += "absent; ";
        continue;
      }
      out += a->balance.Text() + ", " + a->hbd_balance.Text() + ", savings [" +
             a->savings_balance.Text() + ", " + a->savings_hbd_balance.Text() + "]; ";
    }
    return out;
  }

  // Broadcasts `tx` and keeps what was logged meanwhile.
  struct Logged {
    std::string answer;
    std::string log;
  };
  Logged BroadcastLogged(const std::string& tx, bool strict = false) {
    Logged out;
    // The lambda fills in the answer while the capture runs, and the captured text is assigned
    // once it returns. Both members therefore belong to the same single broadcast.
    out.log = CapturedStderr([&] { out.answer = Broadcast(tx, strict); });
    return out;
  }

  // Everything a refused broadcast must leave as it was.
  std::string Everything() {
    // The values under each prefix are joined without their keys, so the text is only good for
    // comparing two snapshots of one store. The order of the prefixes matters to
    // OperationsWithoutStateAreStoredAsSent, which cuts the text at the first transaction record.
    std::string out;
    for (const char* prefix :
         {"acc:", "key:", "post:", "tx:", "vote:", "dlg:", "follow:", "reblog:"}) {
      Result<std::vector<std::string>> values = st().ScanRaw(prefix);
      for (const std::string& v : *values) out += v + "\n";
    }
    return out;
  }

  // Broadcasts replays, expired and far-off expirations, TaPoS in and out of
  // the window and sloppy signatures; strict mode refuses what a chain
  // refuses, permissive mode takes everything.
  void CheckReplaysAndSignatures(bool strict);

  // Held by pointer so that SetUp() can replace the whole harness, store included, between the
  // cases of one test.
  std::unique_ptr<testing::RpcHarness> h_;
  // The account as seeded, mainly used for its private keys. Its balance here stays at the seeded
  // value whatever is broadcast later.
  state::AccountData alice_;
  state::AccountData bob_;
};

// The answer to `body` from `handler` when it may come later (as over
// HTTP): taken from the store's thread when the call waits for its write.
std::string AnswerAllowingLater(const RPCHandler& handler, const std::string& body) {
  std::promise<std::string> answer;
  std::future<std::string> later_answer = answer.get_future();
  const std::function<RPCHandler::AnswerLater()> later = [&] {
    return RPCHandler::AnswerLater(
        [&](std::function<std::string()> finish) { answer.set_value(finish()); });
  };
  if (std::optional<std::string> now = handler.ServeJSONRPC(body, later)) return *now;
  return later_answer.get();
}

// A broadcast answered once its write is done gets the answer, byte for
// byte, that it gets answered at once: receipts, refusals and bad params,
// whatever the id and the form of the params.
TEST(BroadcastAnswers, LaterAsAtOnce) {
  testing::RpcHarness at_once;
  testing::RpcHarness later;
  const std::string tx = Tx("[" + Transfer("alice", "bob", "1.000 HIVE", "a \\\"memo\\\"") + "]");
  const std::string signed_tx =
      testing::SignTransaction(tx, {at_once.st().GetAccount("alice")->active_private_key});
  auto body = [](const std::string& method, const std::string& params, const std::string& id) {
    return R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params +
           (id.empty() ? "" : R"(,"id":)" + id) + "}";
  };
  const struct {
    std::string body;
    bool strict;
  } cases[] = {
      {body("condenser_api.broadcast_transaction", "[" + tx + "]", "1"), false},
      {body("condenser_api.broadcast_transaction_synchronous", "[" + signed_tx + "]",
            R"("an \"id\"")"),
       false},
      {body("network_broadcast_api.broadcast_transaction", R"({"trx":)" + signed_tx + "}", "null"),
       false},
      {body("network_broadcast_api.broadcast_transaction_synchronous", R"([{"trx":)" + tx + "}]",
            ""),
       false},
      {body("condenser_api.broadcast_transaction", "[" + tx + "]", "12345678901234567890"), false},
      {body("condenser_api.broadcast_transaction", "[" + tx + "]", "7"), true},
      {body("condenser_api.broadcast_transaction", R"([{"operations":5}])", "8"), false},
      {body("condenser_api.broadcast_transaction",
            "[" + Tx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]").substr(0, 40) + "]", "9"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string want = at_once.handler(c.strict).ServeJSONRPC(c.body);
    EXPECT_EQ(AnswerAllowingLater(later.handler(c.strict), c.body), want);
  }
}

TEST_F(BroadcastTest, ReceiptAndStoredRecordOfATransfer) {
  const std::string tx = Tx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]");
  // The receipt is spelled out with a fixed id here instead of being built by Receipt(). Receipt()
  // uses the same serializer as the pipeline, so only a literal id notices when both change
  // together.
  const std::string receipt = std::string(R"({"block_num":100000001,"expired":false,"id":")") +
                              kAliceToBobTransferID + R"(","trx_num":1})";
  EXPECT_EQ(Broadcast(tx), receipt);
  EXPECT_EQ(h_->Call("condenser_api.get_transaction",
                     std::string(R"([")") + kAliceToBobTransferID + R"("])"),
            std::string(R"({"transaction_id":")") + kAliceToBobTransferID +
                R"(","block_num":100000001,"transaction_num":1,"ref_block_num":12345,)"
                R"("ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00","operations":)"
                R"([["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":""}]],)"
                R"("extensions":[],"signatures":[]})");

  // The id leaves the signatures out; the block follows the head; every
  // broadcast name answers alike.
  ASSERT_TRUE(state::AdvanceHead(st(), 1).has_value());
  // The head has moved by one, so the answers below must name block 100000002. Signing adds a
  // signature but leaves the id alone, which makes every send in the loop a repeat of the unsigned
  // transaction above.
  const std::string signed_tx = SignTransaction(tx, {alice_.active_private_key});
  for (const char* method :
       {"condenser_api.broadcast_transaction", "condenser_api.broadcast_transaction_synchronous",
        "network_broadcast_api.broadcast_transaction",
        "network_broadcast_api.broadcast_transaction_synchronous"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(h_->Call(method, "[" + signed_tx + "]"),
              std::string(R"({"block_num":100000002,"expired":false,"id":")") +
                  kAliceToBobTransferID + R"(","trx_num":1})");
  }
  // Each broadcast applied its transfer; the last record replaced the first.
  EXPECT_EQ(Balances({"alice", "bob"}),
            "alice: 495.000 HIVE, 100.000 HBD, savings [, ]; "
            "bob: 255.000 HIVE, 50.000 HBD, savings [, ]; ");
  // Five broadcasts of 1.000 HIVE moved 5.000 in all, yet they share one id and leave one record.
  // Its single signature shows that the signed version took the place of the unsigned one.
  ASSERT_EQ(st().ListTransactions()->size(), 1u);
  EXPECT_EQ(st().ListTransactions()->front().signatures->size(), 1u);
}

// Broadcast again in a later block, a transaction moves there; account
// histories list it once, under the next numbers, and the numbers a client
// has seen keep their entries.
TEST_F(BroadcastTest, AReplayMovesToTheNewBlockAndKeepsHistoryNumbers) {
  // The memos set the two transactions apart. With equal memos they would share an id, and the
  // second would replace the first.
  const std::string a = Tx("[" + Transfer("alice", "bob", "1.000 HIVE", "a") + "]");
  const std::string b = Tx("[" + Transfer("alice", "bob", "1.000 HIVE", "b") + "]");
  ASSERT_EQ(Broadcast(a), Receipt(a));
  ASSERT_EQ(Broadcast(b), Receipt(b));
  // Turns a history answer into "number:memo@block" entries, so that one string comparison covers
  // the numbering, the order and the block. Something other than a list is reported and gives an
  // empty string.
  auto history = [&](const char* params) {
    std::string out;
    Result<json::Value> got =
        json::ParseValue(h_->Call("condenser_api.get_account_history", params));
    EXPECT_TRUE(got.has_value() && got->is_array());
    if (!got || !got->is_array()) return out;
    for (const json::Value& pair : got->items()) {
      const json::Value& e = pair.items()[1];
      out += std::to_string(static_cast<int>(pair.items()[0].as_double())) + ":" +
             e.Find("op")->items()[1].Find("memo")->as_string() + "@" +
             std::to_string(static_cast<int>(e.Find("block")->as_double())) + " ";
    }
    return out;
  };
  EXPECT_EQ(history(R"(["alice",-1,10])"), "0:a@100000001 1:b@100000001 ");

  ASSERT_TRUE(state::AdvanceHead(st(), 1).has_value());
  // The id does not depend on the block, so this send finds the record of the first one and moves
  // it to block 100000002.
  ASSERT_EQ(Broadcast(a), Receipt(a, 100000002));
  // Entry 0 disappears and the moved transaction gets number 2, while b keeps number 1. Closing
  // the gap by renumbering would change what a client already holds under number 1.
  EXPECT_EQ(history(R"(["alice",-1,10])"), "1:b@100000001 2:a@100000002 ");
  // Bob takes part in the same transfers and so has the same numbers. Starting from 1 and going
  // down finds only b, and starting from 0 finds nothing, because entry 0 was given up and not
  // filled again.
  EXPECT_EQ(history(R"(["bob",1,10])"), "1:b@100000001 ");
  EXPECT_EQ(history(R"(["alice",0,10])"), "");
  const std::string id_a = json::ParseValue(Receipt(a))->Find("id")->as_string();
  EXPECT_EQ(json::ParseValue(h_->Call("condenser_api.get_transaction", "[\"" + id_a + "\"]"))
                ->Find("block_num")
                ->as_double(),
            100000002);
  // Joins the memos of all operations in a block, so a transaction still listed in its old block
  // as well as the new one would show up as "ab" in the first.
  auto memos = [&](uint32_t block) {
    std::string out;
    Result<json::Value> ops = json::ParseValue(
        h_->Call("condenser_api.get_ops_in_block", "[" + std::to_string(block) + "]"));
    EXPECT_TRUE(ops.has_value());
    for (const json::Value& e : ops->items())
      out += e.Find("op")->items()[1].Find("memo")->as_string();
    return out;
  };
  EXPECT_EQ(memos(100000001), "b");
  EXPECT_EQ(memos(100000002), "a");
  // Broadcast again into the block it is in, it stays where it is.
  ASSERT_EQ(Broadcast(a), Receipt(a, 100000002));
  // The replay within the same block gives neither a number 3 nor a second entry. Only a change of
  // block assigns new numbers.
  EXPECT_EQ(history(R"(["alice",-1,10])"), "1:b@100000001 2:a@100000002 ");
}

TEST_F(BroadcastTest, ParameterForms) {
  const std::string tx = Tx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]");
  // A ref_block_num of 0 is a legal value that equals an unset field. The cases using it show that
  // a transaction is recognised by being there and not by a header number other than zero.
  const std::string tx0 = Tx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]", 0);
  struct Case {
    std::string params;
    std::string accepted;  // the transaction taken, or "" for a refusal
  };
  // A trailing null counts as an omitted parameter, while a trailing 5 is refused. The named form
  // is taken both bare and inside a list, and in either place a "trx" that is null or a string
  // gives the same invalid parameters error as no transaction at all.
  const Case cases[] = {
      {"[" + tx + "]", tx},
      {"[" + tx0 + "]", tx0},
      {R"({"trx":)" + tx + "}", tx},
      // A named transaction counts by its presence, whatever ref_block_num
      // holds (wax sends max_block_age beside it).
      {R"({"trx":)" + tx0 + R"(,"max_block_age":-1})", tx0},
      {"[" + tx + ",null]", tx},
      // The positional named form network_broadcast_api callers send.
      {R"([{"trx":)" + tx + "}]", tx},
      {R"([{"trx":)" + tx0 + R"(,"max_block_age":-1}])", tx0},
      {R"([{"trx":"x"}])", ""},
      {R"([{"trx":null}])", ""},
      {"[]", ""},
      {"{}", ""},
      {"null", ""},
      {R"({"trx":null})", ""},
      {R"({"trx":"x"})", ""},
      {"[" + tx + ",5]", ""},
      {R"(["not a transaction"])", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // The call goes straight to the harness because Broadcast() would put its own brackets around
    // the parameters, and the outer shape is what is being tested. All cases share one store,
    // which works because permissive mode takes repeats and the head stays put, so Receipt() can
    // keep its default block.
    std::string answer = h_->Call("condenser_api.broadcast_transaction", c.params);
    if (!c.accepted.empty()) {
      EXPECT_EQ(answer, Receipt(c.accepted));
    } else {
      EXPECT_EQ(answer, "<error -32602 Invalid parameters>");
    }
  }
  // Every accepted form stored the transfer itself, never an empty transaction.
  Result<std::vector<state::TransactionData>> stored = st().ListTransactions();
  // The receipts alone would not show a transaction that was accepted but read as empty, since its
  // id would be the only difference. Looking at the stored operations makes that visible directly.
  ASSERT_TRUE(stored.has_value());
  for (const state::TransactionData& record : *stored) {
    SCOPED_TRACE(record.transaction_id);
    ASSERT_TRUE(record.operations.has_value());
    EXPECT_EQ(record.operations->size(), 1u);
  }
}

TEST_F(BroadcastTest, TransfersMoveBalances) {
  struct Case {
    std::string name;
    std::string ops;
    std::string want;  // alice, bob and carol afterwards
    std::string log;   // the info line, or "" for none
  };
  const std::string untouched_alice = "alice: 500.000 HIVE, 100.000 HBD, savings [, ]; ";
  const std::string untouched_bob = "bob: 250.000 HIVE, 50.000 HBD, savings [, ]; ";
  const Case cases[] = {
      {"hive", "[" + Transfer("alice", "bob", "10.000 HIVE") + "]",
       "alice: 490.000 HIVE, 100.000 HBD, savings [, ]; bob: 260.000 HIVE, 50.000 HBD, savings [, "
       "]; carol: absent; ",
       "State Mutated (Transfer): alice -> bob (10.000 HIVE)"},
      {"hbd", "[" + Transfer("bob", "alice", "0.500 HBD") + "]",
       "alice: 500.000 HIVE, 100.500 HBD, savings [, ]; bob: 250.000 HIVE, 49.500 HBD, savings [, "
       "]; carol: absent; ",
       "State Mutated (Transfer): bob -> alice (0.500 HBD)"},
      // Exactly, however large: no rounding anywhere.
      {"large amounts exactly", "[" + Transfer("alice", "bob", "12345678901234.567 HIVE") + "]",
       "alice: -12345678900734.567 HIVE, 100.000 HBD, savings [, ]; bob: 12345678901484.567 HIVE, "
       "50.000 HBD, savings [, ]; carol: absent; ",
       "State Mutated (Transfer): alice -> bob (12345678901234.567 HIVE)"},
      {"to a new account", "[" + Transfer("alice", "carol", "2.000 HIVE") + "]",
       "alice: 498.000 HIVE, 100.000 HBD, savings [, ]; " + untouched_bob +
           "carol: 2.000 HIVE, 0.000 HBD, savings [, ]; ",
       "State Mutated (Transfer): alice -> carol (2.000 HIVE)"},
      {"overdraw in permissive mode", "[" + Transfer("carol", "bob", "1.000 HIVE") + "]",
       untouched_alice + "bob: 251.000 HIVE, 50.000 HBD, savings [, ]; " +
           "carol: -1.000 HIVE, 0.000 HBD, savings [, ]; ",
       "State Mutated (Transfer): carol -> bob (1.000 HIVE)"},
      // Amounts the chain cannot read are refused in both modes
      // (broadcast_validation_test.cpp).
      {"to oneself", "[" + Transfer("alice", "alice", "7.000 HIVE") + "]",
       untouched_alice + untouched_bob + "carol: absent; ",
       "State Mutated (Transfer): alice -> alice (7.000 HIVE)"},
      {"object shape and appbase amount",
       R"([{"type":"transfer_operation","value":{"from":"alice","to":"bob","amount":{"amount":"1500","precision":3,"nai":"@@000000013"}}}])",
       "alice: 500.000 HIVE, 98.500 HBD, savings [, ]; bob: 250.000 HIVE, 51.500 HBD, savings [, "
       "]; carol: absent; ",
       "State Mutated (Transfer): alice -> bob (1.500 HBD)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto [answer, err] = BroadcastLogged(Tx(c.ops));
    EXPECT_EQ(answer, Receipt(Tx(c.ops)));
    EXPECT_EQ(Balances({"alice", "bob", "carol"}), c.want);
    if (c.log.empty()) {
      EXPECT_EQ(err.find("State Mutated"), std::string::npos) << err;
    } else {
      EXPECT_NE(err.find(" INFO " + c.log + "\n"), std::string::npos) << err;
    }
  }
}

TEST_F(BroadcastTest, AccountMadeByATransferHasTheDefaultRecord) {
  Broadcast(Tx("[" + Transfer("alice", "carol", "2.000 HIVE") + "]"));
  std::string stored = *st().GetRaw("acc:carol");
  std::regex shape(
      R"(\{"name":"carol","last_vote_time":"1970-01-01T00:00:00","balance":"2.000 HIVE",)"
      R"("hbd_balance":"0.000 HBD","vesting_shares":"0.000000 VESTS",)"
      R"("created":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d","savings_balance":"","savings_hbd_balance":""\})");
  EXPECT_TRUE(std::regex_match(stored, shape)) << stored;
}

TEST_F(BroadcastTest, TransfersToSavings) {
  auto savings = [](const std::string& from, const std::string& to, const std::string& amount) {
    return R"(["transfer_to_savings",{"from":")" + from + R"(","to":")" + to + R"(","amount":")" +
           amount + R"(","memo":""}])";
  };
  struct Case {
    std::string name;
    std::string ops;
    std::string want;
  };
  const Case cases[] = {
      {"hive into empty savings", "[" + savings("alice", "bob", "10.000 HIVE") + "]",
       "alice: 490.000 HIVE, 100.000 HBD, savings [, ]; "
       "bob: 250.000 HIVE, 50.000 HBD, savings [10.000 HIVE, 0.000 HBD]; carol: absent; "},
      {"hbd twice",
       "[" + savings("bob", "bob", "5.000 HBD") + "," + savings("bob", "bob", "1.250 HBD") + "]",
       "alice: 500.000 HIVE, 100.000 HBD, savings [, ]; "
       "bob: 250.000 HIVE, 43.750 HBD, savings [0.000 HIVE, 6.250 HBD]; carol: absent; "},
      {"from a missing account debits nobody", "[" + savings("carol", "alice", "3.000 HIVE") + "]",
       "alice: 500.000 HIVE, 100.000 HBD, savings [3.000 HIVE, 0.000 HBD]; "
       "bob: 250.000 HIVE, 50.000 HBD, savings [, ]; carol: absent; "},
      {"to a missing account creates it", "[" + savings("alice", "carol", "1.000 HIVE") + "]",
       "alice: 499.000 HIVE, 100.000 HBD, savings [, ]; bob: 250.000 HIVE, 50.000 HBD, savings [, "
       "]; carol: 0.000 HIVE, 0.000 HBD, savings [1.000 HIVE, 0.000 HBD]; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(BroadcastLogged(Tx(c.ops)).answer, Receipt(Tx(c.ops)));
    EXPECT_EQ(Balances({"alice", "bob", "carol"}), c.want);
  }
  SetUp();
  std::string err = BroadcastLogged(Tx("[" + savings("alice", "bob", "2.000 HIVE") + "]")).log;
  EXPECT_NE(err.find(" INFO State Mutated (Transfer to Savings): alice -> bob (2.000 HIVE)\n"),
            std::string::npos)
      << err;
}

TEST_F(BroadcastTest, AccountCreation) {
  auto create = [](const std::string& kind, const std::string& fee, const std::string& owner,
                   const std::string& active, const std::string& posting, const std::string& memo) {
    auto auth = [](const std::string& key) {
      return key.empty()
                 ? std::string(R"({"weight_threshold":1,"account_auths":[],"key_auths":[]})")
                 : R"({"weight_threshold":1,"account_auths":[],"key_auths":[[")" + key +
                       R"(",1]]})";
    };
    return R"([[")" + kind + R"(",{"fee":")" + fee +
           R"(","creator":"alice","new_account_name":"carol","owner":)" + auth(owner) +
           R"(,"active":)" + auth(active) + R"(,"posting":)" + auth(posting) + R"(,"memo_key":")" +
           memo + R"(","json_metadata":""}]])";
  };
  const std::string K1 = "STM5eoM68qNM6mGxMCZQMaya1cBnxr2iVkmvd9fV34uKkCTPfeh8H";
  const std::string K2 = "STM7oYL6qHD8kf4Fb1UpQuhLQ4hYS5S9GEKWN47m19qyWXpSy8PuK";
  const std::string K3 = "STM5XWLMj7ZroiVX4E5MiQksVBwMfduH8WZjRU5M6yNZjNh1NXro5";
  const std::string K4 = "STM8VvEpWKpZeTK2fbcD2ubiH17H1u4KgAERLc5DQv69R1ubNnnfc";
  struct Case {
    std::string name;
    std::string ops;
    std::string keys;        // stored owner, active, posting and memo key of carol
    std::string references;  // names that the four keys K1..K4 lead to
    std::string alice_balance;
  };
  const Case cases[] = {
      {"four keys", create("account_create", "3.000 HIVE", K1, K2, K3, K4),
       K1 + " " + K2 + " " + K3 + " " + K4, "carol carol carol carol", "497.000 HIVE"},
      {"empty key lists take the memo key", create("account_create", "0.000 HIVE", "", "", "", K4),
       K4 + " " + K4 + " " + K4 + " " + K4, "carol", "500.000 HIVE"},
      {"owner equal to active is not registered twice",
       create("account_create", "1.000 HIVE", K1, K1, K2, K3), K1 + " " + K1 + " " + K2 + " " + K3,
       "carol carol carol", "499.000 HIVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto [answer, err] = BroadcastLogged(Tx(c.ops));
    ASSERT_EQ(answer, Receipt(Tx(c.ops)));
    Result<state::AccountData> carol = st().GetAccount("carol");
    ASSERT_TRUE(carol.has_value());
    EXPECT_EQ(OwnerKey(*carol) + " " + ActiveKey(*carol) + " " + PostingKey(*carol) + " " +
                  carol->memo_key,
              c.keys);
    EXPECT_EQ(carol->balance.Text(), "0.000 HIVE");
    EXPECT_TRUE(carol->active_private_key.empty());
    std::vector<std::string> names = *st().GetKeyReferences({K1, K2, K3, K4});
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
    EXPECT_EQ(joined, c.references);
    EXPECT_EQ(st().GetAccount("alice")->balance.Text(), c.alice_balance);
    EXPECT_NE(err.find(" INFO State Mutated (Account Create): @carol created by @alice\n"),
              std::string::npos)
        << err;
  }

  // The fee never takes the creator below zero; an existing name is replaced.
  SetUp();
  state::AccountData poor = alice_;
  poor.balance.Read("1.000 HIVE");
  ASSERT_TRUE(st().SaveAccount(poor).has_value());
  std::string replace_bob = create("account_create", "3.000 HIVE", K1, K2, K3, K4);
  replace_bob.replace(replace_bob.find("carol"), 5, "bob");
  Broadcast(Tx(replace_bob));
  EXPECT_EQ(Balances({"alice", "bob"}),
            "alice: 0.000 HIVE, 100.000 HBD, savings [, ]; "
            "bob: 0.000 HIVE, 0.000 HBD, savings [, ]; ");

  // Signed, a delegation creation without its delegation amount cannot be
  // serialized and so not verified.
  SetUp();
  std::string signed_tx = SignTransaction(
      Tx(create("account_create", "1.000 HIVE", K1, K2, K3, K4)), {alice_.active_private_key});
  signed_tx.replace(signed_tx.find("account_create"), 14, "account_create_with_delegation");
  EXPECT_EQ(Broadcast(signed_tx),
            "<error -32000 signature verification failed: failed to serialize transaction: failed "
            "to serialize operation account_create_with_delegation: invalid asset format: >");
  EXPECT_FALSE(st().GetAccount("carol").has_value());
}

TEST_F(BroadcastTest, CommentsAgainAreEdits) {
  const std::string comment =
      R"([["comment",{"parent_author":"","parent_permlink":"hive","author":"alice","permlink":"p1",)"
      R"("title":"T <1>","body":"B & b","json_metadata":"{\"tags\":[\"x\"]}","category":"cat"}]])";
  std::string err = CapturedStderr([&] {
    EXPECT_EQ(Broadcast(Tx(comment)), Receipt(Tx(comment)));
    EXPECT_EQ(Broadcast(Tx(comment, 7)), Receipt(Tx(comment, 7)));
  });
  EXPECT_NE(err.find(" INFO State Mutated (Comment): @alice/p1\n"), std::string::npos) << err;
  std::vector<state::PostData> posts = *st().ListContent();
  ASSERT_EQ(posts.size(), 1u);
  std::string stored = *st().GetRaw(state::keys::Post("alice", "p1"));
  std::regex shape(
      R"(\{"author":"alice","permlink":"p1","parent_author":"","parent_permlink":"hive",)"
      R"("category":"cat","title":"T \\u003c1\\u003e","body":"B \\u0026 b",)"
      R"("json_metadata":"\{\\"tags\\":\[\\"x\\"\]\}","created":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d",)"
      R"("active_votes":\[\],"last_update":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d"\})");
  EXPECT_TRUE(std::regex_match(stored, shape)) << stored;
}

TEST_F(BroadcastTest, OperationsWithoutStateAreStoredAsSent) {
  // custom_json of an application, and a "follow" one of no known shape, are
  // verified and stored but change nothing beyond the resource credits their
  // payer spends.
  const std::string ops =
      R"([["custom_json",{"required_auths":[],"required_posting_auths":["bob"],"id":"some_app","json":"{}"}],)"
      R"(["custom_json",{"required_auths":[],"required_posting_auths":["bob"],"id":"follow","json":"[]"}]])";
  const std::string before = Everything();
  ASSERT_EQ(Broadcast(SignTransaction(Tx(ops), {bob_.posting_private_key})), Receipt(Tx(ops)));
  EXPECT_EQ(st().ListTransactions()->size(), 1u);
  std::string after = Everything();
  static const std::regex rc(R"("rc_mana":\{"current_mana":\d+,"last_update_time":\d+\},)");
  EXPECT_EQ(std::regex_replace(after.substr(0, after.find("{\"transaction_id\"")), rc, ""), before);
  EXPECT_TRUE(st().GetAccount("bob")->rc_manabar.has_value());
}

TEST_F(BroadcastTest, UnserializableUnsignedTransactionIsNamedByItsJson) {
  // An operation that validates but has no binary form (its data is no hex).
  const std::string tx =
      StrictHeader() + R"(,"operations":[["custom",{"required_auths":["alice"],"data":"zz"}]]})";
  // The transaction as the writer writes it: members in declared order,
  // operation bodies with sorted members, never-filled lists as null.
  const std::string written =
      StrictHeader() + R"(,"operations":[["custom",{"data":"zz","required_auths":["alice"]}]],)"
                       R"("extensions":null,"signatures":null})";
  keycodec::Sha256Digest digest =
      keycodec::Sha256(std::span(reinterpret_cast<const uint8_t*>(written.data()), written.size()));
  const std::string id = crypto::HexEncode(std::span(digest.data(), 20));
  EXPECT_EQ(Broadcast(tx),
            R"({"block_num":100000001,"expired":false,"id":")" + id + R"(","trx_num":1})");
  EXPECT_EQ(st().GetTransaction(id)->operations->size(), 1u);
  EXPECT_EQ(st().GetTransaction(id)->signatures, std::nullopt);
}

TEST_F(BroadcastTest, SignatureFailuresChangeNothing) {
  struct Case {
    std::string name;
    std::string tx;
    std::string error;
  };
  const std::string good = SignTransaction(Tx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]"),
                                           {alice_.active_private_key});
  std::string short_sig = good;
  // The searched text is 15 characters long, so the offset lands on the first hex digit of the
  // signature. Taking out two digits removes one byte and turns 65 bytes into 64, with the hex
  // still of even length, so the length check is reached and not the hex check.
  short_sig.replace(short_sig.find("\"signatures\":[\"") + 15, 2, "");
  // The cases fail at different steps. "abc" has three digits and stops in hex decoding. The
  // malformed operation fails while the transaction is serialized, before its signature "00" is
  // looked at. For that reason the odd hex case has an empty operations list, which lets
  // serialization pass.
  const Case cases[] = {
      {"odd hex", R"({"expiration":"2024-01-01T00:00:00","operations":[],"signatures":["abc"]})",
       "failed to recover public key from signature: odd length hex string"},
      {"64 bytes", short_sig,
       "failed to recover public key from signature: invalid signature length: expected 65, got "
       "64"},
      {"malformed operation",
       R"({"expiration":"2024-01-01T00:00:00","operations":[["transfer"]],"signatures":["00"]})",
       "failed to serialize transaction: invalid operation format (expected [name, body] or "
       "{type, value})"},
  };
  const std::string before = Everything();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These go out in permissive mode. It accepts a transaction without signatures, but signatures
    // that are present must still yield a public key.
    auto [answer, err] = BroadcastLogged(c.tx);
    EXPECT_EQ(answer, "<error -32000 signature verification failed: " + c.error + ">");
    EXPECT_NE(err.find(" WARN Transaction signature verification FAILED: " + c.error + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(Everything(), before);
  }
}

TEST_F(BroadcastTest, SignatureLogLines) {
  const std::string tx = Tx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]");
  std::string err = CapturedStderr([&] {
    Broadcast(SignTransaction(tx, {alice_.active_private_key, bob_.active_private_key}));
    Broadcast(tx, /*strict=*/false);
  });
  std::regex lines(
      "\\S+ \\S+ INFO Transaction verified successfully. Recovered signing key\\(s\\): \\[" +
      ActiveKey(alice_) + " " + ActiveKey(bob_) +
      "\\]\n"
      "\\S+ \\S+ INFO State Mutated \\(Transfer\\): alice -> bob \\(1.000 HIVE\\)\n"
      "\\S+ \\S+ WARN Transaction has no signatures; skipping verification in mock server "
      "\\(permissive mode\\)\n"
      "\\S+ \\S+ INFO State Mutated \\(Transfer\\): alice -> bob \\(1.000 HIVE\\)\n");
  EXPECT_TRUE(std::regex_match(err, lines)) << err;
}

TEST_F(BroadcastTest, StrictValidationRefusesAndChangesNothing) {
  auto create = [](const std::string& creator, const std::string& name, const std::string& fee) {
    return R"(["account_create",{"fee":")" + fee + R"(","creator":")" + creator +
           R"(","new_account_name":")" + name +
           R"(","owner":{},"active":{},"posting":{},)"
           R"("memo_key":"STM8VvEpWKpZeTK2fbcD2ubiH17H1u4KgAERLc5DQv69R1ubNnnfc","json_metadata":""}])";
  };
  struct Case {
    std::string name;
    std::string ops;
    std::string error;
  };
  const Case cases[] = {
      // Authority comes before each operation's own checks: an account that
      // does not exist has none.
      {"sender missing", Transfer("carol", "bob", "1.000 HIVE"),
       "missing active authority of carol"},
      {"recipient missing", Transfer("alice", "carol", "1.000 HIVE"),
       "recipient account carol does not exist"},
      // Amounts that do not read, or are not above zero, are refused in both
      // modes before any state is read (broadcast_validation_test.cpp).
      {"hive above balance", Transfer("alice", "bob", "500.001 HIVE"),
       "insufficient funds: active balance has 500.000 HIVE, required 500.001 HIVE"},
      {"hbd above balance", Transfer("bob", "alice", "50.001 HBD"),
       "insufficient funds: active balance has 50.000 HBD, required 50.001 HBD"},
      {"savings checked alike",
       R"(["transfer_to_savings",{"from":"bob","to":"bob","amount":"251.000 HIVE","memo":""}])",
       "insufficient funds: active balance has 250.000 HIVE, required 251.000 HIVE"},
      // Each transfer is checked against what the earlier ones left.
      {"two transfers overdraw together",
       Transfer("alice", "bob", "300.000 HIVE") + "," + Transfer("alice", "bob", "300.000 HIVE"),
       "insufficient funds: active balance has 200.000 HIVE, required 300.000 HIVE"},
      {"a transfer in funds a later one",
       Transfer("bob", "alice", "1.000 HIVE") + "," + Transfer("alice", "bob", "501.001 HIVE"),
       "insufficient funds: active balance has 501.000 HIVE, required 501.001 HIVE"},
      {"creator missing", create("carol", "dave", "1.000 HIVE"),
       "missing active authority of carol"},
      {"name taken", create("alice", "bob", "1.000 HIVE"), "account bob already exists"},
      {"name taken earlier in the transaction",
       Transfer("alice", "bob", "1.000 HIVE") + "," + create("alice", "carol", "1.000 HIVE") + "," +
           create("bob", "carol", "1.000 HIVE"),
       "account carol already exists"},
      {"fee above balance", create("alice", "carol", "500.001 HIVE"),
       "insufficient funds for account creation fee: creator has 500.000 HIVE, fee is 500.001 "
       "HIVE"},
      {"fee after a transfer",
       Transfer("alice", "bob", "450.000 HIVE") + "," + create("alice", "carol", "100.000 HIVE"),
       "insufficient funds for account creation fee: creator has 50.000 HIVE, fee is 100.000 "
       "HIVE"},
  };
  const std::string before = Everything();
  int salt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Signed by both seeded accounts: a signature beyond those needed is
    // allowed.
    const std::string tx = StrictTx("[" + c.ops + "]", salt++);
    const std::string sent =
        SignTransaction(tx, {alice_.active_private_key, bob_.active_private_key});
    auto [answer, err] = BroadcastLogged(sent, /*strict=*/true);
    EXPECT_EQ(answer, "<error -32000 transaction validation failed: " + c.error + ">");
    EXPECT_EQ(err.find("State Mutated"), std::string::npos) << err;
    EXPECT_EQ(Everything(), before);
  }
}

TEST_F(BroadcastTest, StrictAcceptsWhatIsCovered) {
  struct Case {
    std::string name;
    std::string ops;
    std::string want;
  };
  const Case cases[] = {
      {"the whole balance", Transfer("alice", "bob", "500.000 HIVE"),
       "alice: 0.000 HIVE, 100.000 HBD, savings [, ]; bob: 750.000 HIVE, 50.000 HBD, savings [, "
       "]; "},
      {"two that fit together",
       Transfer("alice", "bob", "250.000 HIVE") + "," + Transfer("alice", "bob", "250.000 HIVE"),
       "alice: 0.000 HIVE, 100.000 HBD, savings [, ]; bob: 750.000 HIVE, 50.000 HBD, savings [, "
       "]; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const std::string tx = StrictTx("[" + c.ops + "]");
    EXPECT_EQ(Broadcast(SignTransaction(tx, {alice_.active_private_key}), /*strict=*/true),
              Receipt(tx));
    EXPECT_EQ(Balances({"alice", "bob"}), c.want);
  }
}

TEST_F(BroadcastTest, ResourceCreditsPayForEachTransaction) {
  // The payer is the first operation's account; its bar pays the cost,
  // taken at the head time.
  const int64_t head = *chain::HeadTime(st());
  const std::string tx = StrictTx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]");
  const std::string sent = SignTransaction(tx, {alice_.active_private_key});
  ASSERT_EQ(Broadcast(sent, /*strict=*/true), Receipt(tx));
  const state::Manabar paid = *st().GetAccount("alice")->rc_manabar;
  const int64_t cost = 5000000000000 - paid.current_mana;
  EXPECT_EQ(paid.last_update_time, head);
  // 1,000,000 RC a byte and 50,000,000 for a transfer.
  EXPECT_EQ((cost - 50000000) % 1000000, 0) << cost;
  EXPECT_GT(cost, 50000000 + 100 * 1000000);
  EXPECT_FALSE(st().GetAccount("bob")->rc_manabar.has_value());

  // A payer without the credits: strict mode refuses with the chain's text
  // and changes nothing; permissive mode takes the transaction and the bar
  // goes to zero.
  state::AccountData alice = *st().GetAccount("alice");
  alice.rc_manabar = state::Manabar{5, head};
  ASSERT_TRUE(st().SaveAccount(alice).has_value());
  const std::string before = Everything();
  const std::string again = StrictTx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]", 1);
  const std::string signed_again = SignTransaction(again, {alice_.active_private_key});
  EXPECT_EQ(Broadcast(signed_again, /*strict=*/true),
            "<error -32000 transaction validation failed: Account: alice has 5 RC, needs " +
                std::to_string(cost) + " RC. Please wait to transact or power up HIVE.>");
  EXPECT_EQ(Everything(), before);
  EXPECT_EQ(Broadcast(signed_again), Receipt(again));
  EXPECT_EQ(st().GetAccount("alice")->rc_manabar->current_mana, 0);
}

TEST_F(BroadcastTest, StrictModeChecksWhoSigned) {
  // carol has three distinct keys, so that the owner key's part shows; her
  // record is of the form written before authorities were stored, one key
  // per role.
  Result<keycodec::KeyPair> owner = keycodec::GenerateRandomKeyPair();
  Result<keycodec::KeyPair> active = keycodec::GenerateRandomKeyPair();
  Result<keycodec::KeyPair> posting = keycodec::GenerateRandomKeyPair();
  ASSERT_TRUE(owner && active && posting);
  state::AccountData carol = bob_;
  carol.name = "carol";
  carol.owner.reset();
  carol.active.reset();
  carol.posting.reset();
  carol.legacy_owner_key = owner->public_key;
  carol.legacy_active_key = active->public_key;
  carol.legacy_posting_key = posting->public_key;
  carol.memo_key = active->public_key;
  ASSERT_TRUE(st().SaveAccount(carol).has_value());
  state::PostData post;
  post.author = "alice";
  post.permlink = "p";
  ASSERT_TRUE(st().SaveContent(post).has_value());

  const std::string A = alice_.active_private_key, AP = alice_.posting_private_key;
  const std::string B = bob_.active_private_key, BP = bob_.posting_private_key;
  const std::string CO = owner->wif, CA = active->wif, CP = posting->wif;
  const std::string comment =
      R"(["comment",{"parent_author":"","parent_permlink":"p","author":"carol","permlink":"x","title":"","body":"x","json_metadata":""}])";
  const std::string vote =
      R"(["vote",{"voter":"bob","author":"alice","permlink":"p","weight":100}])";
  const std::string missing_post_vote =
      R"(["vote",{"voter":"alice","author":"bob","permlink":"hello","weight":100}])";
  auto custom = [](const std::string& active_auths, const std::string& posting_auths) {
    return R"(["custom_json",{"required_auths":)" + active_auths + R"(,"required_posting_auths":)" +
           posting_auths + R"(,"id":"x","json":"{}"}])";
  };
  const std::string savings =
      R"(["transfer_to_savings",{"from":"carol","to":"carol","amount":"1.000 HIVE","memo":""}])";
  const std::string create =
      R"(["account_create",{"fee":"0.000 HIVE","creator":"bob","new_account_name":"dave","owner":{},"active":{},"posting":{},"memo_key":"STM8VvEpWKpZeTK2fbcD2ubiH17H1u4KgAERLc5DQv69R1ubNnnfc","json_metadata":""}])";
  const std::string unknown = R"(["transfer_to_mars",{"account":"alice"}])";

  struct Case {
    std::string name;
    std::string ops;
    std::vector<std::string> wifs;
    crypto::AssetForm form;
    std::string want;  // "" for accepted
  };
  using enum crypto::AssetForm;
  const std::string transfer = Transfer("alice", "bob", "1.000 HIVE");
  const Case cases[] = {
      {"unsigned transfer", transfer, {}, kLegacy, "missing active authority of alice"},
      {"transfer signed by another account",
       transfer,
       {B},
       kLegacy,
       "missing active authority of alice"},
      {"transfer signed with the posting key",
       transfer,
       {AP},
       kLegacy,
       "missing active authority of alice"},
      {"transfer signed with the active key", transfer, {A}, kLegacy, ""},
      {"transfer signed by both", transfer, {B, A}, kLegacy, ""},
      {"transfer signed over the hf26 form", transfer, {A}, kHf26, ""},
      {"transfer signed by another over the hf26 form",
       transfer,
       {B},
       kHf26,
       "missing active authority of alice"},
      // Each requirement needs exactly its own role.
      {"transfer signed with the owner key",
       Transfer("carol", "bob", "1.000 HIVE"),
       {CO},
       kLegacy,
       "missing active authority of carol"},
      {"transfer signed with the legacy record's active key",
       Transfer("carol", "bob", "1.000 HIVE"),
       {CA},
       kLegacy,
       ""},
      {"savings signed with the active key", savings, {CA}, kLegacy, ""},
      {"savings signed with the posting key",
       savings,
       {CP},
       kLegacy,
       "missing active authority of carol"},
      {"account creation needs the creator",
       create,
       {A},
       kLegacy,
       "missing active authority of bob"},
      {"account creation signed by the creator", create, {B}, kLegacy, ""},
      {"comment with the posting key", comment, {CP}, kLegacy, ""},
      {"comment with the active key", comment, {CA}, kLegacy, "missing posting authority of carol"},
      {"comment with the owner key", comment, {CO}, kLegacy, "missing posting authority of carol"},
      {"comment by another", comment, {AP}, kLegacy, "missing posting authority of carol"},
      {"vote with the voter's posting key", vote, {BP}, kLegacy, ""},
      {"vote with the author's key", vote, {AP}, kLegacy, "missing posting authority of bob"},
      // Authority is checked before the vote's own checks.
      {"vote on a missing post with the wrong key",
       missing_post_vote,
       {BP},
       kLegacy,
       "missing posting authority of alice"},
      {"vote on a missing post with the voter's key",
       missing_post_vote,
       {AP},
       kLegacy,
       "post @bob/hello does not exist"},
      {"custom_json active needs active",
       custom(R"(["alice"])", "[]"),
       {AP},
       kLegacy,
       "missing active authority of alice"},
      {"custom_json posting accepts posting", custom("[]", R"(["alice"])"), {AP}, kLegacy, ""},
      {"custom_json needs every account",
       custom(R"(["alice"])", R"(["bob"])"),
       {A},
       kLegacy,
       "missing posting authority of bob"},
      {"custom_json with every account",
       custom(R"(["alice"])", R"(["bob"])"),
       {BP, A},
       kLegacy,
       ""},
      {"custom_json naming nobody",
       custom("[]", "[]"),
       {},
       kLegacy,
       "at least one account must be specified"},
      {"the first missing authority is named",
       comment + "," + transfer,
       {B},
       kLegacy,
       "missing posting authority of carol"},
      {"posting requirements are checked first",
       transfer + "," + comment,
       {},
       kLegacy,
       "missing posting authority of carol"},
      {"posting and active operations share a transaction",
       vote + "," + transfer,
       {BP, A},
       kLegacy,
       ""},
      {"an active key does not stand in for posting in a mixed transaction",
       vote + "," + transfer,
       {B, A},
       kLegacy,
       "missing posting authority of bob"},
      {"an account that does not exist",
       custom("[]", R"(["zed"])"),
       {A},
       kLegacy,
       "missing posting authority of zed"},
      {"a kind outside the table",
       unknown,
       {},
       kLegacy,
       "Invalid operation name: transfer_to_mars"},
  };
  int salt = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tx = StrictTx("[" + c.ops + "]", salt++);
    const std::string sent = c.wifs.empty() ? tx : SignTransaction(tx, c.wifs, c.form);
    const std::string before = Everything();
    auto [answer, err] = BroadcastLogged(sent, /*strict=*/true);
    if (c.want.empty()) {
      EXPECT_EQ(answer, Receipt(tx));
    } else {
      EXPECT_EQ(answer, "<error -32000 transaction validation failed: " + c.want + ">");
      EXPECT_EQ(Everything(), before);
      EXPECT_EQ(err.find("State Mutated"), std::string::npos) << err;
    }
  }

  // Permissive mode does not look at who signed.
  const std::string by_bob = SignTransaction(Tx("[" + transfer + "]"), {B});
  EXPECT_EQ(Broadcast(by_bob), Receipt(by_bob));
}

TEST_F(BroadcastTest, StrictModeWeighsMultisigAuthorities) {
  std::vector<keycodec::KeyPair> k;
  for (int i = 0; i < 5; ++i) {
    Result<keycodec::KeyPair> pair = keycodec::GenerateRandomKeyPair();
    ASSERT_TRUE(pair.has_value());
    k.push_back(*pair);
  }
  const std::string A = alice_.active_private_key, B = bob_.active_private_key;
  const std::string BP = bob_.posting_private_key;
  using Entries = std::vector<std::pair<std::string, int>>;
  auto entries = [](const Entries& list) {
    std::string out = "[";
    for (const auto& [name, weight] : list) {
      out += (out.size() > 1 ? ",[\"" : "[\"") + name + "\"," + std::to_string(weight) + "]";
    }
    return out + "]";
  };
  auto authority = [&](int threshold, const Entries& keys, const Entries& accounts = {}) {
    return R"({"weight_threshold":)" + std::to_string(threshold) + R"(,"account_auths":)" +
           entries(accounts) + R"(,"key_auths":)" + entries(keys) + "}";
  };
  auto create = [&](const std::string& name, const std::string& active) {
    return R"(["account_create",{"fee":"3.000 HIVE","creator":"alice","new_account_name":")" +
           name + R"(","owner":)" + authority(1, {{k[4].public_key, 1}}) + R"(,"active":)" +
           active + R"(,"posting":)" + authority(1, {{k[0].public_key, 1}}) + R"(,"memo_key":")" +
           k[4].public_key + R"(","json_metadata":""}])";
  };
  int salt = 0;
  auto send = [&](const std::string& ops, const std::vector<std::string>& wifs) {
    return Broadcast(SignTransaction(StrictTx("[" + ops + "]", salt++), wifs), /*strict=*/true);
  };
  auto accepted = [](const std::string& answer) { return answer.starts_with(R"({"block_num":)"); };

  // carol's active authority is 2-of-2; dave's 2-of-3, one key weighing 2.
  const std::string two_of_two = authority(2, {{k[0].public_key, 1}, {k[1].public_key, 1}});
  const std::string two_of_three =
      authority(2, {{k[2].public_key, 2}, {k[3].public_key, 1}, {k[4].public_key, 1}});
  ASSERT_TRUE(accepted(send(create("carol", two_of_two), {A})));
  ASSERT_TRUE(accepted(send(create("dave", two_of_three), {A})));
  ASSERT_TRUE(accepted(send(
      Transfer("alice", "carol", "10.000 HIVE") + "," + Transfer("alice", "dave", "10.000 HIVE"),
      {A})));

  // The account shows the whole authority, its keys sorted; each key leads
  // to it.
  std::vector<std::string> sorted_keys = {k[0].public_key, k[1].public_key};
  std::sort(sorted_keys.begin(), sorted_keys.end());
  const std::string view = h_->Call("condenser_api.get_accounts", R"([["carol"]])");
  EXPECT_NE(view.find(R"("active":)" + authority(2, {{sorted_keys[0], 1}, {sorted_keys[1], 1}})),
            std::string::npos)
      << view;
  EXPECT_EQ(h_->Call("condenser_api.get_key_references",
                     R"([[")" + k[1].public_key + R"(",")" + k[3].public_key + R"("]])"),
            R"([["carol"],["dave"]])");

  // bob is one of alice's active authorities.
  ASSERT_TRUE(accepted(send(R"(["account_update",{"account":"alice","active":)" +
                                authority(1, {{ActiveKey(alice_), 1}}, {{"bob", 1}}) +
                                R"(,"memo_key":")" + alice_.memo_key + R"(","json_metadata":""}])",
                            {A})));

  const std::string vote =
      R"(["vote",{"voter":"carol","author":"alice","permlink":"p","weight":100}])";
  state::PostData post;
  post.author = "alice";
  post.permlink = "p";
  ASSERT_TRUE(st().SaveContent(post).has_value());

  struct Case {
    std::string name;
    std::string ops;
    std::vector<std::string> wifs;
    std::string refusal;  // "" for accepted
  };
  const std::string from_carol = Transfer("carol", "bob", "1.000 HIVE");
  const std::string from_dave = Transfer("dave", "bob", "1.000 HIVE");
  const std::string from_alice = Transfer("alice", "bob", "1.000 HIVE");
  const Case cases[] = {
      {"2-of-2 with the first key", from_carol, {k[0].wif}, "missing active authority of carol"},
      {"2-of-2 with the second key", from_carol, {k[1].wif}, "missing active authority of carol"},
      {"2-of-2 with both keys", from_carol, {k[0].wif, k[1].wif}, ""},
      {"2-of-2 with both keys the other way round", from_carol, {k[1].wif, k[0].wif}, ""},
      {"2-of-2 with one key and an unrelated one",
       from_carol,
       {k[0].wif, A},
       "missing active authority of carol"},
      {"2-of-3 with the key of weight 2", from_dave, {k[2].wif}, ""},
      {"2-of-3 with one key of weight 1",
       from_dave,
       {k[3].wif},
       "missing active authority of dave"},
      {"2-of-3 with both keys of weight 1", from_dave, {k[3].wif, k[4].wif}, ""},
      {"2-of-3 with the owner key", from_dave, {k[4].wif}, "missing active authority of dave"},
      {"an account authority through its active key", from_alice, {B}, ""},
      {"an account authority not through its posting key",
       from_alice,
       {BP},
       "missing active authority of alice"},
      {"alice's own key still counts", from_alice, {A}, ""},
      // One key counts for the vote's posting requirement and, with the
      // other, for the transfer's active one.
      {"a vote and a transfer signed by both keys",
       vote + "," + from_carol,
       {k[0].wif, k[1].wif},
       ""},
      {"a vote and a transfer with the posting key only",
       vote + "," + from_carol,
       {k[0].wif},
       "missing active authority of carol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Everything();
    const std::string answer = send(c.ops, c.wifs);
    if (c.refusal.empty()) {
      EXPECT_TRUE(accepted(answer)) << answer;
    } else {
      EXPECT_EQ(answer, "<error -32000 transaction validation failed: " + c.refusal + ">");
      EXPECT_EQ(Everything(), before);
    }
  }
}

TEST_F(BroadcastTest, HfTwentySixSignedTransactionKeepsTheLegacyId) {
  const std::string tx = StrictTx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]");
  crypto::Transaction parsed;
  ASSERT_TRUE(json::ReadInto(json::Parse(tx)->root(), parsed));
  // The id is worked out over the legacy form although the signature covers the hf26 form. Clients
  // of either form can therefore look the transaction up under one id.
  const std::string legacy_id =
      crypto::TransactionID(*parsed.Serialize(crypto::AssetForm::kLegacy));
  EXPECT_EQ(Broadcast(SignTransaction(tx, {alice_.active_private_key}, crypto::AssetForm::kHf26),
                      /*strict=*/true),
            R"({"block_num":100000001,"expired":false,"id":")" + legacy_id + R"(","trx_num":1})");
}

TEST_F(BroadcastTest, RawValuesAreStoredAndAnsweredAsSent) {
  const std::string big = "1" + std::string(300, '0');
  const std::string ops =
      R"([["custom",{"required_auths":["alice"],"x":-9223372036854775808}],)"
      R"(["custom", {"required_auths": ["alice"], "y": -9223372036854775809, "z": )" +
      big + R"(, "b": 1.50, "a": "\u003c"}]])";
  const std::string stored_ops =
      R"([["custom",{"required_auths":["alice"],"x":-9223372036854775808}],)"
      R"(["custom",{"required_auths":["alice"],"y":-9223372036854775809,"z":)" +
      big + R"(,"b":1.50,"a":"\u003c"}]])";
  const std::string receipt = Broadcast(Tx(ops));
  Result<json::Document> doc = json::Parse(receipt);
  ASSERT_TRUE(doc.has_value()) << receipt;
  const std::string id = doc->root().Find("id")->as_string();
  const std::string block = std::to_string(*doc->root().Find("block_num")->as_uint64());
  const std::string transfer = Tx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]");
  ASSERT_EQ(Broadcast(transfer), Receipt(transfer, *doc->root().Find("block_num")->as_uint64()));

  // Every legacy reader of the transaction answers, with the operations as sent.
  for (const auto& [method, params] : std::vector<std::pair<std::string, std::string>>{
           {"condenser_api.get_transaction", R"([")" + id + R"("])"},
           {"condenser_api.get_block", "[" + block + "]"},
       }) {
    SCOPED_TRACE(method);
    std::string answer = h_->Call(method, params);
    EXPECT_NE(answer.find(R"("operations":)" + stored_ops), std::string::npos) << answer;
  }
  // block_api answers the hf26 form; the values inside stay as sent.
  std::string range =
      h_->Call("block_api.get_block_range", R"({"starting_block_num":)" + block + R"(,"count":1})");
  EXPECT_NE(
      range.find(
          R"({"type":"custom_operation","value":{"required_auths":["alice"],"x":-9223372036854775808}})"),
      std::string::npos)
      << range;
  std::string ops_in_block = h_->Call("condenser_api.get_ops_in_block", "[" + block + ",false]");
  EXPECT_NE(
      ops_in_block.find(R"(["custom",{"required_auths":["alice"],"x":-9223372036854775808}])"),
      std::string::npos)
      << ops_in_block;
  std::string history = h_->Call("condenser_api.get_account_history", R"(["alice",-1,10])");
  EXPECT_NE(history.find(R"("from":"alice")"), std::string::npos) << history;
}

TEST_F(BroadcastTest, AnUnreadableAccountIsNeverReplaced) {
  // The raw write puts text that is not valid JSON under the account's key. The account is thus
  // present but unreadable, which must not be treated like an account that does not exist and may
  // be created.
  ASSERT_TRUE(st().PutRaw("acc:mallory", "{not json"));
  const std::string savings =
      R"(["transfer_to_savings",{"from":"alice","to":"mallory","amount":"1.000 HIVE","memo":""}])";
  const std::string create =
      R"(["account_create",{"fee":"0.000 HIVE","creator":"alice","new_account_name":"mallory",)"
      R"("owner":{},"active":{},"posting":{},"memo_key":""}])";
  // The four operations reach the unreadable account by different roles: as recipient, as sender,
  // as owner of savings and as the name to be created. In each the broadcast must fail as a whole,
  // so alice's balance must stay put as well.
  for (const std::string& op : {Transfer("alice", "mallory", "1.000 HIVE"),
                                Transfer("mallory", "bob", "1.000 HIVE"), savings, create}) {
    SCOPED_TRACE(op);
    const std::string before = Everything();
    std::string answer = Broadcast(Tx("[" + op + "]"));
    // Only the start of the answer is compared because the rest is the parser's own wording. The
    // code is -32603, an internal error, and not the -32000 used when a transaction is refused on
    // its merits.
    EXPECT_TRUE(
        answer.starts_with("<error -32603 failed to save transaction: failed to read "
                           "account mallory: "))
        << answer;
    EXPECT_EQ(Everything(), before);
  }
  EXPECT_EQ(*st().GetRaw("acc:mallory"), "{not json");
}

// The same signature with S replaced by N - S (and the recovery id's parity
// flipped): it recovers the same key, but is not canonical.
std::string highS(const std::string& signature_hex) {
  static constexpr uint8_t kOrder[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                         0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
                                         0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b,
                                         0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};
  // The signature has 65 bytes: a header byte, 32 bytes of R and 32 bytes of S. S therefore starts
  // at index 33.
  crypto::Bytes sig = *crypto::HexDecode(signature_hex);
  int borrow = 0;
  // This is a subtraction by hand on big-endian numbers, from the last byte to the first, with the
  // borrow carried along. If a step is 65 - 80, d is -15, so 241 is stored and the next byte gives
  // up one more. S is smaller than N, so no borrow is left at the end.
  for (int i = 31; i >= 0; --i) {
    int d = kOrder[i] - sig[33 + i] - borrow;
    borrow = d < 0;
    sig[33 + i] = static_cast<uint8_t>(d + (borrow ? 256 : 0));
  }
  // The recovery id is counted from 31 in the header byte, and its lowest bit is flipped, so 31
  // becomes 32 and 32 becomes 31. Without this the negated S would recover a different key.
  sig[0] = static_cast<uint8_t>(((sig[0] - 31) ^ 1) + 31);
  return crypto::HexEncode(sig);
}

// The wanted block is the newest one, not after the head, whose low 16 bits equal `ref`. For head
// 100000000 and the low bits of the number after it, that lies 65535 blocks back. Zero means that
// there is no such block: with head 5 and ref 6 the count would go below block 1, while head 65536
// and ref 0 name the head itself.
TEST(Tapos, NamesTheNewestBlockWithTheLowBits) {
  struct Case {
    uint32_t head;
    uint16_t ref;
    uint32_t want;
  } cases[] = {
      {100000000, 100000000 & 0xFFFF, 100000000},
      {100000000, (100000000 - 1) & 0xFFFF, 99999999},
      {100000000, (100000000 + 1) & 0xFFFF, 100000000 - 65535},
      {70000, 70000 & 0xFFFF, 70000},
      {5, 5, 5},
      {5, 6, 0},  // would be before block 1
      {5, 0, 0},
      {65536, 0, 65536},
      {65535, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.head) + " " + std::to_string(c.ref));
    EXPECT_EQ(taposBlock(c.head, c.ref), c.want);
  }
  // Bytes 4 to 7 of the id, little-endian.
  const std::string id = state::BlockID(7);
  // Swapping the bytes of the little-endian number puts them back in the order in which the id
  // prints them, and the padding to eight digits keeps leading zeros. This ties taposPrefix() to
  // the rule that StrictHeader() works out from the id text.
  EXPECT_EQ(fmt::format("{:08x}", __builtin_bswap32(taposPrefix(7))), id.substr(8, 8));
}

TEST_F(BroadcastTest, StrictRefusesReplaysExpiredAndSloppySignatures) {
  for (bool strict : {true, false}) {
    // The second mode needs its own store, because the first run has moved balances and recorded
    // transactions, and the closing balance check counts from 500.
    SetUp();
    CheckReplaysAndSignatures(strict);
  }
}

void BroadcastTest::CheckReplaysAndSignatures(bool strict) {
  const state::DynamicProperties head = *st().GetDynamicProperties();
  const uint32_t n = head.head_block_number;
  const int64_t now = *ParseTimeText(head.time);
  auto header = [](uint32_t ref, uint32_t prefix, int64_t expiration) {
    return R"({"ref_block_num":)" + std::to_string(ref & 0xFFFF) + R"(,"ref_block_prefix":)" +
           std::to_string(prefix) + R"(,"expiration":")" + FormatTimeText(expiration) + R"(")";
  };
  int memo = 0;
  auto tx = [&](const std::string& head_part) {
    return head_part + R"(,"operations":[)" +
           Transfer("alice", "bob", "1.000 HIVE", "m" + std::to_string(memo++)) +
           R"(],"extensions":[]})";
  };
  const std::string A = alice_.active_private_key, B = bob_.active_private_key;
  const std::string good = header(n, taposPrefix(n), now + 60);
  auto withSignatures = [](const std::string& signed_tx, const std::vector<std::string>& sigs) {
    json::Value v = *json::ParseValue(signed_tx);
    json::Value list = json::Value::Array();
    for (const std::string& sig : sigs) list.Push(json::Value::String(sig));
    v.Set("signatures", std::move(list));
    return *json::Write(v);
  };
  const std::string signed_once = SignTransaction(tx(good), {A});
  const std::string sig = json::ParseValue(signed_once)->Find("signatures")->items()[0].as_string();

  struct Case {
    std::string name;
    std::string sent;
    std::string refusal;  // "" for accepted
  };
  const std::vector<Case> cases = {
      {"the original", signed_once, ""},
      {"a replay", signed_once, "duplicate transaction"},
      {"a replay with a high-S copy", withSignatures(signed_once, {highS(sig)}),
       "signature is not canonical"},
      {"a duplicated signature", SignTransaction(tx(good), {A, A}), "Duplicate Signature detected"},
      // A signature beyond those needed is allowed.
      {"an unneeded signature", SignTransaction(tx(good), {A, B}), ""},
      {"expired in 2020", SignTransaction(tx(header(n, taposPrefix(n), 1577836800)), {A}),
       "transaction expiration exception: expiration 2020-01-01T00:00:00 is not after the head "
       "block time " +
           head.time},
      {"expiring at the head time", SignTransaction(tx(header(n, taposPrefix(n), now)), {A}),
       "transaction expiration exception: expiration " + head.time +
           " is not after the head block time " + head.time},
      {"expiring an hour ahead", SignTransaction(tx(header(n, taposPrefix(n), now + 3600)), {A}),
       ""},
      {"expiring a day ahead", SignTransaction(tx(header(n, taposPrefix(n), now + 86400)), {A}),
       ""},
      {"expiring later", SignTransaction(tx(header(n, taposPrefix(n), now + 86401)), {A}),
       "transaction expiration exception: expiration " + FormatTimeText(now + 86401) +
           " is more than 86400 s after the head block time " + head.time},
      // Expiration is checked before TaPoS.
      {"expired and naming no block",
       SignTransaction(tx(header(n, taposPrefix(n) ^ 1, 1577836800)), {A}),
       "transaction expiration exception: expiration 2020-01-01T00:00:00 is not after the head "
       "block time " +
           head.time},
      {"naming the oldest block of the window",
       SignTransaction(tx(header(n - 65535, taposPrefix(n - 65535), now + 60)), {A}), ""},
      {"naming a block just out of the window",
       SignTransaction(tx(header(n - 65536, taposPrefix(n - 65536), now + 60)), {A}),
       fmt::format("transaction tapos exception: ref_block_num {} and ref_block_prefix {} name "
                   "none of the last 65536 blocks",
                   n & 0xFFFF, taposPrefix(n - 65536))},
      {"a wrong prefix", SignTransaction(tx(header(n, taposPrefix(n) ^ 1, now + 60)), {A}),
       fmt::format("transaction tapos exception: ref_block_num {} and ref_block_prefix {} name "
                   "none of the last 65536 blocks",
                   n & 0xFFFF, taposPrefix(n) ^ 1)},
  };
  int accepted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (strict ? " (strict)" : " (permissive)"));
    const std::string before = Everything();
    std::string answer = Broadcast(c.sent, strict);
    if (!strict || c.refusal.empty()) {
      EXPECT_TRUE(answer.starts_with(R"({"block_num":)")) << answer;
      ++accepted;
    } else {
      EXPECT_EQ(answer, "<error -32000 transaction validation failed: " + c.refusal + ">");
      EXPECT_EQ(Everything(), before);
    }
  }
  // Each accepted transfer moved 1 HIVE, a replay included.
  EXPECT_EQ(st().GetAccount("alice")->balance.value(), Amount::Hive((500 - accepted) * 1000));
}

TEST_F(BroadcastTest, FailedCommitAnswersInternalError) {
  // The transaction itself is in order, so the answer must come from the storage failure and carry
  // its reason under the internal error code, instead of a receipt for something that was not
  // saved.
  ASSERT_TRUE(st().Close().has_value());
  EXPECT_EQ(Broadcast(Tx("[" + Transfer("alice", "bob", "1.000 HIVE") + "]")),
            "<error -32603 failed to save transaction: database is closed>");
}

TEST_F(BroadcastTest, AnOverflowingBalanceIsRefusedInPermissiveMode) {
  // Permissive mode checks no balance, but no balance passes 64 bits.
  const std::string before = Everything();
  EXPECT_EQ(Broadcast(Tx("[" + Transfer("carol", "alice", "9223372036854775.807 HIVE") + "]")),
            "<error -32000 transaction validation failed: amount overflow: 500.000 HIVE + "
            "9223372036854775.807 HIVE>");
  EXPECT_EQ(Everything(), before);
}

TEST_F(BroadcastTest, ConcurrentTransfersConserveBalances) {
  constexpr int kThreads = 16;
  constexpr int kTransfers = 1000;
  // Transfer i goes from alice to bob when i is even, back when it is odd,
  // with amounts that do not cancel out.
  auto amount = [](int i) {
    return std::to_string(1 + i % 7) + "." + std::to_string(100 + i % 900) + " HIVE";
  };
  int64_t net_to_bob = 0;
  for (int i = 0; i < kTransfers; ++i) {
    const int64_t v = Amount::Parse(amount(i))->units;
    net_to_bob += i % 2 == 0 ? v : -v;
  }
  std::atomic<int> next{0};
  std::atomic<int> accepted{0};
  std::atomic<bool> done{false};
  // The log lines of every transfer are kept out of the test output.
  CapturedStderr([&] {
    std::thread producer([&] {
      while (!done) std::ignore = state::AdvanceHead(st(), 1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = next++; i < kTransfers; i = next++) {
          const bool even = i % 2 == 0;
          std::string tx = Tx("[" +
                              Transfer(even ? "alice" : "bob", even ? "bob" : "alice", amount(i),
                                       "n" + std::to_string(i)) +
                              "]");
          if (Broadcast(tx).starts_with(R"({"block_num":)")) ++accepted;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    done = true;
    producer.join();
  });

  EXPECT_EQ(accepted, kTransfers);
  const int64_t alice = st().GetAccount("alice")->balance.value().units;
  const int64_t bob = st().GetAccount("bob")->balance.value().units;
  EXPECT_EQ(alice + bob, 750000);
  EXPECT_EQ(bob, 250000 + net_to_bob);
  std::vector<state::TransactionData> txs = *st().ListTransactions();
  EXPECT_EQ(txs.size(), static_cast<size_t>(kTransfers));
  // Every transaction was placed in the block after the head it saw.
  uint32_t head = st().GetDynamicProperties()->head_block_number;
  for (const state::TransactionData& tx : txs) EXPECT_LE(tx.block_num, head + 1);
}

TEST_F(BroadcastTest, ConcurrentStrictTransfersNeverOverdraw) {
  // 100 transfers of 10 HIVE against a balance of 500: exactly 50 fit.
  constexpr int kTransfers = 100;
  // All transactions are built and signed before the threads start. They name the present head,
  // which does not move in this test, so they stay valid in strict mode until the last is sent,
  // and the memo keeps their ids apart.
  std::vector<std::string> signed_txs;
  for (int i = 0; i < kTransfers; ++i) {
    signed_txs.push_back(SignTransaction(
        StrictTx("[" + Transfer("alice", "bob", "10.000 HIVE", "n" + std::to_string(i)) + "]"),
        {alice_.active_private_key}));
  }
  std::atomic<int> next{0};
  std::atomic<int> accepted{0};
  std::atomic<int> refused{0};
  CapturedStderr([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = next++; i < kTransfers; i = next++) {
          // Checking the balance and taking the money have to happen as one step. If two threads
          // could both see the last 10 HIVE, more than 50 transfers would be accepted.
          std::string answer = Broadcast(signed_txs[i], /*strict=*/true);
          if (answer.starts_with(R"({"block_num":)")) {
            ++accepted;
          } else if (answer ==
                     "<error -32000 transaction validation failed: insufficient funds: active "
                     "balance "
                     "has 0.000 HIVE, required 10.000 HIVE>") {
            // Only this exact refusal is counted. 500 is a multiple of 10, so the first transfer
            // that does not fit finds a balance of 0.000. Any other answer would be in neither
            // count, and the two would not add up to 100.
            ++refused;
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
  });
  EXPECT_EQ(accepted, 50);
  EXPECT_EQ(refused, 50);
  EXPECT_EQ(Balances({"alice", "bob"}),
            "alice: 0.000 HIVE, 100.000 HBD, savings [, ]; "
            "bob: 750.000 HIVE, 50.000 HBD, savings [, ]; ");
  // Refused transactions leave no record, so the store holds just the 50 accepted ones.
  EXPECT_EQ(st().ListTransactions()->size(), 50u);
}

}  // namespace
}  // namespace quillfin::rpc
