// The node's own read: its mode, and the seeded accounts with the keys the
// start-up listing prints, private keys included while the records hold them.
#include <gtest/gtest.h>

#include <string>

#include "account_keys.h"
#include "rpc_harness.h"

namespace quillfin::rpc {
namespace {

using testing::ActiveKey;
using testing::PostingKey;

// The answer for alice and bob as their records stand.
std::string seededAnswer(const state::State& st, const std::string& mode) {
  std::string accounts;
  for (const char* name : {"alice", "bob", "initminer"}) {
    Result<state::AccountData> a = st.GetAccount(name);
    EXPECT_TRUE(a.has_value()) << name;
    if (!a) return "";
    if (!accounts.empty()) accounts += ",";
    // Members in name order, as every object is written.
    accounts += R"({"active_key":")" + ActiveKey(*a) + "\"";
    if (!a->active_private_key.empty()) {
      accounts += R"(,"active_private_key":")" + a->active_private_key + "\"";
    }
    accounts += R"(,"name":")" + a->name + R"(","posting_key":")" + PostingKey(*a) + "\"";
    if (!a->posting_private_key.empty()) {
      accounts += R"(,"posting_private_key":")" + a->posting_private_key + "\"";
    }
    accounts += "}";
  }
  return R"({"mode":")" + mode + R"(","seeded_accounts":[)" + accounts + "]}";
}

TEST(NodeInfo, AnswersTheModeAndTheSeededKeys) {
  testing::RpcHarness h;
  Result<state::AccountData> alice = h.st().GetAccount("alice");
  ASSERT_TRUE(alice.has_value());
  // Keys the seeding made: a WIF is 51 characters from "5".
  EXPECT_EQ(alice->active_private_key.size(), 51u);
  EXPECT_EQ(alice->posting_private_key.front(), '5');
  for (const char* params : {"", "[]", R"({"x":1})"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("quillfin_api.get_node_info", params, false),
              seededAnswer(h.st(), "permissive"));
    EXPECT_EQ(h.Call("quillfin_api.get_node_info", params, true), seededAnswer(h.st(), "strict"));
  }
}

TEST(NodeInfo, AKeyAnUpdateReplacedIsNotAnswered) {
  testing::RpcHarness h;
  // What an account update leaves: the new public key, no private one.
  Status updated = h.st().Update([](state::Txn& txn) -> Status {
    Result<state::AccountData> bob = txn.GetAccount("bob");
    if (!bob) return Fail(bob.error());
    state::Authority active;
    active.key_auths.push_back({"STM6LLegbAgLAy28EHrffBVuANFWcFgmqRMW13wBmTExqFE9SCkg4", 1});
    state::SetRoleAuthority(*bob, state::AuthorityRole::kActive, std::move(active));
    bob->active_private_key.clear();
    return txn.SaveAccount(*bob);
  });
  ASSERT_TRUE(updated) << updated.error().message();
  std::string answer = h.Call("quillfin_api.get_node_info", "");
  EXPECT_EQ(answer, seededAnswer(h.st(), "permissive"));
  EXPECT_NE(
      answer.find(
          R"({"active_key":"STM6LLegbAgLAy28EHrffBVuANFWcFgmqRMW13wBmTExqFE9SCkg4","name":"bob",)"),
      std::string::npos)
      << answer;
}

}  // namespace
}  // namespace quillfin::rpc
