// Resource-credit views and the witness table, driven through
// RPCHandler::route on a freshly seeded in-memory store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts_harness.h"
#include "json/parse.h"

namespace quillfin::rpc {
namespace {

using testing::AccountsHarness;

std::string rcView(const std::string& name) {
  return R"({"account":")" + name +
         R"(","rc_manabar":{"current_mana":"16450459302631","last_update_time":NOW},)"
         R"("max_rc_creation_adjustment":{"amount":"0","nai":"@@000000037","precision":6},)"
         R"("max_rc":"16450459302631","delegated_rc":0,"received_delegated_rc":0})";
}

std::string rcListed(const std::string& name) {
  return R"({"account":")" + name +
         R"(","rc_manabar":{"current_mana":"16450459302631","last_update_time":NOW},"max_rc":"16450459302631",)"
         R"("delegated_rc":0,"received_delegated_rc":0,)"
         R"("max_rc_creation_adjustment":{"amount":"0","nai":"@@000000037","precision":6}})";
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

const std::vector<std::string> kTable = {
    "kestrin",      "morvane",     "tillerhouse", "blocktrades", "ravelin",   "solberin",
    "pale-lantern", "qov",         "harrowfield", "lark-relay",  "dunmere",   "velquar",
    "corbenet",     "quiet.relay", "ambermoor",   "nimbrel",     "ottervale", "brindlefox",
    "islecast",     "gorsewick",   "vyre"};

std::string quotedList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ",\"" : "\"") + names[i] + "\"";
  return out + "]";
}

TEST(FindRCAccounts, AnyNameGetsAView) {
  AccountsHarness h;
  struct Case {
    const char* params;
    std::vector<std::string> names;  // empty: must fail
  } cases[] = {
      {R"([["alice","nobody"]])", {"alice", "nobody"}},
      {R"([["alice", 5, "bob"]])", {"alice", "bob"}},
      {R"([["bob"], ["alice"]])", {"bob"}},
      {R"({"accounts":["alice"]})", {"alice"}},
      {R"({"ACCOUNTS":["bob","bob"]})", {"bob", "bob"}},
      {R"({"accounts":[]})", {}},
      {R"(["alice"])", {}},
      {"[]", {}},
      {"[[]]", {}},
      {"[[5]]", {}},
      {"{}", {}},
      {"null", {}},
      {"", {}},
  };
  for (const char* method : {"condenser_api.find_rc_accounts", "rc_api.find_rc_accounts"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method) + " " + c.params);
      std::vector<std::string> views;
      for (const std::string& n : c.names) views.push_back(rcView(n));
      std::string want = c.names.empty() ? "<error -32602 Invalid parameters>"
                                         : R"({"rc_accounts":[)" + joined(views) + "]}";
      EXPECT_EQ(h.Stable(method, c.params), want);
    }
  }
}

TEST(ListRCAccounts, WalksStoredAccountsInBothShapes) {
  AccountsHarness h;
  state::AccountData carol;
  carol.name = "carol";
  h.Save(carol);
  struct Case {
    const char* params;
    std::vector<std::string> names;
  } cases[] = {
      {R"({"start":"b","limit":1})", {"bob"}},
      {R"({"start":"bob"})", {"bob", "carol"}},
      {R"({"start":"","limit":2})", {"alice", "bob"}},
      {R"({"limit":-4})", {"alice", "bob", "carol"}},
      {R"({"limit":1000})", {"alice", "bob", "carol"}},
      {R"([{"start":"c","limit":5}])", {"carol"}},
      {R"(["", 10])", {"alice", "bob", "carol"}},
      {R"(["carol", 1])", {"alice", "bob", "carol"}},
      {R"({"start":"bob","limit":"x"})", {"bob", "carol"}},
      {R"({"start":5,"limit":1})", {"alice"}},
      {R"({"start":"zz"})", {}},
      {"", {"alice", "bob", "carol"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    std::vector<std::string> views;
    for (const std::string& n : c.names) views.push_back(rcListed(n));
    std::string list = "[" + joined(views) + "]";
    EXPECT_EQ(h.Stable("condenser_api.list_rc_accounts", c.params), list);
    EXPECT_EQ(h.Stable("rc_api.list_rc_accounts", c.params), R"({"rc_accounts":)" + list + "}");
  }

  // An unreadable record is left out; the others are still answered.
  std::string listed = h.Stable("rc_api.list_rc_accounts", "{}");
  h.Corrupt("mallory");
  EXPECT_EQ(h.Stable("rc_api.list_rc_accounts", "{}"), listed);
  // Finding needs no stored account, so a broken record is no obstacle.
  EXPECT_EQ(h.Stable("rc_api.find_rc_accounts", R"({"accounts":["mallory"]})"),
            R"({"rc_accounts":[)" + rcView("mallory") + "]}");
  ASSERT_TRUE(h.st().Close());
  EXPECT_EQ(h.Call("rc_api.list_rc_accounts", "{}"), "<error -32603 database is closed>");
}

TEST(LookupWitnessAccounts, WalksTheTableInItsOrder) {
  AccountsHarness h;
  struct Case {
    const char* params;
    std::vector<std::string> want;
  } cases[] = {
      {R"(["t", 2])", {"tillerhouse", "velquar"}},
      {R"(["t"])", {"tillerhouse", "velquar", "vyre"}},
      {R"(["", 0.5])", kTable},
      {R"(["", 0])", kTable},
      {R"(["", -1])", kTable},
      {R"(["", 1000])", kTable},
      {R"(["", 3.7])", {"kestrin", "morvane", "tillerhouse"}},
      {R"([7, 2])", {"kestrin", "morvane"}},
      {R"(["q", "2"])",
       {"tillerhouse", "ravelin", "solberin", "qov", "velquar", "quiet.relay", "vyre"}},
      {R"(["vyre"])", {"vyre"}},
      {R"(["vz"])", {}},
      {R"({"lower_bound":"t","limit":1})", kTable},
      {"[]", kTable},
      {"null", kTable},
      {"", kTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(h.Call("condenser_api.lookup_witness_accounts", c.params), quotedList(c.want));
  }
}

TEST(GetWitnessByAccount, TableNamesOnly) {
  AccountsHarness h;
  const std::string kestrin =
      R"({"created":"2016-03-24T16:00:00","hbd_exchange_rate":{"base":"0.200 HBD","quote":"1.000 HIVE"},)"
      R"("id":0,"last_aslot":0,"last_confirmed_block_num":0,"owner":"kestrin",)"
      R"("props":{"account_creation_fee":"3.000 HIVE","account_subsidy_budget":797,)"
      R"("account_subsidy_decay":347321,"hbd_interest_rate":1500,"maximum_block_size":65536},)"
      R"("signing_key":"ARB1dbEXEQlCtXVTLtTRWlDxRZt7Y5yjvOxPZpPQkKwENmT2J6KrM","total_missed":0,)"
      R"("url":"http://localhost/quillfin-witness","virtual_last_update":"0","virtual_position":"0",)"
      R"("virtual_scheduled_time":"0","votes":"0"})";
  struct Case {
    const char* params;
    std::string want;
  } cases[] = {
      {R"(["kestrin"])", kestrin},
      {R"({"account":"kestrin"})", kestrin},
      {R"({"Account":"kestrin","extra":1})", kestrin},
      {R"(["kestrin","ignored"])", kestrin},
      {R"(["alice"])", "null"},
      {R"(["Kestrin"])", "null"},
      {R"({"account":"nobody"})", "null"},
      {"[]", "<error -32602 Invalid parameters>"},
      {R"([""])", "<error -32602 Invalid parameters>"},
      {R"([5])", "<error -32602 Invalid parameters>"},
      {"{}", "<error -32602 Invalid parameters>"},
      {R"({"account":5})", "<error -32602 Invalid parameters>"},
      {"", "<error -32602 Invalid parameters>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(h.Call("condenser_api.get_witness_by_account", c.params), c.want);
  }
  for (const std::string& name : kTable) {
    SCOPED_TRACE(name);
    Result<json::Value> w =
        json::ParseValue(h.Call("condenser_api.get_witness_by_account", "[\"" + name + "\"]"));
    ASSERT_TRUE(w.has_value() && w->is_object());
    ASSERT_NE(w->Find("owner"), nullptr);
    EXPECT_EQ(w->Find("owner")->as_string(), name);
  }
}

}  // namespace
}  // namespace quillfin::rpc
