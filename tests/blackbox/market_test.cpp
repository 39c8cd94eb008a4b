// The internal market in the real server: a resting order, a crossing one
// that fills at its price, the fill in the trades, the ticker and the
// volume, the resting remainder back to its seller in the block that
// reaches its expiration, and bad params refused without harm.
#include <gtest/gtest.h>

#include <string>

#include "base/timetext.h"
#include "chain_steps.h"

namespace quillfin::testing {
namespace {

std::string headTime(const Server& s) {
  json::Value props = s.Call("condenser_api.get_dynamic_global_properties", "[]");
  const json::Value* result = props.Find("result");
  return result == nullptr ? "" : result->Find("time")->as_string();
}

std::string order(const std::string& owner, int orderid, const std::string& sell,
                  const std::string& receive, const std::string& expiration) {
  return R"(["limit_order_create",{"owner":")" + owner + R"(","orderid":)" +
         std::to_string(orderid) + R"(,"amount_to_sell":")" + sell + R"(","min_to_receive":")" +
         receive + R"(","fill_or_kill":false,"expiration":")" + expiration + R"("}])";
}

// The account's liquid HIVE and HBD.
std::string balances(const Server& s, const std::string& account) {
  json::Value answer = s.Call("condenser_api.get_accounts", R"([[")" + account + R"("]])");
  const json::Value* result = answer.Find("result");
  if (result == nullptr || !result->is_array() || result->items().empty()) return "<none>";
  const json::Value& a = result->items()[0];
  return a.Find("balance")->as_string() + " " + a.Find("hbd_balance")->as_string();
}

TEST(MarketBlackbox, AFillAndAnExpiryMoveTheBalancesAndShowInTheReadMethods) {
  Server s({"-block-time", "0"});
  ASSERT_TRUE(s.running());
  // alice's order expires five minutes after the head: 100 blocks on.
  const std::string expiration = FormatTimeText(*ParseTimeText(headTime(s)) + 300);
  BroadcastOne(s, order("alice", 1, "100.000 HIVE", "25.000 HBD", expiration), 1);
  BroadcastOne(s, order("bob", 2, "10.000 HBD", "20.000 HIVE", expiration), 2);
  EXPECT_EQ(balances(s, "alice"), "400.000 HIVE 110.000 HBD");
  EXPECT_EQ(balances(s, "bob"), "290.000 HIVE 40.000 HBD");

  const std::string trades = s.Result("condenser_api.get_recent_trades", "[5]");
  EXPECT_NE(trades.find(R"("current_pays":"10.000 HBD","open_pays":"40.000 HIVE")"),
            std::string::npos)
      << trades;
  const std::string ticker = s.Result("market_history_api.get_ticker", "{}");
  EXPECT_NE(ticker.find(R"("latest":"0.25000000000000000","lowest_ask":"0.25000000000000000",)"
                        R"("highest_bid":"0.00000000000000000")"),
            std::string::npos)
      << ticker;
  EXPECT_EQ(s.Result("condenser_api.get_volume", "[]"),
            R"({"hive_volume":"40.000 HIVE","hbd_volume":"10.000 HBD"})");
  const std::string open = s.Result("condenser_api.get_open_orders", R"(["alice"])");
  EXPECT_NE(open.find(R"("orderid":1,"for_sale":60000,)"), std::string::npos) << open;

  // Bad params are refused, and the server goes on.
  EXPECT_EQ(s.Result("condenser_api.get_order_book", R"(["many"])"),
            "<error -32602 Invalid parameters>");
  EXPECT_EQ(s.Result("database_api.list_limit_orders", R"({"order":7})"),
            "<error -32602 Invalid parameters>");
  EXPECT_EQ(s.Result("condenser_api.get_market_history", R"([60,"yesterday","today"])"),
            "<error -32602 Invalid parameters>");

  // One block short of the expiration the order still rests; the next
  // block returns its 60 HIVE.
  ASSERT_EQ(s.Result("debug_node_api.debug_generate_blocks", "[99]").find("<error"),
            std::string::npos);
  EXPECT_EQ(balances(s, "alice"), "400.000 HIVE 110.000 HBD");
  ASSERT_EQ(s.Result("debug_node_api.debug_generate_blocks", "[1]").find("<error"),
            std::string::npos);
  EXPECT_EQ(balances(s, "alice"), "460.000 HIVE 110.000 HBD");
  EXPECT_EQ(s.Result("condenser_api.get_open_orders", R"(["alice"])"), "[]");
  EXPECT_EQ(s.Result("condenser_api.get_order_book", "[10]"), R"({"bids":[],"asks":[]})");
}

}  // namespace
}  // namespace quillfin::testing
