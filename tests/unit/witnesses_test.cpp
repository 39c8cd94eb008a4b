// Witnesses as operations make them and the read methods answer them: the
// seeded initminer, witness_update creating and updating, votes tallied from
// the voters' vesting shares in vote order, the refusals of witness votes and
// feeds, the schedule signing blocks as an elected witness, and the median
// of the feeds.
#include "state/witnesses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_keys.h"
#include "accounts_harness.h"
#include "base/timetext.h"
#include "chain/operation_effects.h"
#include "chain/price_feed.h"
#include "chain/witness_schedule.h"
#include "crypto/block_header.h"
#include "crypto/signature.h"
#include "json/parse.h"
#include "operation_runner.h"

namespace quillfin::rpc {
namespace {

using testing::ActiveKey;
using testing::PostingKey;

using testing::AccountsHarness;

std::string run(state::State& st, const std::string& op_text, bool strict = true) {
  return testing::RunOperation(st, op_text, strict);
}

std::string witnessUpdate(const std::string& owner, const std::string& key,
                          const std::string& url = "https://example.org/w") {
  return R"(["witness_update",{"owner":")" + owner + R"(","url":")" + url +
         R"(","block_signing_key":")" + key +
         R"(","props":{"account_creation_fee":"0.500 HIVE","maximum_block_size":131072,)"
         R"("hbd_interest_rate":1200},"fee":"0.000 HIVE"}])";
}

std::string vote(const std::string& account, const std::string& witness, bool approve) {
  return R"(["account_witness_vote",{"account":")" + account + R"(","witness":")" + witness +
         R"(","approve":)" + (approve ? "true" : "false") + "}]";
}

std::string feed(const std::string& publisher, const std::string& base, const std::string& quote) {
  return R"(["feed_publish",{"publisher":")" + publisher + R"(","exchange_rate":{"base":")" + base +
         R"(","quote":")" + quote + R"("}}])";
}

// The named members of each element of a JSON list (or of the list under
// `member`), joined by spaces.
std::string column(const std::string& answer, const std::string& key,
                   const std::string& member = "") {
  Result<json::Document> doc = json::Parse(answer);
  if (!doc) return "unreadable: " + answer;
  const json::Value* list = member.empty() ? &doc->root() : doc->root().Find(member);
  if (!list || !list->is_array()) return "not a list: " + answer;
  std::string out;
  for (const json::Value& e : list->items()) {
    const json::Value* v = e.Find(key);
    Result<std::string> text = v ? json::Write(*v) : Fail("none");
    out += (out.empty() ? "" : " ") + (text ? *text : "?");
  }
  return out;
}

TEST(Witnesses, TheSeededWitnessAndTheLookupForms) {
  AccountsHarness h;
  const std::string key = ActiveKey(h.Account("initminer"));
  const std::string view = h.Call("condenser_api.get_witness_by_account", R"(["initminer"])");
  // Members in a node's order; no votes yet; the seeded feed.
  EXPECT_EQ(view,
            R"({"id":0,"owner":"initminer","created":"2016-03-24T16:00:00","url":"","votes":0,)"
            R"("virtual_last_update":"0","virtual_position":"0",)"
            R"("virtual_scheduled_time":"340282366920938463463374607431768211455",)"
            R"("total_missed":0,"last_aslot":0,"last_confirmed_block_num":0,"pow_worker":0,)"
            R"("signing_key":")" +
                key +
                R"(","props":{"account_creation_fee":"3.000 HIVE","maximum_block_size":65536,)"
                R"("hbd_interest_rate":1000,"account_subsidy_budget":797,)"
                R"("account_subsidy_decay":347321},)"
                R"("hbd_exchange_rate":{"base":"0.250 HBD","quote":"1.000 HIVE"},)"
                R"("last_hbd_exchange_update":"2016-03-24T16:00:00",)"
                R"("last_work":"0000000000000000000000000000000000000000000000000000000000000000",)"
                R"("running_version":"1.28.6","hardfork_version_vote":"1.28.0",)"
                R"("hardfork_time_vote":"2025-11-19T13:00:00",)"
                R"("available_witness_account_subsidies":0})");
  struct Case {
    const char* params;
    bool found;  // else null, or refused when `refused`
    bool refused = false;
  } cases[] = {
      {R"(["initminer"])", true},
      {R"({"account":"initminer"})", true},
      {R"(["initminer","ignored"])", true},
      {R"(["alice"])", false},
      {R"(["Initminer"])", false},
      {"[]", false, true},
      {R"([""])", false, true},
      {R"([5])", false, true},
      {"{}", false, true},
      {"", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    std::string got = h.Call("condenser_api.get_witness_by_account", c.params);
    if (c.refused) {
      EXPECT_EQ(got, "<error -32602 Invalid parameters>");
    } else {
      EXPECT_EQ(got, c.found ? view : "null");
    }
  }
  EXPECT_EQ(h.Call("condenser_api.get_witness_count", "[]"), "1");
  EXPECT_EQ(h.Call("condenser_api.get_active_witnesses", "[]"), R"(["initminer"])");
  EXPECT_EQ(h.Call("database_api.get_active_witnesses", "{}"), R"({"witnesses":["initminer"]})");
}

TEST(Witnesses, UpdateCreatesThenUpdatesAndListsFollow) {
  AccountsHarness h;
  const std::string alice_key = ActiveKey(h.Account("alice"));
  const std::string bob_key = PostingKey(h.Account("bob"));
  EXPECT_EQ(run(h.st(), witnessUpdate("alice", alice_key)), "");
  EXPECT_EQ(run(h.st(), witnessUpdate("bob", bob_key)), "");
  EXPECT_EQ(run(h.st(), witnessUpdate("alice", alice_key, "https://alice.example")), "");
  EXPECT_EQ(run(h.st(), witnessUpdate("nobody", alice_key)), "Account nobody doesn't exist");

  Result<state::WitnessData> alice = state::GetWitness(h.st(), "alice");
  ASSERT_TRUE(alice.has_value());
  EXPECT_EQ(alice->id, 1u);  // after initminer, and kept by the update
  EXPECT_EQ(alice->url, "https://alice.example");
  EXPECT_EQ(alice->account_creation_fee, 500);
  EXPECT_EQ(alice->maximum_block_size, 131072u);
  EXPECT_EQ(alice->hbd_interest_rate, 1200);
  EXPECT_EQ(h.Call("condenser_api.get_witness_count", "[]"), "3");

  struct Case {
    const char* method;
    const char* params;
    const char* owners;
  } cases[] = {
      {"condenser_api.lookup_witness_accounts", R"(["", 10])", ""},
      {"database_api.list_witnesses", R"({"start":"","limit":10,"order":"by_name"})",
       R"("alice" "bob" "initminer")"},
      {"database_api.list_witnesses", R"({"start":"b","limit":1,"order":"by_name"})", R"("bob")"},
      {"database_api.find_witnesses", R"({"owners":["initminer","alice","carol"]})",
       R"("alice" "initminer")"},
      {"condenser_api.get_witnesses", "[[2,0]]", R"("bob" "initminer")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    const std::string answer = h.Call(c.method, c.params);
    if (std::string(c.method).starts_with("condenser_api.lookup")) {
      EXPECT_EQ(answer, R"(["alice","bob","initminer"])");
    } else if (std::string(c.method).starts_with("database_api")) {
      EXPECT_EQ(column(answer, "owner", "witnesses"), c.owners);
    } else {
      EXPECT_EQ(column(answer, "owner"), c.owners);
    }
  }
  EXPECT_EQ(h.Call("condenser_api.lookup_witness_accounts", R"(["b", 1])"), R"(["bob"])");
  EXPECT_EQ(h.Call("condenser_api.lookup_witness_accounts", R"(["", 1001])"),
            "<error -32602 Invalid parameters: limit 1001 is over the maximum of 1000>");
  EXPECT_EQ(h.Call("database_api.list_witnesses", R"({"start":"","limit":10,"order":"by_x"})"),
            "<error -32602 Invalid parameters>");
  // The appbase form writes the fee as a NAI object.
  EXPECT_NE(
      h.Call("database_api.find_witnesses", R"({"owners":["alice"]})")
          .find(R"("account_creation_fee":{"amount":"500","precision":3,"nai":"@@000000021"})"),
      std::string::npos);
}

TEST(Witnesses, VotesAreTalliedFromVestingSharesInVoteOrder) {
  AccountsHarness h;
  ASSERT_EQ(run(h.st(), witnessUpdate("alice", ActiveKey(h.Account("alice")))), "");
  ASSERT_EQ(run(h.st(), witnessUpdate("bob", ActiveKey(h.Account("bob")))), "");
  // alice holds 5,000,000 VESTS, bob 2,500,000, initminer 1,000,000.
  EXPECT_EQ(run(h.st(), vote("bob", "bob", true)), "");
  EXPECT_EQ(run(h.st(), vote("initminer", "bob", true)), "");
  EXPECT_EQ(run(h.st(), vote("alice", "initminer", true)), "");

  const std::string by_vote = h.Call("condenser_api.get_witnesses_by_vote", R"(["", 10])");
  EXPECT_EQ(column(by_vote, "owner"), R"("initminer" "bob" "alice")");
  EXPECT_EQ(column(by_vote, "votes"), R"("5000000000000" "3500000000000" 0)");
  EXPECT_EQ(column(h.Call("condenser_api.get_witnesses_by_vote", R"(["bob", 1])"), "owner"),
            R"("bob")");
  EXPECT_EQ(column(h.Call("database_api.list_witnesses",
                          R"({"start":[0,""],"limit":2,"order":"by_vote_name"})"),
                   "owner", "witnesses"),
            R"("initminer" "bob")");

  // The votes listed both ways.
  EXPECT_EQ(h.Call("database_api.list_witness_votes",
                   R"({"start":["",""],"limit":10,"order":"by_account_witness"})"),
            R"({"votes":[{"id":0,"witness":"initminer","account":"alice"},)"
            R"({"id":1,"witness":"bob","account":"bob"},)"
            R"({"id":2,"witness":"bob","account":"initminer"}]})");
  EXPECT_EQ(column(h.Call("database_api.list_witness_votes",
                          R"({"start":["bob","c"],"limit":10,"order":"by_witness_account"})"),
                   "account", "votes"),
            R"("initminer" "alice")");

  // A voter's power follows its shares; unapproving takes it away.
  EXPECT_EQ(run(h.st(), vote("alice", "initminer", false)), "");
  EXPECT_EQ(column(h.Call("condenser_api.get_witnesses_by_vote", R"(["", 1])"), "owner"),
            R"("bob")");
  EXPECT_EQ(h.Account("alice").witness_votes, std::vector<std::string>{});
}

TEST(Witnesses, VoteAndFeedRefusals) {
  AccountsHarness h;
  ASSERT_EQ(run(h.st(), vote("alice", "initminer", true)), "");
  struct Case {
    std::string op;
    std::string refusal;
  } cases[] = {
      {vote("nobody", "initminer", true), "Account nobody doesn't exist"},
      {vote("alice", "bob", true), "Witness bob doesn't exist"},
      {vote("alice", "initminer", true),
       "Vote currently exists, user must indicate a desire to reject witness."},
      {vote("bob", "initminer", false),
       "Vote doesn't exist, user must indicate a desire to approve witness."},
      {feed("bob", "0.300 HBD", "1.000 HIVE"), "Witness bob doesn't exist"},
      {feed("initminer", "1.000 HIVE", "0.300 HBD"),
       "Price feed must be a HBD/HIVE price: base 1.000 HIVE, quote 0.300 HBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(run(h.st(), c.op), c.refusal);
  }
  // The thirtieth vote is the last one.
  for (int i = 0; i < 29; ++i) {
    const std::string name = "w" + std::to_string(100 + i);
    state::WitnessData w;
    w.owner = name;
    ASSERT_TRUE(state::SaveWitness(h.st(), w).has_value());
    ASSERT_EQ(run(h.st(), vote("alice", name, true)), "") << name;
  }
  ASSERT_TRUE(state::SaveWitness(h.st(), state::WitnessData{.owner = "w999"}).has_value());
  EXPECT_EQ(run(h.st(), vote("alice", "w999", true)), "Account has voted for too many witnesses.");
}

TEST(Witnesses, AnElectedWitnessSignsItsBlocks) {
  AccountsHarness h;
  const state::AccountData alice = h.Account("alice");
  ASSERT_EQ(run(h.st(), witnessUpdate("alice", ActiveKey(alice))), "");
  // A witness whose key no record here holds is never scheduled.
  ASSERT_EQ(
      run(h.st(), witnessUpdate("bob", "STM6LLegbAgLAy28EHrffBVuANFWcFgmqRMW13wBmTExqFE9SCkg4")),
      "");
  Result<std::vector<chain::BlockProducer>> schedule = chain::WitnessSchedule(h.st());
  ASSERT_TRUE(schedule.has_value());
  ASSERT_EQ(schedule->size(), 2u);
  EXPECT_EQ((*schedule)[0].witness, "alice");
  EXPECT_EQ((*schedule)[1].witness, "initminer");

  for (uint32_t n : {100000000u, 100000001u}) {
    SCOPED_TRACE(n);
    const chain::BlockProducer& producer = (*schedule)[n % 2];
    Result<json::Document> block =
        json::Parse(h.Call("condenser_api.get_block", "[" + std::to_string(n) + "]"));
    ASSERT_TRUE(block.has_value());
    const json::Value& b = block->root();
    EXPECT_EQ(b.Find("witness")->as_string(), producer.witness);
    EXPECT_EQ(b.Find("signing_key")->as_string(), producer.signing_key);
    crypto::BlockHeader header{
        b.Find("previous")->as_string(), *ParseTimeText(b.Find("timestamp")->as_string()),
        b.Find("witness")->as_string(), b.Find("transaction_merkle_root")->as_string()};
    Result<keycodec::Sha256Digest> digest = crypto::BlockHeaderDigest(header);
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*crypto::RecoverPublicKey(b.Find("witness_signature")->as_string(), *digest),
              producer.signing_key);
  }
  // The null key takes a witness off the schedule.
  ASSERT_EQ(run(h.st(), witnessUpdate("alice", std::string(chain::kNullSigningKey))), "");
  EXPECT_EQ(chain::WitnessSchedule(h.st())->size(), 1u);
}

TEST(Witnesses, TheMedianOfTheTopWitnessesFeeds) {
  AccountsHarness h;
  for (const char* name : {"alice", "bob"}) {
    ASSERT_EQ(run(h.st(), witnessUpdate(name, ActiveKey(h.Account(name)))), "");
  }
  // A new witness has no feed: the seeded one alone counts.
  EXPECT_EQ(h.Call("condenser_api.get_current_median_history_price", "[]"),
            R"({"base":"0.250 HBD","quote":"1.000 HIVE"})");
  ASSERT_EQ(run(h.st(), feed("alice", "0.400 HBD", "1.000 HIVE")), "");
  // Two feeds: the upper one of the middle pair. A price in other units
  // (0.600 per 2.000 is 0.300) compares exactly.
  EXPECT_EQ(h.Call("condenser_api.get_current_median_history_price", "[]"),
            R"({"base":"0.400 HBD","quote":"1.000 HIVE"})");
  ASSERT_EQ(run(h.st(), feed("bob", "0.600 HBD", "2.000 HIVE")), "");
  EXPECT_EQ(h.Call("condenser_api.get_feed_history", "[]"),
            R"({"id":0,"current_median_history":{"base":"0.600 HBD","quote":"2.000 HIVE"},)"
            R"("market_median_history":{"base":"0.600 HBD","quote":"2.000 HIVE"},)"
            R"("current_min_history":{"base":"0.250 HBD","quote":"1.000 HIVE"},)"
            R"("current_max_history":{"base":"0.400 HBD","quote":"1.000 HIVE"},)"
            R"("price_history":[{"base":"0.600 HBD","quote":"2.000 HIVE"}]})");
  EXPECT_EQ(h.Call("database_api.get_current_price_feed", "{}"),
            R"({"base":{"amount":"600","precision":3,"nai":"@@000000013"},)"
            R"("quote":{"amount":"2000","precision":3,"nai":"@@000000021"}})");
  EXPECT_EQ(state::GetWitness(h.st(), "bob")->last_hbd_exchange_update,
            h.st().GetDynamicProperties()->time);
}

}  // namespace
}  // namespace quillfin::rpc
