// Money that waits, in the real server: conversions held for three and a
// half days of head time and filled by the block that reaches them, listed
// meanwhile; bad list params get a clear error and the server goes on.
#include <gtest/gtest.h>

#include <string>

#include "chain_steps.h"

namespace quillfin::testing {
namespace {

TEST(MoneyOpsBlackbox, ConversionsAreListedUntilTheBlockThatFillsThem) {
  Server s({"-block-time", "0"});
  ASSERT_TRUE(s.running());
  BroadcastOne(s, R"(["convert",{"owner":"bob","requestid":1,"amount":"2.000 HBD"}])", 1);
  BroadcastOne(
      s, R"(["collateralized_convert",{"owner":"bob","requestid":1,"amount":"20.000 HIVE"}])", 2);
  EXPECT_EQ(AccountMember(s, "bob", "hbd_balance"), "50.380 HBD");  // 48 + 10 HIVE at 0.25, less 5%
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "230.000 HIVE");
  const std::string listed = s.Result("database_api.list_hbd_conversion_requests",
                                      R"({"start":["",0],"limit":10,"order":"by_account"})");
  EXPECT_NE(listed.find(R"("owner":"bob","requestid":1)"), std::string::npos) << listed;
  EXPECT_NE(s.Result("condenser_api.get_collateralized_conversion_requests", R"(["bob"])")
                .find(R"("converted_amount":"2.380 HBD")"),
            std::string::npos);

  GenerateBlocks(s, 100799);
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "230.000 HIVE");
  GenerateBlocks(s, 1);
  // 2 HBD at 0.25 is 8 HIVE; 2.380 HBD cost 9.996 HIVE of the 20 held.
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "248.004 HIVE");
  EXPECT_EQ(s.Result("condenser_api.get_conversion_requests", R"(["bob"])"), "[]");
  EXPECT_EQ(s.Result("condenser_api.get_collateralized_conversion_requests", R"(["bob"])"), "[]");

  const std::string bad = s.Result("database_api.list_hbd_conversion_requests",
                                   R"({"start":["",0],"limit":10,"order":"by_nothing"})");
  EXPECT_NE(bad.find("Invalid parameters"), std::string::npos) << bad;
  EXPECT_NE(s.Result("condenser_api.get_conversion_requests", "[]").find("Invalid parameters"),
            std::string::npos);
  EXPECT_EQ(AccountMember(s, "bob", "balance"), "248.004 HIVE");
}

}  // namespace
}  // namespace quillfin::testing
