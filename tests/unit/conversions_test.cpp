// Conversions: the chain's price arithmetic, requests held until three and
// a half days have passed and filled then at the median price, the
// collateral of a HIVE to HBD conversion settled, and the refusals in the
// chain's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/timetext.h"
#include "chain/conversion_mutators.h"
#include "money_harness.h"
#include "state/money_requests.h"
#include "state/witnesses.h"

namespace quillfin::chain {
namespace {

// 3.5 days of 3 s blocks.
constexpr uint32_t kConversionBlocks = 100800;

TEST(ConversionArithmeticTest, TruncatesAsTheChainMultiplies) {
  const HivePrice quarter{250, 1000};  // 0.250 HBD per HIVE
  const HivePrice odd{333, 1000};
  struct Case {
    const char* what;
    Result<int64_t> got;
    int64_t want;
  };
  const Case cases[] = {
      {"10 HBD at 0.25", HbdAsHive(10000, quarter), 40000},
      {"1 HBD at 0.333", HbdAsHive(1000, odd), 3003},  // 3003.003 truncated
      {"0.001 HBD at 0.333", HbdAsHive(1, odd), 3},
      {"50 HIVE at 0.25 less 5%", HiveAsHbdWithFee(50000, quarter, 500), 11904},
      {"11.904 HBD at 0.25 plus 5%", HbdAsHiveWithFee(11904, quarter, 500), 49996},
      {"100 HIVE of collateral at 0.25", CollateralizedHbd(100000, quarter), 11904},
      {"0.001 HIVE of collateral gives nothing", CollateralizedHbd(1, quarter), 0},
      {"0.017 HIVE of collateral at 0.25", CollateralizedHbd(17, quarter), 1},
      {"a huge amount stays exact in 128 bits", HbdAsHive(4'000'000'000'000'000, HivePrice{1, 2}),
       8'000'000'000'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.got.has_value()) << c.got.error().message();
    EXPECT_EQ(*c.got, c.want);
  }
  EXPECT_FALSE(HbdAsHive(INT64_MAX, HivePrice{1, 1000}).has_value());
}

class ConversionsTest : public quillfin::testing::MoneyTest {
 protected:
  void SetFeed(int64_t base, int64_t quote) {
    Result<state::WitnessData> w = state::GetWitness(h_.st(), "initminer");
    ASSERT_TRUE(w.has_value());
    w->feed_base = base;
    w->feed_quote = quote;
    ASSERT_TRUE(state::SaveWitness(h_.st(), *w).has_value());
  }
};

// The HBD leaves at once; the request is listed until the block whose time
// is 3.5 days later, which pays HIVE at the median price of that time (not
// of the request's).
TEST_F(ConversionsTest, ConvertFillsAtTheMedianWhenDue) {
  const uint32_t head = h_.Head().head_block_number;
  Take(R"(["convert",{"owner":"alice","requestid":7,"amount":"10.000 HBD"}])");
  EXPECT_EQ(Balances("alice"), "500.000 HIVE 90.000 HBD");
  EXPECT_EQ(h_.Call("condenser_api.get_conversion_requests", R"(["alice"])"),
            R"([{"id":0,"owner":"alice","requestid":7,"amount":"10.000 HBD",)"
            R"("conversion_date":"2027-01-04T12:00:00"}])");
  SetFeed(500, 1000);  // the median moves to 0.500 HBD per HIVE

  Advance(kConversionBlocks - 1);
  EXPECT_EQ(Balances("alice"), "500.000 HIVE 90.000 HBD");
  Advance(5);
  EXPECT_EQ(Balances("alice"), "520.000 HIVE 90.000 HBD");
  EXPECT_EQ(h_.Call("condenser_api.get_conversion_requests", R"(["alice"])"), "[]");
  EXPECT_EQ(VirtualOps(head + kConversionBlocks),
            std::vector<std::string>{R"(["fill_convert_request",{"owner":"alice","requestid":7,)"
                                     R"("amount_in":"10.000 HBD","amount_out":"20.000 HIVE"}])"});
}

// Half the collateral is paid as HBD at once, less 5%; when due, the HIVE
// that HBD is worth plus 5% is kept and the rest returned. A price that fell
// meanwhile keeps all of it.
TEST_F(ConversionsTest, CollateralizedConvertPaysAtOnceAndReturnsTheExcess) {
  struct Case {
    const char* what;
    int64_t base_then;  // the median's HBD per 1.000 HIVE when due
    const char* balances;
    const char* fill;
  };
  const Case cases[] = {
      {"the same price", 250, "450.004 HIVE 111.904 HBD",
       R"("amount_in":"49.996 HIVE","amount_out":"11.904 HBD","excess_collateral":"50.004 HIVE")"},
      {"HIVE fell to a tenth", 25, "400.000 HIVE 111.904 HBD",
       R"("amount_in":"100.000 HIVE","amount_out":"11.904 HBD","excess_collateral":"0.000 HIVE")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    const uint32_t head = h_.Head().head_block_number;
    Take(R"(["collateralized_convert",{"owner":"alice","requestid":1,"amount":"100.000 HIVE"}])");
    EXPECT_EQ(Balances("alice"), "400.000 HIVE 111.904 HBD");
    EXPECT_EQ(
        VirtualOps(head + 1),
        std::vector<std::string>{R"(["collateralized_convert_immediate_conversion",)"
                                 R"({"owner":"alice","requestid":1,"hbd_out":"11.904 HBD"}])"});
    EXPECT_EQ(
        h_.Call("database_api.find_collateralized_conversion_requests", R"({"account":"alice"})"),
        R"({"requests":[{"id":0,"owner":"alice","requestid":1,)"
        R"("collateral_amount":{"amount":"100000","precision":3,"nai":"@@000000021"},)"
        R"("converted_amount":{"amount":"11904","precision":3,"nai":"@@000000013"},)"
        R"("conversion_date":"2027-01-04T12:00:00"}]})");
    SetFeed(c.base_then, 1000);
    Advance(kConversionBlocks + 2);
    EXPECT_EQ(Balances("alice"), c.balances);
    EXPECT_EQ(VirtualOps(head + kConversionBlocks),
              std::vector<std::string>{
                  std::string(R"(["fill_collateralized_convert_request",{"owner":"alice",)"
                              R"("requestid":1,)") +
                  c.fill + "}]"});
  }
}

// Lists by owner and by date, in both forms, and paging from a start.
TEST_F(ConversionsTest, ListsByAccountAndByDate) {
  Take(R"(["convert",{"owner":"bob","requestid":2,"amount":"1.000 HBD"}])");
  Advance(1);
  Take(R"(["convert",{"owner":"alice","requestid":9,"amount":"2.000 HBD"}])");
  Take(R"(["convert",{"owner":"alice","requestid":3,"amount":"3.000 HBD"}])");
  auto ids = [&](const std::string& params) {
    return h_.Call("database_api.list_hbd_conversion_requests", params);
  };
  const std::string by_account = ids(R"({"start":["",0],"limit":10,"order":"by_account"})");
  EXPECT_NE(by_account.find(R"("owner":"alice","requestid":3)"), std::string::npos);
  EXPECT_LT(by_account.find(R"("requestid":3)"), by_account.find(R"("requestid":9)"));
  EXPECT_LT(by_account.find(R"("requestid":9)"), by_account.find(R"("owner":"bob")"));
  EXPECT_EQ(
      ids(R"({"start":["alice",4],"limit":1,"order":"by_account"})").find(R"("requestid":9)") !=
          std::string::npos,
      true);
  // By date: bob's (a block earlier) first, then alice's by id.
  const std::string by_date =
      ids(R"({"start":["1970-01-01T00:00:00",0],"limit":10,"order":"by_conversion_date"})");
  EXPECT_LT(by_date.find(R"("owner":"bob")"), by_date.find(R"("requestid":9)"));
  EXPECT_LT(by_date.find(R"("requestid":9)"), by_date.find(R"("requestid":3)"));
  EXPECT_NE(ids(R"({"start":[],"limit":10,"order":"by_owner"})").find("Invalid parameters"),
            std::string::npos);
  EXPECT_NE(ids(R"({"start":[],"limit":1001,"order":"by_account"})").find("limit 1001"),
            std::string::npos);
}

// Each refusal in the chain's order and text; a refused conversion takes
// nothing.
TEST_F(ConversionsTest, RefusalsInTheChainsTexts) {
  Take(R"(["convert",{"owner":"alice","requestid":1,"amount":"1.000 HBD"}])");
  Take(R"(["collateralized_convert",{"owner":"alice","requestid":1,"amount":"10.000 HIVE"}])");
  const std::string before = Balances("alice");
  struct Case {
    const char* what;
    crypto::ConvertBody op;
    bool collateralized;
    const char* refusal;
  };
  const Case cases[] = {
      {"more HBD than held",
       {"alice", 2, {"100.191 HBD"}},
       false,
       "Account alice does not have sufficient funds for balance adjustment. Required: "
       "-100.191 HBD, Available: 100.190 HBD"},
      {"a pending requestid",
       {"alice", 1, {"1.000 HBD"}},
       false,
       "could not insert object, most likely a uniqueness constraint was violated"},
      {"more HIVE than held",
       {"alice", 2, {"490.001 HIVE"}},
       true,
       "Account alice does not have sufficient funds for balance adjustment. Required: "
       "-490.001 HIVE, Available: 490.000 HIVE"},
      {"collateral too low",
       {"alice", 2, {"0.001 HIVE"}},
       true,
       "Amount of collateral too low - conversion gives no HBD"},
      {"a pending collateralized requestid",
       {"alice", 1, {"1.000 HIVE"}},
       true,
       "could not insert object, most likely a uniqueness constraint was violated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status s = c.collateralized ? validateCollateralizedConvert(h_.st(), c.op)
                                : validateConvert(h_.st(), c.op);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), c.refusal);
  }
  SetFeed(0, 0);
  Status hbd = validateConvert(h_.st(), {"alice", 5, {"1.000 HBD"}});
  ASSERT_FALSE(hbd.has_value());
  EXPECT_EQ(hbd.error().message(), "Cannot convert HBD because there is no price feed.");
  Status hive = validateCollateralizedConvert(h_.st(), {"alice", 5, {"1.000 HIVE"}});
  ASSERT_FALSE(hive.has_value());
  EXPECT_EQ(hive.error().message(), "Cannot convert HIVE because there is no price feed.");
  // Unchecked (permissive), a pending requestid changes nothing either.
  Take(R"(["convert",{"owner":"alice","requestid":1,"amount":"1.000 HBD"}])");
  EXPECT_EQ(Balances("alice"), before);
}

// A conversion due while no witness has a feed waits, an hour at a time,
// and fills once a feed is published again.
TEST_F(ConversionsTest, WaitsWhileThereIsNoFeed) {
  Take(R"(["convert",{"owner":"alice","requestid":1,"amount":"1.000 HBD"}])");
  SetFeed(0, 0);
  Advance(kConversionBlocks + 28800);  // a day past its date
  EXPECT_EQ(Balances("alice"), "500.000 HIVE 99.000 HBD");
  EXPECT_EQ(state::ConvertRequestsOf(h_.st(), "alice")->size(), 1u);
  SetFeed(250, 1000);
  Advance(1200);
  EXPECT_EQ(Balances("alice"), "504.000 HIVE 99.000 HBD");
}

}  // namespace
}  // namespace quillfin::chain
