// The internal market: matching as a table of books (exact cross, partial
// fills, no cross, price and time priority, dust); through its operations
// and read methods, a crossing pair of orders between alice and bob filling
// at the resting order's price with both balances moving exactly, the fills
// in the trades, the ticker and the buckets, the book and the open orders, a
// cancel returning the remainder, an expired order returning its remainder,
// the virtual operations, and the refusals.
#include "chain/market.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts_harness.h"
#include "base/timetext.h"
#include "chain/operation_effects.h"
#include "chain/timed_effects.h"
#include "json/parse.h"
#include "json/write.h"
#include "operation_runner.h"
#include "state/head.h"
#include "state/market.h"

namespace quillfin::rpc {
namespace {

using testing::AccountsHarness;

std::string run(state::State& st, const std::string& op_text) {
  return testing::RunOperation(st, op_text);
}

// An expiration `seconds` after the head.
std::string inFromHead(AccountsHarness& h, int64_t seconds) {
  return FormatTimeText(*ParseTimeText(h.st().GetDynamicProperties()->time) + seconds);
}

std::string order(AccountsHarness& h, const std::string& owner, int orderid,
                  const std::string& sell, const std::string& receive, bool fill_or_kill = false,
                  int64_t lifetime = 3600) {
  return R"(["limit_order_create",{"owner":")" + owner + R"(","orderid":)" +
         std::to_string(orderid) + R"(,"amount_to_sell":")" + sell + R"(","min_to_receive":")" +
         receive + R"(","fill_or_kill":)" + (fill_or_kill ? "true" : "false") +
         R"(,"expiration":")" + inFromHead(h, lifetime) + R"("}])";
}

std::string balances(AccountsHarness& h, const std::string& name) {
  return testing::LiquidBalances(h.st(), name);
}

// A resting order of `seller`: sells `for_sale` at base per quote.
state::LimitOrderData resting(uint64_t id, const std::string& seller, bool sells_hive,
                              int64_t for_sale, int64_t base, int64_t quote) {
  state::LimitOrderData o;
  o.id = id;
  o.seller = seller;
  o.orderid = static_cast<uint32_t>(id + 100);
  o.sells_hive = sells_hive;
  o.for_sale = for_sale;
  o.price_base = base;
  o.price_quote = quote;
  return o;
}

// What a match did, as text: each event, then what the taker got, kept and
// had back.
std::string outcome(const chain::MatchOutcome& m) {
  std::string out;
  for (const chain::MatchEvent& e : m.events) {
    if (e.is_fill) {
      out += fmt::format("fill {} pays {} / {} pays {}; ", e.fill.current_owner,
                         e.fill.current_pays, e.fill.open_owner, e.fill.open_pays);
    } else {
      out += fmt::format("close {} back {}; ", e.seller, e.amount_back.String());
    }
  }
  return out + fmt::format("got {} left {} refund {}", m.received, m.left, m.refund);
}

TEST(Market, MatchingTable) {
  struct Case {
    std::string name;
    chain::TakingOrder taker;
    std::vector<state::LimitOrderData> book;
    std::string want;
  };
  // bob buys HIVE with HBD; the book holds HIVE sellers at their prices.
  auto bob = [](int64_t hbd, int64_t min_hive) {
    return chain::TakingOrder{"bob", 7, false, hbd, hbd, min_hive};
  };
  const Case cases[] = {
      {"exact cross: both filled whole",
       bob(25000, 100000),
       {resting(0, "alice", true, 100000, 100000, 25000)},
       "fill bob pays 25000 / alice pays 100000; got 100000 left 0 refund 0"},
      {"the maker's price, not the taker's",
       bob(10000, 20000),
       {resting(0, "alice", true, 100000, 100000, 25000)},
       "fill bob pays 10000 / alice pays 40000; got 40000 left 0 refund 0"},
      {"partial: the taker rests with the rest",
       bob(20000, 30000),
       {resting(0, "alice", true, 60000, 100000, 25000)},
       "fill bob pays 15000 / alice pays 60000; got 60000 left 5000 refund 0"},
      {"no cross: the maker asks more",
       bob(10000, 50000),
       {resting(0, "alice", true, 100000, 100000, 25000)},
       "got 0 left 10000 refund 0"},
      {"same side never matches",
       chain::TakingOrder{"bob", 7, true, 1000, 1000, 1},
       {resting(0, "alice", true, 100000, 100000, 25000)},
       "got 0 left 1000 refund 0"},
      {"price priority: the cheapest HIVE first",
       bob(10000, 10000),
       {resting(0, "carol", true, 10000, 10000, 5000),
        resting(1, "alice", true, 10000, 10000, 2000)},
       "fill bob pays 2000 / alice pays 10000; fill bob pays 5000 / carol pays 10000; "
       "got 20000 left 3000 refund 0"},
      {"time priority: the older at one price first",
       bob(1000, 1000),
       {resting(5, "carol", true, 4000, 4000, 1000), resting(2, "alice", true, 4000, 4000, 1000)},
       "fill bob pays 1000 / alice pays 4000; got 4000 left 0 refund 0"},
      {"rounding down at the maker's price",
       bob(1, 1),
       {resting(0, "alice", true, 10000, 10, 3)},
       "fill bob pays 1 / alice pays 3; got 3 left 0 refund 0"},
      {"a maker left with dust is closed",
       bob(3333, 9999),
       {resting(0, "alice", true, 10000, 3, 1)},
       "fill bob pays 3333 / alice pays 9999; close alice back 0.001 HIVE; "
       "got 9999 left 0 refund 0"},
      {"a taker left with dust is closed",
       chain::TakingOrder{"bob", 7, false, 10, 10, 1},
       {resting(0, "alice", true, 7, 7, 3)},
       "fill bob pays 3 / alice pays 7; close bob back 0.007 HBD; got 7 left 0 refund 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(chain::MatchOrder(c.taker, c.book)), c.want);
  }
}

TEST(Market, ACrossingPairFillsAtTheRestingPrice) {
  AccountsHarness h;
  // alice offers 100 HIVE at 0.25 HBD each; it rests.
  ASSERT_EQ(run(h.st(), order(h, "alice", 1, "100.000 HIVE", "25.000 HBD")), "");
  EXPECT_EQ(balances(h, "alice"), "400.000 HIVE 100.000 HBD");
  // bob pays 10 HBD asking at least 20 HIVE: alice's price gives him 40.
  ASSERT_EQ(run(h.st(), order(h, "bob", 7, "10.000 HBD", "20.000 HIVE")), "");
  EXPECT_EQ(balances(h, "bob"), "290.000 HIVE 40.000 HBD");
  EXPECT_EQ(balances(h, "alice"), "400.000 HIVE 110.000 HBD");
  Result<state::LimitOrderData> rest = state::GetLimitOrder(h.st(), "alice", 1);
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(rest->for_sale, 60000);
  EXPECT_FALSE(state::GetLimitOrder(h.st(), "bob", 7).has_value());  // filled whole

  // The fill in the trades (newest first) and the ticker.
  EXPECT_EQ(h.Call("condenser_api.get_recent_trades", "[10]"),
            R"([{"date":")" + h.st().GetDynamicProperties()->time +
                R"(","current_pays":"10.000 HBD","open_pays":"40.000 HIVE"}])");
  const std::string ticker = h.Call("condenser_api.get_ticker", "[]");
  EXPECT_NE(ticker.find(R"("latest":"0.25000000000000000")"), std::string::npos) << ticker;
  EXPECT_NE(ticker.find(R"("lowest_ask":"0.25000000000000000")"), std::string::npos) << ticker;
  EXPECT_NE(ticker.find(R"("hive_volume":"40.000 HIVE","hbd_volume":"10.000 HBD")"),
            std::string::npos)
      << ticker;
  const std::string start = FormatTimeText(NowUnix() - 86400 * 400);
  const std::string end = FormatTimeText(NowUnix() + 86400 * 400);
  EXPECT_EQ(h.Call("market_history_api.get_trade_history",
                   R"({"start":")" + start + R"(","end":")" + end + R"(","limit":10})"),
            R"({"trades":[{"date":")" + h.st().GetDynamicProperties()->time +
                R"(","current_pays":{"amount":"10000","precision":3,"nai":"@@000000013"},)"
                R"("open_pays":{"amount":"40000","precision":3,"nai":"@@000000021"}}]})");

  // bob's 20 HBD asking 30 HIVE takes alice's 60 HIVE for 15 HBD; his 5 HBD
  // rest at his own price.
  ASSERT_EQ(run(h.st(), order(h, "bob", 8, "20.000 HBD", "30.000 HIVE")), "");
  EXPECT_EQ(balances(h, "bob"), "350.000 HIVE 20.000 HBD");
  EXPECT_EQ(balances(h, "alice"), "400.000 HIVE 125.000 HBD");
  EXPECT_FALSE(state::GetLimitOrder(h.st(), "alice", 1).has_value());
  EXPECT_EQ(state::GetLimitOrder(h.st(), "bob", 8)->for_sale, 5000);
  EXPECT_EQ(h.Call("condenser_api.get_order_book", "[10]"),
            R"({"bids":[{"order_price":{"base":"20.000 HBD","quote":"30.000 HIVE"},)"
            R"("real_price":"0.66666666666666663","hive":7500,"hbd":5000,"created":")" +
                state::GetLimitOrder(h.st(), "bob", 8)->created + R"("}],"asks":[]})");
  const std::string open = h.Call("condenser_api.get_open_orders", R"(["bob"])");
  EXPECT_NE(open.find(R"("seller":"bob","orderid":8,"for_sale":5000,)"
                      R"("sell_price":{"base":"20.000 HBD","quote":"30.000 HIVE"},)"
                      R"("real_price":"0.66666666666666663","rewarded":false)"),
            std::string::npos)
      << open;
  EXPECT_EQ(h.Call("database_api.find_limit_orders", R"({"account":"alice"})"), R"({"orders":[]})");

  // A cancel returns the remainder; cancelling it again, or another's, is refused.
  EXPECT_EQ(run(h.st(), R"(["limit_order_cancel",{"owner":"alice","orderid":8}])"),
            "limit order alice/8 does not exist");
  ASSERT_EQ(run(h.st(), R"(["limit_order_cancel",{"owner":"bob","orderid":8}])"), "");
  EXPECT_EQ(balances(h, "bob"), "350.000 HIVE 25.000 HBD");
  EXPECT_EQ(run(h.st(), R"(["limit_order_cancel",{"owner":"bob","orderid":8}])"),
            "limit order bob/8 does not exist");
  EXPECT_EQ(h.Call("condenser_api.get_open_orders", R"(["bob"])"), "[]");
}

TEST(Market, OrderRefusals) {
  AccountsHarness h;
  ASSERT_EQ(run(h.st(), order(h, "alice", 1, "1.000 HIVE", "1.000 HBD")), "");
  struct Case {
    std::string op;
    std::string refusal;
  } cases[] = {
      {order(h, "alice", 2, "500.000 HIVE", "1.000 HBD"),
       "Account alice does not have sufficient funds for balance adjustment. Required: "
       "-500.000 HIVE, Available: 499.000 HIVE"},
      {order(h, "alice", 1, "1.000 HIVE", "1.000 HBD"), "limit order alice/1 already exists"},
      {order(h, "alice", 3, "1.000 HIVE", "1.000 HBD", false, 0),
       "Limit order has to expire after head block time."},
      {order(h, "alice", 3, "1.000 HIVE", "1.000 HBD", false, 28 * 86400 + 1),
       "Limit Order Expiration must not be more than 28 days in the future"},
      {order(h, "bob", 3, "1.000 HBD", "5.000 HIVE", true),
       "Cancelling order because it was not filled."},
      {order(h, "nobody", 3, "1.000 HIVE", "1.000 HBD"), "Account nobody doesn't exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(run(h.st(), c.op), c.refusal);
  }
  // A fill-or-kill order that fills is taken.
  EXPECT_EQ(run(h.st(), order(h, "bob", 4, "1.000 HBD", "1.000 HIVE", true)), "");
  EXPECT_EQ(balances(h, "bob"), "251.000 HIVE 49.000 HBD");
}

// The virtual operations of blocks first..last, each as its JSON text.
// The stored virtual operations of blocks first..last (not the producer
// reward every block has).
std::vector<std::string> virtualOps(AccountsHarness& h, uint32_t first, uint32_t last) {
  std::vector<std::string> out;
  Result<std::vector<state::VirtualOpData>> ops = h.st().StoredVirtualOps(first, last);
  EXPECT_TRUE(ops.has_value());
  if (ops) {
    for (const state::VirtualOpData& op : *ops) out.push_back(json::Write(op.op).value_or("?"));
  }
  return out;
}

uint32_t headNumber(AccountsHarness& h) { return h.st().GetDynamicProperties()->head_block_number; }

TEST(Market, FillsCancelsAndExpiriesLeaveTheirVirtualOperationsAndBuckets) {
  AccountsHarness h;
  const uint32_t block = headNumber(h) + 1;
  ASSERT_EQ(run(h.st(), order(h, "alice", 1, "100.000 HIVE", "25.000 HBD", false, 30)), "");
  ASSERT_EQ(run(h.st(), order(h, "bob", 7, "10.000 HBD", "20.000 HIVE")), "");
  ASSERT_EQ(run(h.st(), order(h, "bob", 8, "1.000 HBD", "10.000 HIVE")), "");
  ASSERT_EQ(run(h.st(), R"(["limit_order_cancel",{"owner":"bob","orderid":8}])"), "");
  EXPECT_EQ(virtualOps(h, block, block),
            (std::vector<std::string>{
                R"(["fill_order",{"current_owner":"bob","current_orderid":7,)"
                R"("current_pays":"10.000 HBD","open_owner":"alice","open_orderid":1,)"
                R"("open_pays":"40.000 HIVE"}])",
                R"(["limit_order_cancelled",{"seller":"bob","orderid":8,)"
                R"("amount_back":"1.000 HBD"}])"}));
  EXPECT_EQ(balances(h, "bob"), "290.000 HIVE 40.000 HBD");

  // One bucket of each size holds the fill.
  const std::string buckets = h.Call("condenser_api.get_market_history",
                                     R"([15,"2000-01-01T00:00:00","2100-01-01T00:00:00"])");
  EXPECT_NE(buckets.find(R"("seconds":15,"hive":{"high":40000,"low":40000,"open":40000,)"
                         R"("close":40000,"volume":40000},"non_hive":{"high":10000,)"),
            std::string::npos)
      << buckets;
  EXPECT_EQ(h.Call("market_history_api.get_market_history",
                   R"({"bucket_seconds":3600,"start":"2000-01-01T00:00:00",)"
                   R"("end":"2000-01-02T00:00:00"})"),
            R"({"buckets":[]})");

  // alice's remainder comes back in the first block at or after her
  // expiration, 30 s after the head: the tenth block from it.
  Result<uint32_t> moved = chain::AdvanceChain(h.st(), 9);
  ASSERT_TRUE(moved.has_value());
  EXPECT_TRUE(state::GetLimitOrder(h.st(), "alice", 1).has_value());
  ASSERT_TRUE(chain::AdvanceChain(h.st(), 1).has_value());
  EXPECT_FALSE(state::GetLimitOrder(h.st(), "alice", 1).has_value());
  EXPECT_EQ(balances(h, "alice"), "460.000 HIVE 110.000 HBD");
  EXPECT_EQ(virtualOps(h, block + 1, block + 9),
            (std::vector<std::string>{R"(["limit_order_cancelled",{"seller":"alice","orderid":1,)"
                                      R"("amount_back":"60.000 HIVE"}])"}));
  EXPECT_EQ(h.Call("condenser_api.get_open_orders", R"(["alice"])"), "[]");
}

TEST(Market, ReadMethodsInBothForms) {
  AccountsHarness h;
  ASSERT_EQ(run(h.st(), order(h, "alice", 1, "100.000 HIVE", "25.000 HBD")), "");
  ASSERT_EQ(run(h.st(), order(h, "alice", 2, "10.000 HIVE", "5.000 HBD")), "");
  ASSERT_EQ(run(h.st(), order(h, "bob", 3, "1.000 HBD", "10.000 HIVE")), "");
  const std::string created = state::GetLimitOrder(h.st(), "alice", 1)->created;
  // Asks cheapest first; the database_api book lists asks first.
  const std::string book = h.Call("database_api.get_order_book", R"({"limit":1})");
  EXPECT_EQ(book, R"({"asks":[{"order_price":{"base":{"amount":"100000","precision":3,)"
                  R"("nai":"@@000000021"},"quote":{"amount":"25000","precision":3,)"
                  R"("nai":"@@000000013"}},"real_price":"0.25000000000000000","hive":100000,)"
                  R"("hbd":25000,"created":")" +
                      created +
                      R"("}],"bids":[{"order_price":{"base":{"amount":"1000","precision":3,)"
                      R"("nai":"@@000000013"},"quote":{"amount":"10000","precision":3,)"
                      R"("nai":"@@000000021"}},"real_price":"0.10000000000000001","hive":10000,)"
                      R"("hbd":1000,"created":")" +
                      created + R"("}]})");
  const std::string mh = h.Call("market_history_api.get_order_book", R"({"limit":5})");
  EXPECT_EQ(mh.find(R"({"bids":[)"), 0u) << mh;
  const std::string by_price =
      h.Call("database_api.list_limit_orders", R"({"start":null,"limit":10,"order":"by_price"})");
  // HIVE sellers first, the most HIVE per HBD first; then HBD sellers.
  EXPECT_LT(by_price.find(R"("orderid":1)"), by_price.find(R"("orderid":2)")) << by_price;
  EXPECT_LT(by_price.find(R"("orderid":2)"), by_price.find(R"("orderid":3)")) << by_price;
  const std::string by_account = h.Call("database_api.list_limit_orders",
                                        R"({"start":["alice",2],"limit":10,"order":"by_account"})");
  EXPECT_EQ(by_account.find(R"("orderid":1,)"), std::string::npos) << by_account;
  EXPECT_NE(by_account.find(R"("orderid":3,)"), std::string::npos) << by_account;
  EXPECT_EQ(h.Call("condenser_api.get_market_history_buckets", "[]"), "[15,60,300,3600,86400]");
  EXPECT_EQ(h.Call("market_history_api.get_volume", "{}"),
            R"({"hive_volume":{"amount":"0","precision":3,"nai":"@@000000021"},)"
            R"("hbd_volume":{"amount":"0","precision":3,"nai":"@@000000013"}})");
  // Limits beyond the most are refused, bad params too.
  EXPECT_EQ(h.Call("condenser_api.get_order_book", "[501]"),
            "<error -32602 Invalid parameters: limit 501 is over the maximum of 500>");
  EXPECT_EQ(h.Call("condenser_api.get_trade_history", R"(["x","y",1])"),
            "<error -32602 Invalid parameters>");
  EXPECT_EQ(h.Call("database_api.list_limit_orders", R"({"limit":1,"order":"by_name"})"),
            "<error -32602 Invalid parameters>");
}

}  // namespace
}  // namespace quillfin::rpc
