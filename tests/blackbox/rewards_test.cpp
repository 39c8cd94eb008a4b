// Post rewards in the real server: a post bob votes for shows a pending
// payout until its cashout a week of head time later; the block that
// reaches it pays alice and bob into their reward balances, the post
// answers show the payout, and alice claims it.
#include <gtest/gtest.h>

#include <string>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

class RewardsBlackbox : public ::testing::Test {
 protected:
  void Send(const std::string& op) {
    static int n = 0;
    const std::string tx =
        R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:01:0)" +
        std::to_string(n++) + R"(","operations":[)" + op + R"(],"extensions":[]}])";
    const std::string receipt = s_.Result("condenser_api.broadcast_transaction", tx);
    ASSERT_EQ(receipt.find("<error"), std::string::npos) << op << ": " << receipt;
  }

  // The text member `name` of the first item of method's result, or of the
  // result itself when it is an object.
  std::string Member(const std::string& method, const std::string& params, const char* name) {
    json::Value answer = s_.Call(method, params);
    const json::Value* result = answer.Find("result");
    if (result == nullptr) return "<no result>";
    if (result->is_array()) {
      if (result->items().empty()) return "<empty>";
      result = &result->items()[0];
    }
    const json::Value* value = result->Find(name);
    if (value == nullptr) return "<absent>";
    return value->is_string() ? std::string(value->as_string()) : "<not text>";
  }

  std::string Alice(const char* name) {
    return Member("condenser_api.get_accounts", R"([["alice"]])", name);
  }
  std::string Post(const char* name) {
    return Member("condenser_api.get_content", R"(["alice","earns"])", name);
  }

  void Generate(uint32_t count) {
    for (; count > 0; count -= std::min<uint32_t>(count, 10000)) {
      const std::string head =
          s_.Result("debug_node_api.debug_generate_blocks",
                    "[" + std::to_string(std::min<uint32_t>(count, 10000)) + "]");
      ASSERT_EQ(head.find("<error"), std::string::npos) << head;
    }
  }

  Server s_{{"-block-time", "0"}};
};

TEST_F(RewardsBlackbox, VotedPostPaysAtCashoutAndTheAuthorClaims) {
  ASSERT_TRUE(s_.running());
  Send(
      R"(["comment",{"parent_author":"","parent_permlink":"hive","author":"alice","permlink":"earns","title":"T","body":"B","json_metadata":"{}"}])");
  Send(R"(["vote",{"voter":"bob","author":"alice","permlink":"earns","weight":10000}])");
  EXPECT_NE(Post("pending_payout_value"), "0.000 HBD");
  const std::string cashout = Post("cashout_time");
  EXPECT_EQ(Member("bridge.get_post", R"({"author":"alice","permlink":"earns"})", "payout_at"),
            cashout);

  // A week is 201,600 blocks; the post was made a block or two ago.
  Generate(201590);
  EXPECT_EQ(Post("last_payout"), "1970-01-01T00:00:00");
  Generate(20);
  EXPECT_EQ(Post("cashout_time"), "1969-12-31T23:59:59");
  EXPECT_EQ(Post("pending_payout_value"), "0.000 HBD");
  EXPECT_NE(Post("total_payout_value"), "0.000 HBD");
  EXPECT_NE(Post("curator_payout_value"), "0.000 HBD");
  const std::string hbd = Alice("reward_hbd_balance");
  const std::string vests = Alice("reward_vesting_balance");
  EXPECT_NE(hbd, "0.000 HBD");
  EXPECT_NE(vests, "0.000000 VESTS");
  EXPECT_NE(Member("condenser_api.get_accounts", R"([["bob"]])", "reward_vesting_balance"),
            "0.000000 VESTS");

  Send(R"(["claim_reward_balance",{"account":"alice","reward_hive":"0.000 HIVE","reward_hbd":")" +
       hbd + R"(","reward_vests":")" + vests + R"("}])");
  EXPECT_EQ(Alice("reward_hbd_balance"), "0.000 HBD");
  EXPECT_EQ(Alice("reward_vesting_balance"), "0.000000 VESTS");
  EXPECT_EQ(Alice("reward_vesting_hive"), "0.000 HIVE");
}

}  // namespace
}  // namespace quillfin::testing
