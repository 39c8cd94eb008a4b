// The test_api methods on the real binary: snapshots and reverts that bring
// back every answer byte for byte (in memory and in a directory store),
// blocks on demand, instant blocks, fixed keys and impersonation.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

// An unsigned transaction of the given operations (a JSON list's inside).
std::string txOf(const std::string& operations) {
  return R"([{"ref_block_num":1234,"ref_block_prefix":5678,"expiration":"2030-01-01T00:00:00",)"
         R"("operations":[)" +
         operations + R"(],"extensions":[]}])";
}

std::string transfer(const std::string& from, const std::string& to, const std::string& amount) {
  return R"(["transfer",{"from":")" + from + R"(","to":")" + to + R"(","amount":")" + amount +
         R"(","memo":"m"}])";
}

std::string comment(const std::string& author, const std::string& permlink,
                    const std::string& parent_author = "", const std::string& parent = "test") {
  return R"(["comment",{"parent_author":")" + parent_author + R"(","parent_permlink":")" + parent +
         R"(","author":")" + author + R"(","permlink":")" + permlink +
         R"(","title":"t","body":"b","json_metadata":"{}"}])";
}

std::string vote(const std::string& voter, const std::string& author, const std::string& permlink,
                 int weight) {
  return R"(["vote",{"voter":")" + voter + R"(","author":")" + author + R"(","permlink":")" +
         permlink + R"(","weight":)" + std::to_string(weight) + "}]";
}

std::string follow(const std::string& follower, const std::string& following,
                   const std::string& what) {
  return R"(["custom_json",{"required_auths":[],"required_posting_auths":[")" + follower +
         R"("],"id":"follow","json":"[\"follow\",{\"follower\":\")" + follower +
         R"(\",\"following\":\")" + following + R"(\",\"what\":[)" + what + R"(]}]"}])";
}

void broadcast(const Server& s, const std::string& operations) {
  std::string receipt = s.Result("condenser_api.broadcast_transaction", txOf(operations));
  ASSERT_EQ(receipt.find("<error"), std::string::npos) << operations << ": " << receipt;
}

// The calls whose answers a revert must bring back exactly.
const std::vector<std::pair<std::string, std::string>> kQueries = {
    {"condenser_api.get_dynamic_global_properties", "[]"},
    {"condenser_api.get_accounts", R"([["alice","bob"]])"},
    {"database_api.find_accounts", R"({"accounts":["alice","bob"]})"},
    {"condenser_api.get_account_count", "[]"},
    {"condenser_api.lookup_accounts", R"(["",100])"},
    {"condenser_api.get_account_history", R"(["alice",-1,100])"},
    {"condenser_api.get_account_history", R"(["bob",-1,100])"},
    {"condenser_api.get_content", R"(["alice","p1"])"},
    {"condenser_api.get_content_replies", R"(["alice","p1"])"},
    {"condenser_api.get_active_votes", R"(["alice","p1"])"},
    {"database_api.list_votes", R"({"start":["","",""],"limit":100,"order":"by_comment_voter"})"},
    {"condenser_api.get_discussions_by_created", R"([{"tag":"","limit":20}])"},
    {"condenser_api.get_followers", R"(["alice",null,"blog",100])"},
    {"condenser_api.get_following", R"(["bob",null,"blog",100])"},
    {"condenser_api.get_follow_count", R"(["alice"])"},
    {"condenser_api.get_blog", R"(["bob",0,20])"},
    {"account_history_api.get_ops_in_block", R"({"block_num":100000001,"only_virtual":false})"},
};

std::vector<std::string> answers(const Server& s) {
  std::vector<std::string> out;
  for (const auto& [method, params] : kQueries) out.push_back(s.CallText(method, params));
  return out;
}

// Each answer as it was, naming the query of any that is not.
void expectSameAnswers(const std::vector<std::string>& now, const std::vector<std::string>& was) {
  ASSERT_EQ(now.size(), was.size());
  for (size_t i = 0; i < was.size(); ++i) {
    EXPECT_EQ(now[i], was[i]) << kQueries[i].first << " " << kQueries[i].second;
  }
}

// Chain state for the snapshot to hold: a post with a reply and a vote, a
// transfer, a follow.
void buildState(const Server& s) {
  broadcast(s, comment("alice", "p1"));
  broadcast(s, comment("bob", "re-p1", "alice", "p1"));
  broadcast(s, vote("bob", "alice", "p1", 5000));
  broadcast(s, transfer("alice", "bob", "1.000 HIVE"));
  broadcast(s, follow("bob", "alice", R"(\"blog\")"));
}

// Changes to every kind the snapshot holds, then a revert.
void changeEverything(const Server& s) {
  broadcast(s, transfer("bob", "alice", "7.000 HIVE"));
  broadcast(s, comment("alice", "p2"));
  broadcast(s, comment("alice", "p1"));  // an edit
  broadcast(s, comment("alice", "re-re-p1", "bob", "re-p1"));
  broadcast(s, comment("bob", "re2-p1", "alice", "p1"));
  broadcast(
      s,
      R"(["custom_json",{"required_auths":[],"required_posting_auths":["bob"],"id":"follow",)"
      R"("json":"[\"reblog\",{\"account\":\"bob\",\"author\":\"alice\",\"permlink\":\"p2\"}]"}])");
  broadcast(s, vote("bob", "alice", "p1", -10000));
  broadcast(s, vote("alice", "alice", "p2", 10000));
  broadcast(s, follow("bob", "alice", ""));
  broadcast(s, follow("alice", "bob", R"(\"blog\")"));
  broadcast(s,
            R"(["account_create",{"fee":"3.000 HIVE","creator":"alice","new_account_name":"carol",)"
            R"("owner":{"weight_threshold":1,"account_auths":[],"key_auths":[]},)"
            R"("active":{"weight_threshold":1,"account_auths":[],"key_auths":[]},)"
            R"("posting":{"weight_threshold":1,"account_auths":[],"key_auths":[]},)"
            R"("memo_key":"STM1111111111111111111111111111111114T1Anm","json_metadata":""}])");
  const std::string mined = s.Result("test_api.mine", "[3]");
  ASSERT_NE(mined.find("1000"), std::string::npos) << mined;
}

void expectRevertRestores(const Server& s) {
  buildState(s);
  const std::vector<std::string> before = answers(s);
  const std::string id = s.Result("test_api.snapshot");
  ASSERT_TRUE(std::regex_match(id, std::regex(R"("[0-9a-f]{8}-[0-9]+")"))) << id;

  changeEverything(s);
  const std::vector<std::string> changed = answers(s);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_NE(changed[i], before[i])
        << "the change reached no answer of " << kQueries[i].first << " " << kQueries[i].second;
  }

  ASSERT_EQ(s.Result("test_api.revert", "[" + id + "]"), "true");
  expectSameAnswers(answers(s), before);

  // The same snapshot serves again; a later one is dropped by the revert.
  changeEverything(s);
  const std::string later = s.Result("test_api.snapshot");
  broadcast(s, transfer("alice", "bob", "2.000 HIVE"));
  ASSERT_EQ(s.Result("test_api.revert", "{\"id\":" + id + "}"), "true");
  expectSameAnswers(answers(s), before);
  EXPECT_NE(
      s.Result("test_api.revert", "[" + later + "]").find("<error -32000 unknown snapshot id"),
      std::string::npos);
}

TEST(TestApiBlackbox, RevertBringsBackEveryAnswerInMemory) {
  Server s({"-block-time", "0"});
  ASSERT_TRUE(s.running());
  expectRevertRestores(s);
}

TEST(TestApiBlackbox, RevertBringsBackEveryAnswerOnDiskAndRefusesOldIdsAfterRestart) {
  const fs::path db =
      fs::temp_directory_path() / ("quillfin-test-api-db-" + std::to_string(::getpid()));
  fs::remove_all(db);
  std::string kept;
  std::vector<std::string> before;
  {
    Server s({"-block-time", "0", "-db", db.string()});
    ASSERT_TRUE(s.running());
    expectRevertRestores(s);
    before = answers(s);
    kept = s.Result("test_api.snapshot");
  }
  Server again({"-block-time", "0", "-db", db.string()});
  ASSERT_TRUE(again.running());
  // What the revert restored is what the store kept.
  expectSameAnswers(answers(again), before);
  std::string refused = again.Result("test_api.revert", "[" + kept + "]");
  EXPECT_NE(refused.find("<error -32000 unknown snapshot id"), std::string::npos) << refused;
  EXPECT_NE(refused.find("before the node restarted"), std::string::npos) << refused;
  fs::remove_all(db);
}

TEST(TestApiBlackbox, ResetReturnsToTheStart) {
  Server s({"-block-time", "0"});
  const std::vector<std::string> start = answers(s);
  buildState(s);
  const std::string id = s.Result("test_api.snapshot");
  changeEverything(s);
  ASSERT_EQ(s.Result("test_api.reset"), "true");
  // A post the store does not hold is made up from the clock (permissive
  // mode): it is found gone rather than compared.
  std::vector<std::string> now = answers(s);
  for (size_t i = 0; i < kQueries.size(); ++i) {
    if (kQueries[i].first == "condenser_api.get_content") {
      EXPECT_NE(now[i].find("Mock Post Title"), std::string::npos) << now[i];
      now[i] = start[i];
    }
  }
  expectSameAnswers(now, start);
  EXPECT_NE(s.Result("test_api.revert", "[" + id + "]").find("<error -32000"), std::string::npos)
      << "a reset drops every snapshot";
}

TEST(TestApiBlackbox, BlocksOnDemandAndInstantBlocks) {
  Server on_demand({"-block-time", "0"});
  on_demand.WaitForStderr("Block Generator: On demand");
  EXPECT_EQ(on_demand.Result("test_api.mine"), "100000001");
  EXPECT_EQ(on_demand.Result("test_api.mine", "[4]"), "100000005");
  EXPECT_EQ(on_demand.Result("test_api.mine", R"({"count":5})"), "100000010");

  Server instant({"-block-time", "0", "-instant-blocks"});
  for (int i = 0; i < 2; ++i) {
    json::Value receipt = instant.Call("condenser_api.broadcast_transaction",
                                       txOf(transfer("alice", "bob", "1.000 HIVE")));
    const json::Value* result = receipt.Find("result");
    ASSERT_NE(result, nullptr) << instant.Stderr();
    const uint64_t block = result->Find("block_num")->as_uint64().value_or(0);
    EXPECT_EQ(block, 100000001u + i);
    json::Value props = instant.Call("condenser_api.get_dynamic_global_properties", "[]");
    EXPECT_EQ(props.Find("result")->Find("head_block_number")->as_uint64(), block)
        << "the receipt's block is the head as soon as it is answered";
    std::string ops =
        instant.Result("condenser_api.get_ops_in_block", "[" + std::to_string(block) + ",false]");
    EXPECT_NE(ops.find("\"transfer\""), std::string::npos) << ops;
  }
}

// The head's time and number.
std::pair<std::string, uint64_t> headOf(const Server& s) {
  json::Value props = s.Call("condenser_api.get_dynamic_global_properties", "[]");
  const json::Value* result = props.Find("result");
  if (result == nullptr) return {"<none>", 0};
  return {result->Find("time")->as_string(),
          result->Find("head_block_number")->as_uint64().value_or(0)};
}

TEST(TestApiBlackbox, IncreaseTimeDoesWhatFallsDueAndSetNextBlockTimeDatesTheNextBlock) {
  Server s({"-block-time", "0"});
  broadcast(
      s,
      R"(["transfer_to_savings",{"from":"alice","to":"alice","amount":"10.000 HIVE","memo":""}],)"
      R"(["transfer_from_savings",{"from":"alice","request_id":1,"to":"bob","amount":"4.000 HIVE","memo":""}])");
  const std::string bob = R"([["bob"]])";
  const std::string before = s.Result("condenser_api.get_accounts", bob);
  const std::string id = s.Result("test_api.snapshot");
  const auto [start_time, start_block] = headOf(s);

  // Two days and 23 hours: still pending; one more hour pays it, in the one
  // block made.
  std::string moved = s.Result("test_api.increase_time", "[255600]");
  EXPECT_NE(moved.find("\"head_block_number\":" + std::to_string(start_block + 1)),
            std::string::npos)
      << moved;
  // (Only the bars' time stamps, taken at the head, move.)
  const std::regex stamps("\"last_update_time\":[0-9]+");
  EXPECT_EQ(std::regex_replace(s.Result("condenser_api.get_accounts", bob), stamps, ""),
            std::regex_replace(before, stamps, ""));
  moved = s.Result("test_api.increase_time", R"({"seconds":3600})");
  EXPECT_NE(s.Result("condenser_api.get_accounts", bob).find("\"balance\":\"254.000 HIVE\""),
            std::string::npos);

  // The next block has the time asked for, the one after it 3 s later, and
  // the blocks before keep theirs.
  const std::string header_before =
      s.Result("condenser_api.get_block_header", "[" + std::to_string(start_block + 1) + "]");
  EXPECT_EQ(s.Result("test_api.set_next_block_time", R"(["2040-06-01T12:00:00"])"), "true");
  EXPECT_EQ(headOf(s).second, start_block + 2) << "setting the time makes no block";
  EXPECT_EQ(s.Result("test_api.mine", "[2]"), std::to_string(start_block + 4));
  EXPECT_EQ(headOf(s).first, "2040-06-01T12:00:03");
  EXPECT_EQ(s.Result("condenser_api.get_block_header", "[" + std::to_string(start_block + 1) + "]"),
            header_before);

  // A revert brings back the time with everything else.
  EXPECT_EQ(s.Result("test_api.revert", "[" + id + "]"), "true");
  EXPECT_EQ(headOf(s).first, start_time);
  EXPECT_EQ(s.Result("condenser_api.get_accounts", bob), before);
}

// The start-up listing's WIFs.
std::vector<std::string> listedWifs(const Server& s) {
  std::vector<std::string> wifs;
  std::string out = s.Stdout();
  std::regex wif("WIF: (5[1-9A-HJ-NP-Za-km-z]{50})");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), wif); it != std::sregex_iterator();
       ++it) {
    wifs.push_back((*it)[1]);
  }
  return wifs;
}

TEST(TestApiBlackbox, KeysSeedGivesTheSameKeysOnEveryStart) {
  std::vector<std::string> first, second, other, random;
  {
    Server s({"-keys-seed", "my suite"});
    first = listedWifs(s);
  }
  {
    Server s({"-keys-seed", "my suite"});
    second = listedWifs(s);
  }
  {
    Server s({"-keys-seed", "another suite"});
    other = listedWifs(s);
  }
  {
    Server s;
    random = listedWifs(s);
  }
  ASSERT_EQ(first.size(), 6u);  // alice, bob and initminer, two each
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  EXPECT_NE(first, random);
}

TEST(TestApiBlackbox, ImpersonatedAccountNeedsNoSignatureUnderStrict) {
  Server s({"-strict", "-block-time", "0"});
  // A transaction with valid TaPoS against the head.
  json::Value props = s.Call("condenser_api.get_dynamic_global_properties", "[]");
  const json::Value& head = *props.Find("result");
  const uint64_t number = head.Find("head_block_number")->as_uint64().value_or(0);
  const std::string id = head.Find("head_block_id")->as_string();
  // ref_block_prefix: bytes 4..7 of the id, little-endian.
  uint32_t prefix = 0;
  for (int i = 3; i >= 0; --i)
    prefix = (prefix << 8) | std::stoul(id.substr(8 + 2 * i, 2), nullptr, 16);
  // Ten minutes after the head's time.
  std::tm tm{};
  std::istringstream(head.Find("time")->as_string()) >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
  std::time_t expires = ::timegm(&tm) + 600;
  char expiration[32];
  std::strftime(expiration, sizeof expiration, "%Y-%m-%dT%H:%M:%S", std::gmtime(&expires));
  auto unsignedTransfer = [&](const std::string& memo) {
    return R"([{"ref_block_num":)" + std::to_string(number & 0xffff) + R"(,"ref_block_prefix":)" +
           std::to_string(prefix) + R"(,"expiration":")" + expiration +
           R"(","operations":[["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":")" +
           memo + R"("}]],"extensions":[],"signatures":[]}])";
  };
  std::string refused = s.Result("condenser_api.broadcast_transaction", unsignedTransfer("a"));
  EXPECT_NE(refused.find("missing active authority of alice"), std::string::npos) << refused;

  EXPECT_EQ(s.Result("test_api.impersonate", R"(["alice"])"), "true");
  std::string taken = s.Result("condenser_api.broadcast_transaction", unsignedTransfer("b"));
  EXPECT_NE(taken.find("\"block_num\""), std::string::npos) << taken;
  // Everything else is still checked: bob is not impersonated.
  std::string bobs =
      s.Result("condenser_api.broadcast_transaction", txOf(transfer("bob", "alice", "1.000 HIVE")));
  EXPECT_NE(bobs.find("<error -32000"), std::string::npos) << bobs;

  EXPECT_EQ(s.Result("test_api.stop_impersonating", R"({"account":"alice"})"), "true");
  std::string again = s.Result("condenser_api.broadcast_transaction", unsignedTransfer("c"));
  EXPECT_NE(again.find("missing active authority of alice"), std::string::npos) << again;
}

TEST(TestApiBlackbox, BadParamsAreRefusedClearly) {
  Server s({"-block-time", "0"});
  struct Case {
    std::string method, params, want;
  };
  const Case cases[] = {
      {"test_api.snapshot", "[1]",
       "<error -32602 Invalid parameters: test_api.snapshot takes no params, not [1]>"},
      {"test_api.revert", "[]",
       "<error -32602 Invalid parameters: expected a snapshot id as [id] or {\"id\": id}, not "
       "nothing>"},
      {"test_api.revert", "[7]",
       "<error -32602 Invalid parameters: expected a snapshot id as [id] or {\"id\": id}, not 7>"},
      {"test_api.revert", R"(["nope"])", "<error -32000 unknown snapshot id \"nope\""},
      {"test_api.reset", R"({"x":1})",
       "<error -32602 Invalid parameters: test_api.reset takes no params"},
      {"test_api.mine", "[0]",
       "<error -32602 Invalid parameters: the block count must be a whole number from 1 to "
       "4294967295, not 0>"},
      {"test_api.mine", "[4294967296]",
       "<error -32602 Invalid parameters: the block count must be a whole number from 1 to "
       "4294967295, not 4294967296>"},
      {"test_api.mine", "[4294967295]",
       "<error -32000 block 4394967295 would pass the last block number, 4294967295"},
      {"test_api.mine", R"(["3"])", "<error -32602 Invalid parameters: the block count"},
      {"test_api.mine", "[1.5]", "<error -32602 Invalid parameters: the block count"},
      {"test_api.mine", "\"x\"",
       "<error -32602 Invalid parameters: expected [count] or {\"count\": count}"},
      {"test_api.impersonate", "[]", "<error -32602 Invalid parameters: expected an account name"},
      {"test_api.impersonate", R"(["Not A Name"])",
       "<error -32602 Invalid parameters: expected an account name"},
      {"test_api.stop_impersonating", "[1]",
       "<error -32602 Invalid parameters: expected an account name"},
      {"test_api.increase_time", "[0]",
       "<error -32602 Invalid parameters: expected a whole number of seconds from 1 on"},
      {"test_api.increase_time", "[-3]", "<error -32602 Invalid parameters: expected a whole"},
      {"test_api.increase_time", R"(["60"])", "<error -32602 Invalid parameters: expected a whole"},
      {"test_api.increase_time", "[4000000000]",
       "<error -32000 the next block's time must be at most 2106-02-07T06:28:15"},
      {"test_api.set_next_block_time", R"(["2001-01-01T00:00:00"])",
       "<error -32000 the next block's time must be after the head block's"},
      {"test_api.set_next_block_time", R"(["tomorrow"])",
       "<error -32602 Invalid parameters: expected a time text"},
      {"test_api.set_next_block_time", "[]",
       "<error -32602 Invalid parameters: expected a time text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params);
    std::string got = s.Result(c.method, c.params);
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << got;
  }
  std::string methods = s.Result("jsonrpc.get_methods");
  for (const char* name : {"test_api.snapshot", "test_api.revert", "test_api.reset",
                           "test_api.mine", "test_api.impersonate", "test_api.stop_impersonating",
                           "test_api.increase_time", "test_api.set_next_block_time"}) {
    EXPECT_NE(methods.find(std::string("\"") + name + "\""), std::string::npos) << name;
  }
}

TEST(TestApiBlackbox, SetBalanceAndCreateAccount) {
  Server s({"-block-time", "0", "-keys-seed", "cheats"});
  EXPECT_EQ(
      s.Result("test_api.set_balance",
               R"({"account":"alice","hive":"12.345 HIVE","savings_hbd":"2.000 HBD"})"),
      R"({"account":"alice","hbd":"100.000 HBD","hive":"12.345 HIVE",)"
      R"("savings_hbd":"2.000 HBD","savings_hive":"0.000 HIVE","vests":"5000000.000000 VESTS"})");
  std::string accounts = s.Result("condenser_api.get_accounts", R"([["alice"]])");
  EXPECT_NE(accounts.find(R"("balance":"12.345 HIVE")"), std::string::npos) << accounts;
  EXPECT_NE(accounts.find(R"("savings_hbd_balance":"2.000 HBD")"), std::string::npos) << accounts;

  const std::string created = s.Result("test_api.create_account", R"({"name":"carol"})");
  json::Value answer = *json::ParseValue(created);
  const json::Value* wifs = answer.Find("private_keys");
  ASSERT_NE(wifs, nullptr) << created;
  EXPECT_EQ(answer.Find("public_keys")->Find("owner")->as_string(),
            answer.Find("public_keys")->Find("active")->as_string());
  std::string carol = s.Result("condenser_api.get_accounts", R"([["carol"]])");
  EXPECT_NE(carol.find(answer.Find("public_keys")->Find("posting")->as_string()), std::string::npos)
      << carol;
  EXPECT_EQ(s.Result("condenser_api.get_key_references",
                     "[[\"" + answer.Find("public_keys")->Find("active")->as_string() + "\"]]"),
            R"([["carol"]])");
  // The keys seed derives a created account's keys as it derives the seeded ones'.
  {
    Server again({"-block-time", "0", "-keys-seed", "cheats"});
    EXPECT_EQ(again.Result("test_api.create_account", R"([{"name":"carol"}])"), created);
  }
  std::string given = s.Result(
      "test_api.create_account",
      R"({"name":"dave","keys":{"active":"STM6Ft25VR86DdpexDH4qnP9hG2viQS5bnWKPAN4GjMRjBqZ1rA1E"}})");
  EXPECT_EQ(given.find("private_keys"), std::string::npos) << given;
  EXPECT_NE(given.find(R"("posting":"STM6Ft25VR86DdpexDH4qnP9hG2viQS5bnWKPAN4GjMRjBqZ1rA1E")"),
            std::string::npos)
      << given;
  EXPECT_EQ(
      s.Result("test_api.set_balance", R"({"account":"dave","hbd":"1.000 HBD"})").find("<error"),
      std::string::npos);

  struct Case {
    std::string method, params, want;
  };
  const Case cases[] = {
      {"test_api.set_balance", R"({"account":"nobody","hive":"1.000 HIVE"})",
       "<error -32000 account nobody does not exist>"},
      {"test_api.set_balance", R"({"account":"alice","hive":"1.000 HBD"})",
       "<error -32602 Invalid parameters: expected"},
      {"test_api.set_balance", R"({"account":"alice","hive":"-1.000 HIVE"})",
       "<error -32602 Invalid parameters: expected"},
      {"test_api.set_balance", R"({"account":"alice","hive":1})",
       "<error -32602 Invalid parameters: expected"},
      {"test_api.set_balance", R"({"account":"alice","gold":"1.000 HIVE"})",
       "<error -32602 Invalid parameters: expected"},
      {"test_api.set_balance", R"(["alice"])", "<error -32602 Invalid parameters: expected"},
      {"test_api.create_account", R"({"name":"carol"})",
       "<error -32000 account carol already exists>"},
      {"test_api.create_account", R"({"name":"X"})", "<error -32602 Invalid parameters: expected"},
      {"test_api.create_account", R"({"name":"erin","keys":{"active":"nope"}})",
       "<error -32602 Invalid parameters: expected"},
      {"test_api.create_account",
       R"({"name":"erin","keys":{"posting":"STM6Ft25VR86DdpexDH4qnP9hG2viQS5bnWKPAN4GjMRjBqZ1rA1E"}})",
       "<error -32602 Invalid parameters: expected"},
      {"test_api.create_account", R"({"name":"erin","fee":"1.000 HIVE"})",
       "<error -32602 Invalid parameters: expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.params);
    std::string got = s.Result(c.method, c.params);
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << got;
  }
}

TEST(TestApiBlackbox, StateFilesRoundTrip) {
  const fs::path file =
      fs::temp_directory_path() / ("quillfin-state-" + std::to_string(::getpid()) + ".json");
  std::vector<std::string> dumped;
  std::string listing;
  {
    Server s({"-block-time", "0"});
    buildState(s);
    dumped = answers(s);
    ASSERT_EQ(s.Result("test_api.dump_state", "[\"" + file.string() + "\"]"), "true");
    changeEverything(s);
    ASSERT_EQ(s.Result("test_api.load_state", "{\"path\":\"" + file.string() + "\"}"), "true");
    expectSameAnswers(answers(s), dumped);
    listing = s.Result("quillfin_api.get_node_info");
  }
  // A node started from the file answers the same, keys included, and its
  // reset returns to the file's chain.
  Server loaded({"-block-time", "0", "-load-state", file.string()});
  ASSERT_TRUE(loaded.running()) << loaded.Stderr();
  expectSameAnswers(answers(loaded), dumped);
  EXPECT_EQ(loaded.Result("quillfin_api.get_node_info"), listing);
  changeEverything(loaded);
  ASSERT_EQ(loaded.Result("test_api.reset"), "true");
  expectSameAnswers(answers(loaded), dumped);

  struct Case {
    std::string text, want;  // the file's text (empty: no file), the refusal's start
  };
  const fs::path bad = fs::temp_directory_path() / ("quillfin-bad-" + std::to_string(::getpid()));
  const Case cases[] = {
      {"", "<error -32000 cannot read state file " + bad.string() + ": No such file"},
      {"{", "<error -32000 cannot read state file " + bad.string() + ": not JSON"},
      {R"({"format":"other","version":1,"entries":[]})",
       "<error -32000 cannot read state file " + bad.string() + ": not a quillfin state file>"},
      {R"({"format":"quillfin-state","version":2,"entries":[]})",
       "<error -32000 cannot read state file " + bad.string() +
           ": version 2 is newer than this node reads (1)>"},
      {R"({"format":"quillfin-state","version":1,"entries":[["zz","00"]]})",
       "<error -32000 cannot read state file " + bad.string() + ": entry 0 is not two hex texts>"},
      {R"({"format":"quillfin-state","version":1,"entries":[]})",
       "<error -32000 cannot read state file " + bad.string() + ": it holds no chain head>"},
  };
  const std::vector<std::string> before = answers(loaded);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fs::remove(bad);
    if (!c.text.empty()) std::ofstream(bad) << c.text;
    std::string got = loaded.Result("test_api.load_state", "[\"" + bad.string() + "\"]");
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << got;
  }
  expectSameAnswers(answers(loaded), before);
  for (const char* no_path : {"[]", R"(["relative.json"])", "[5]"}) {
    EXPECT_NE(loaded.Result("test_api.dump_state", no_path)
                  .find("<error -32602 Invalid parameters: expected an absolute file path"),
              std::string::npos)
        << no_path;
  }
  EXPECT_NE(loaded.Result("test_api.dump_state", "[\"/nonexistent-dir/x.json\"]")
                .find("<error -32000 cannot write state file /nonexistent-dir/x.json"),
            std::string::npos);
  fs::remove(bad);
  fs::remove(file);

  // A file that cannot be read stops the start, saying why.
  Server refused({"-load-state", bad.string()});
  EXPECT_FALSE(refused.running());
  EXPECT_NE(refused.Stderr().find("failed to load the state file: cannot read state file"),
            std::string::npos)
      << refused.Stderr();
}

TEST(TestApiBlackbox, GenesisReplacesTheSeededChain) {
  const fs::path file =
      fs::temp_directory_path() / ("quillfin-genesis-" + std::to_string(::getpid()) + ".json");
  std::ofstream(file)
      << R"({"head_block_number":5000,"time":"2024-01-01T00:00:00","accounts":[)"
         R"({"name":"carol","balance":"10.000 HIVE","hbd_balance":"1.000 HBD",)"
         R"("vesting_shares":"1000.000000 VESTS","savings_balance":"2.000 HIVE",)"
         R"("savings_hbd_balance":"3.000 HBD","json_metadata":"{\"a\":1}",)"
         R"("keys":{"active":"STM6Ft25VR86DdpexDH4qnP9hG2viQS5bnWKPAN4GjMRjBqZ1rA1E"}},)"
         R"({"name":"dave"}]})";
  Server s({"-block-time", "0", "-genesis", file.string(), "-keys-seed", "g"});
  ASSERT_TRUE(s.running()) << s.Stderr();
  std::string props = s.Result("condenser_api.get_dynamic_global_properties", "[]");
  EXPECT_NE(props.find(R"("head_block_number":5000,)"), std::string::npos) << props;
  EXPECT_NE(props.find(R"("time":"2024-01-01T00:00:00")"), std::string::npos) << props;
  EXPECT_EQ(s.Result("condenser_api.lookup_accounts", R"(["",10])"), R"(["carol","dave"])");
  std::string carol = s.Result("condenser_api.get_accounts", R"([["carol"]])");
  for (const char* want :
       {R"("balance":"10.000 HIVE")", R"("hbd_balance":"1.000 HBD")",
        R"("vesting_shares":"1000.000000 VESTS")", R"("savings_balance":"2.000 HIVE")",
        R"("savings_hbd_balance":"3.000 HBD")", R"("json_metadata":"{\"a\":1}")",
        R"("memo_key":"STM6Ft25VR86DdpexDH4qnP9hG2viQS5bnWKPAN4GjMRjBqZ1rA1E")",
        R"("created":"2024-01-01T00:00:00")"}) {
    EXPECT_NE(carol.find(want), std::string::npos) << want << " in " << carol;
  }
  // dave's keys are made from the keys seed; the listing shows both accounts.
  std::string info = s.Result("quillfin_api.get_node_info");
  EXPECT_NE(info.find(R"("name":"carol")"), std::string::npos) << info;
  EXPECT_NE(info.find(R"("name":"dave")"), std::string::npos) << info;
  EXPECT_NE(s.Stdout().find("@dave"), std::string::npos);
  {
    Server again({"-block-time", "0", "-genesis", file.string(), "-keys-seed", "g"});
    EXPECT_EQ(again.Result("quillfin_api.get_node_info"), info);
  }

  std::ofstream(file) << R"({"accounts":[{"name":"carol","balance":"1.000 HBD"}]})";
  Server refused({"-genesis", file.string()});
  EXPECT_FALSE(refused.running());
  EXPECT_NE(refused.Stderr().find("cannot read genesis file " + file.string() +
                                  ": account 0: carol: balance must be a HIVE amount text"),
            std::string::npos)
      << refused.Stderr();
  fs::remove(file);
}

// Every method of get_methods with a set of params answers after a load
// what it answered when the file was written. Answers that the clock moves
// (made-up posts, notification times) are found by asking twice a second
// apart, and left out (error answers are compared without the time their
// data carries); nearly all are compared.
TEST(TestApiBlackbox, LoadedStateAnswersEveryMethodAsDumped) {
  const fs::path file =
      fs::temp_directory_path() / ("quillfin-every-" + std::to_string(::getpid()) + ".json");
  Server s({"-block-time", "0"});
  buildState(s);
  json::Value listed = s.Call("jsonrpc.get_methods");
  ASSERT_TRUE(listed.Find("result") && listed.Find("result")->is_array());
  const char* const kParams[] = {
      "[]",
      R"(["alice"])",
      R"([["alice","bob"]])",
      R"(["alice","p1"])",
      R"({"accounts":["alice","bob"]})",
      R"({"account":"alice","start":-1,"limit":10})",
      R"([100000001])",
  };
  std::vector<std::pair<std::string, std::string>> calls;
  for (const json::Value& name : listed.Find("result")->items()) {
    if (name.as_string().starts_with("test_api.")) continue;  // they change the chain
    // So does generation, by as many blocks as a param reads as (100000001).
    if (name.as_string().starts_with("debug_node_api.debug_generate_blocks")) continue;
    for (const char* params : kParams) calls.emplace_back(name.as_string(), params);
  }
  auto ask = [&] {
    std::vector<std::string> out;
    const std::regex stamp(R"("timestamp":"[^"]*")");
    for (const auto& [method, params] : calls) {
      out.push_back(std::regex_replace(s.CallText(method, params), stamp, R"("timestamp":"")"));
    }
    return out;
  };
  const std::vector<std::string> first = ask();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::vector<std::string> dumped = ask();
  ASSERT_EQ(s.Result("test_api.dump_state", "[\"" + file.string() + "\"]"), "true");
  changeEverything(s);
  ASSERT_EQ(s.Result("test_api.load_state", "[\"" + file.string() + "\"]"), "true");
  const std::vector<std::string> loaded = ask();
  size_t compared = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (first[i] != dumped[i]) continue;
    ++compared;
    EXPECT_EQ(loaded[i], dumped[i]) << calls[i].first << " " << calls[i].second;
  }
  EXPECT_GT(compared, calls.size() * 9 / 10) << compared << " of " << calls.size();
  fs::remove(file);
}

}  // namespace
}  // namespace quillfin::testing
