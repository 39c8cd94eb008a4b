// The method table's fixed answers, empty database-state lists and the
// catalogue fallback, through real HTTP against the started binary.
#include <gtest/gtest.h>

#include <string>

#include "common/error_answers.h"
#include "server_fixture.h"

namespace quillfin::testing {
namespace {

// Asks one shared server for methods with constant answers and compares their results as JSON
// text, with two exceptions: the configuration is checked member by member, and the notification
// answer, which carries a time, by its shape and a time window. The server runs with -debug
// because the fallback test reads DEBU lines to tell a generic catalogue answer from one out of
// the method table. All tests of the group write to the same log, so a check on it must pick a
// line that an earlier test can't have left there.
class FixedAnswers : public ::testing::Test {
 protected:
  // Without the flag the fallback test would wait for DEBU lines that are part of the verbose
  // logging.
  static void SetUpTestSuite() { server_ = new Server({"-debug"}); }
  static void TearDownTestSuite() {
    delete server_;
    // The pointer is cleared together with the delete, so nothing can reach the ended server
    // through it afterwards.
    server_ = nullptr;
  }
  static Server* server_;
};
Server* FixedAnswers::server_ = nullptr;

// The configuration carries the constants client libraries read, the two
// version members among them.
TEST_F(FixedAnswers, ConfigHoldsTheChainConstants) {
  for (const char* method : {"condenser_api.get_config", "database_api.get_config"}) {
    SCOPED_TRACE(method);
    json::Value answer = server_->Call(method, "[]");
    const json::Value* config = answer.Find("result");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->Find("HIVE_BLOCKCHAIN_HARDFORK_VERSION")->as_string(), "1.28.0");
    EXPECT_EQ(config->Find("HIVE_BLOCKCHAIN_VERSION")->as_string(), "1.28.6");
    EXPECT_EQ(config->Find("HIVE_CHAIN_ID")->as_string(),
              "beeab0de00000000000000000000000000000000000000000000000000000000");
    EXPECT_EQ(config->Find("HIVE_ADDRESS_PREFIX")->as_string(), "STM");
    EXPECT_EQ(config->Find("HIVE_BLOCK_INTERVAL")->as_uint64(), 3u);
    EXPECT_EQ(config->Find("HIVE_100_PERCENT")->as_uint64(), 10000u);
    EXPECT_EQ(config->Find("HIVE_VOTING_MANA_REGENERATION_SECONDS")->as_uint64(), 432000u);
    // The current constants, not those of retired hardforks, with assets as
    // NAI objects in both APIs and durations in microseconds as texts.
    EXPECT_EQ(config->Find("HIVE_BLOCKCHAIN_HARDFORK"), nullptr);
    EXPECT_EQ(config->Find("HIVE_MIN_VOTE_INTERVAL_SEC"), nullptr);
    EXPECT_EQ(config->Find("NEW_HIVE_TREASURY_ACCOUNT")->as_string(), "hive.fund");
    EXPECT_EQ(config->Find("HIVE_MAX_COMMENT_BENEFICIARIES")->as_uint64(), 8u);
    EXPECT_EQ(config->Find("HIVE_PROPOSAL_FEE_INCREASE_DAYS")->as_uint64(), 60u);
    EXPECT_EQ(json::Write(*config->Find("HIVE_MIN_PAYOUT_HBD")).value_or(""),
              R"({"amount":"20","nai":"@@000000013","precision":3})");
    EXPECT_EQ(config->Find("HIVE_GOVERNANCE_VOTE_EXPIRATION_PERIOD")->as_string(),
              "31536000000000");
    EXPECT_EQ(config->Find("HIVE_INIT_SUPPLY")->as_uint64(), 0u);
  }
}

TEST_F(FixedAnswers, EveryNameAnswersItsConstant) {
  struct Case {
    const char* method;
    const char* want;  // the result's JSON text, or "<error CODE MESSAGE>"
  };
  const Case cases[] = {
      {"condenser_api.get_version",
       R"({"blockchain_version":"1.28.6","chain_id":"beeab0de00000000000000000000000000000000000000000000000000000000","fc_revision":"quillfin","haf_revision":"quillfin","hive_revision":"quillfin","node_type":"testnet"})"},
      {"database_api.get_version",
       R"({"blockchain_version":"1.28.6","chain_id":"beeab0de00000000000000000000000000000000000000000000000000000000","fc_revision":"quillfin","haf_revision":"quillfin","hive_revision":"quillfin","node_type":"testnet"})"},
      {"condenser_api.get_chain_properties",
       R"({"account_creation_fee":"3.000 HIVE","account_subsidy_budget":797,"account_subsidy_decay":347321,"hbd_interest_rate":1500,"maximum_block_size":65536})"},
      {"condenser_api.get_hardfork_version", R"("1.28.6")"},
      {"condenser_api.get_witness_count", "1"},  // the seeded witness alone
      {"debug_node_api.debug_has_hardfork", "true"},
      {"debug_node_api.debug_set_hardfork", R"({"ok":true})"},
      {"debug_node_api.debug_set_vest_price", R"({"ok":true})"},
      {"debug_node_api.debug_throw_exception", "<error -32000 debug exception requested>"},
      {"bridge.does_user_follow_any_lists", "false"},
      {"bridge.list_muted_reasons_enum",
       R"({"MUTED_COMMUNITY_MODERATION":0,"MUTED_COMMUNITY_TYPE":1,"MUTED_PARENT":2,"MUTED_REPUTATION":3,"MUTED_ROLE_COMMUNITY":4})"},
      {"bridge.get_follow_list", "[]"},
      {"condenser_api.list_rc_direct_delegations", "[]"},
      {"rc_api.list_rc_direct_delegations", R"({"rc_direct_delegations":[]})"},
      {"condenser_api.get_replies_by_last_update", "[]"},
      {"condenser_api.get_trending_tags", "[]"},
      {"condenser_api.get_blog_authors", "[]"},
      // Present with the value null: the fixture reports a missing result as "<no result>".
      {"witness_api.get_account_bandwidth", "{}"},
      {"network_broadcast_api.broadcast_block", "{}"},
      // Empty database-state lists.
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    // The params are never read, whatever they hold.
    EXPECT_EQ(server_->Result(c.method), c.want);
    EXPECT_EQ(server_->Result(c.method, R"([{"junk":1},"x",-1.5,null])"), c.want);
  }
}

TEST_F(FixedAnswers, ThrowExceptionAnswersWithTheRequestId) {
  EXPECT_EQ(
      WithoutErrorData(
          server_->CallText("debug_node_api.debug_throw_exception", "[]", R"("req-9")")),
      R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"debug exception requested"},"id":"req-9"})");
  server_->WaitForStderr("WARN RPC Error: -32000 - debug exception requested");
}

TEST_F(FixedAnswers, NotificationsOfAnAccountWithoutAny) {
  // Nothing has happened to alice: no notifications (null, as the community
  // layer answers an empty page), none unread and nothing ever read.
  EXPECT_EQ(server_->Result("bridge.account_notifications", R"({"account":"alice"})"), "null");
  EXPECT_EQ(server_->Result("bridge.post_notifications", R"({"author":"alice","permlink":"p"})"),
            "null");
  EXPECT_EQ(server_->Result("bridge.unread_notifications", R"({"account":"alice"})"),
            R"({"lastread":null,"unread":0})");
}

TEST_F(FixedAnswers, TagsFamilyHasNoFeed) {
  EXPECT_EQ(
      WithoutErrorData(server_->CallText("tags_api.get_discussions_by_feed",
                                         R"([{"tag":"alice","limit":1}])", "4")),
      R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: tags_api.get_discussions_by_feed"},"id":4})");
  // The condenser name is in the table.
  EXPECT_EQ(
      server_->CallText("condenser_api.get_discussions_by_feed", R"([{"tag":"alice","limit":1}])")
          .find("Method not found"),
      std::string::npos);
}

TEST_F(FixedAnswers, CatalogueFallbackAnswersTheExampleAndLogsIt) {
  EXPECT_EQ(server_->Result("condenser_api.get_next_scheduled_hardfork", R"(["ignored"])"),
            R"({"hf_version":"0.0.0","live_time":"1970-01-01T00:00:00"})");
  std::string err = server_->WaitForStderr(
      "DEBU Using generic OpenAPI mock response for condenser_api.get_next_scheduled_hardfork");
  size_t call =
      err.find("DEBU RPC Call: condenser_api.get_next_scheduled_hardfork | Params: [\"ignored\"]");
  size_t fallback = err.find(
      "DEBU Using generic OpenAPI mock response for condenser_api.get_next_scheduled_hardfork");
  ASSERT_NE(call, std::string::npos) << err;
  ASSERT_NE(fallback, std::string::npos) << err;
  EXPECT_LT(call, fallback);

  // Table entries that answer with their example, and fixed answers, are not the fallback.
  EXPECT_EQ(server_->Result("rc_api.get_rc_operation_stats"), "{}");
  EXPECT_EQ(server_->Result("debug_node_api.debug_get_json_schema"), R"({"schema":""})");
  EXPECT_EQ(server_->Result("condenser_api.get_hardfork_version", R"(["fallback-check"])"),
            R"("1.28.6")");
  // Once the last call's own line is in, any fallback line of the three would be too.
  err = server_->WaitForStderr(
      R"(RPC Call: condenser_api.get_hardfork_version | Params: ["fallback-check"])");
  for (const char* name : {"rc_api.get_rc_operation_stats", "debug_node_api.debug_get_json_schema",
                           "condenser_api.get_hardfork_version"}) {
    EXPECT_EQ(err.find(std::string("Using generic OpenAPI mock response for ") + name),
              std::string::npos)
        << name;
  }
}

}  // namespace
}  // namespace quillfin::testing
