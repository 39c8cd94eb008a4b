// Resource-credit views, driven through
// RPCHandler::route on a freshly seeded in-memory store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts_harness.h"
#include "json/parse.h"

namespace quillfin::rpc {
namespace {

using testing::AccountsHarness;

// The full RC bar of each of the tests' accounts, as a node writes it: its
// vests in millionths (a name the store does not hold has the default
// record's 5,000,000 VESTS in permissive mode).
std::string fullRC(const std::string& name) {
  if (name == "bob") return R"("2500000000000")";
  if (name == "initminer") return R"("1000000000000")";
  if (name == "carol") return "0";
  return R"("5000000000000")";
}

std::string rcView(const std::string& name) {
  return R"({"account":")" + name + R"(","rc_manabar":{"current_mana":)" + fullRC(name) +
         R"(,"last_update_time":NOW},)"
         R"("max_rc_creation_adjustment":{"amount":"0","nai":"@@000000037","precision":6},)"
         R"("max_rc":)" +
         fullRC(name) + R"(,"delegated_rc":0,"received_delegated_rc":0})";
}

std::string rcListed(const std::string& name) {
  return R"({"account":")" + name + R"(","rc_manabar":{"current_mana":)" + fullRC(name) +
         R"(,"last_update_time":NOW},"max_rc":)" + fullRC(name) +
         R"(,"delegated_rc":0,"received_delegated_rc":0,)"
         R"("max_rc_creation_adjustment":{"amount":"0","nai":"@@000000037","precision":6}})";
}

// Puts commas between the parts: "a" and "b" give "a,b", and no parts give an empty text. The
// comma depends on out being non-empty, so the first part must not be empty.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

TEST(FindRCAccounts, AnyNameGetsAViewOutsideStrictMode) {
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
  // Strict mode leaves out a name the store does not hold, as a real node.
  EXPECT_EQ(h.Stable("rc_api.find_rc_accounts", R"({"accounts":["nobody","bob"]})",
                     /*strict=*/true),
            R"({"rc_accounts":[)" + rcView("bob") + "]}");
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
      {R"({"start":"bob"})", {"bob", "carol", "initminer"}},
      {R"({"start":"","limit":2})", {"alice", "bob"}},
      {R"({"limit":-4})", {"alice", "bob", "carol", "initminer"}},
      {R"({"limit":1000})", {"alice", "bob", "carol", "initminer"}},
      {R"([{"start":"c","limit":5}])", {"carol", "initminer"}},
      {R"(["", 10])", {"alice", "bob", "carol", "initminer"}},
      {R"(["carol", 1])", {"alice", "bob", "carol", "initminer"}},
      {R"({"start":"bob","limit":"x"})", {"bob", "carol", "initminer"}},
      {R"({"start":5,"limit":1})", {"alice"}},
      {R"({"start":"zz"})", {}},
      {"", {"alice", "bob", "carol", "initminer"}},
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
  // Found, an unreadable record is left out too.
  EXPECT_EQ(h.Stable("rc_api.find_rc_accounts", R"({"accounts":["mallory","bob"]})"),
            R"({"rc_accounts":[)" + rcView("bob") + "]}");
  ASSERT_TRUE(h.st().Close());
  EXPECT_EQ(h.Call("rc_api.list_rc_accounts", "{}"), "<error -32603 database is closed>");
}

TEST(ListRCDirectDelegations, WhatAnAccountLendsByDelegatee) {
  AccountsHarness h;
  state::AccountData alice = h.Account("alice");
  alice.rc_delegations = std::vector<state::RCDelegationData>{{"bob", 5}, {"carol", 6000000000}};
  alice.delegated_rc = 6000000005;
  h.Save(alice);
  const std::string both = R"([{"from":"alice","to":"bob","delegated_rc":5},)"
                           R"({"from":"alice","to":"carol","delegated_rc":"6000000000"}])";
  EXPECT_EQ(
      h.Call("condenser_api.list_rc_direct_delegations", R"({"start":["alice",""],"limit":10})"),
      both);
  EXPECT_EQ(h.Call("rc_api.list_rc_direct_delegations", R"({"start":["alice",""],"limit":10})"),
            R"({"rc_direct_delegations":)" + both + "}");
  EXPECT_EQ(
      h.Call("rc_api.list_rc_direct_delegations", R"({"start":["alice","c"],"limit":1})"),
      R"({"rc_direct_delegations":[{"from":"alice","to":"carol","delegated_rc":"6000000000"}]})");
  EXPECT_EQ(h.Call("rc_api.list_rc_direct_delegations", R"({"start":["bob",""],"limit":10})"),
            R"({"rc_direct_delegations":[]})");
  EXPECT_EQ(h.Call("rc_api.list_rc_direct_delegations", R"({"start":[],"limit":10})"),
            R"({"rc_direct_delegations":[]})");
  // The lender's bar is smaller by what it lends.
  const std::string found = h.Stable("rc_api.find_rc_accounts", R"({"accounts":["alice"]})");
  EXPECT_NE(found.find(R"("max_rc":"4993999999995","delegated_rc":"6000000005")"),
            std::string::npos)
      << found;
}

}  // namespace
}  // namespace quillfin::rpc
