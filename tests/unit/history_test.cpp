#include "rpc/history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/timetext.h"
#include "content_harness.h"
#include "json/parse.h"

namespace quillfin::rpc {
namespace {

using quillfin::testing::ContentHarness;

constexpr char kTransfer[] =
    R"(["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":"carol"}])";

TEST(ParseBlockNumAndVirtual, Forms) {
  struct Case {
    const char* params;
    uint32_t block;
    bool only_virtual;
  };
  const Case cases[] = {
      {"[5]", 5, false},
      {"[5.9]", 5, false},
      {"[-1]", 4294967295u, false},
      {"[-1.5]", 4294967295u, false},
      {"[4294967299]", 3, false},
      {"[1e20]", static_cast<uint32_t>(static_cast<unsigned __int128>(1e20)), false},
      {R"(["abc"])", 0, false},
      {R"(["7",true])", 0, true},
      {"[5,true]", 5, true},
      {R"([5,"true"])", 5, false},
      {"[5,false,true]", 5, false},
      {"[]", 0, false},
      {R"({"block_num":7,"only_virtual":true})", 7, true},
      {R"({"BLOCK_NUM":7})", 7, false},
      {R"({"block_num":4294967295})", 4294967295u, false},
      {R"({"block_num":4294967296})", 0, false},
      {R"({"block_num":-1})", 0, false},
      {R"({"block_num":5.5})", 0, false},
      {R"({"block_num":5,"only_virtual":"yes"})", 0, false},
      {"{}", 0, false},
      {"null", 0, false},
      {"12", 0, false},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Result<json::Document> doc = json::Parse(*c.params ? c.params : "0");
    ASSERT_TRUE(doc.has_value());
    BlockNumAndVirtual got = parseBlockNumAndVirtual(*c.params ? doc->root() : json::Value());
    EXPECT_EQ(got.block_num, c.block);
    EXPECT_EQ(got.only_virtual, c.only_virtual);
  }
}

// The head time pinHead sets for the seeded head block, 100000000.
constexpr char kPinnedHeadTime[] = "2024-01-02T03:04:05";

// Sets the seeded head's time to kPinnedHeadTime, so blocks have known times.
void pinHead(ContentHarness& h) {
  Result<state::DynamicProperties> props = h.st().GetDynamicProperties();
  ASSERT_TRUE(props.has_value());
  ASSERT_EQ(props->head_block_number, 100000000u);
  props->time = kPinnedHeadTime;
  ASSERT_TRUE(h.st().SaveDynamicProperties(*props).has_value());
}

// The entry written for an operation, with the harness's transaction fields,
// dated with its block's time after pinHead: 3 s per block.
std::string entry(uint32_t block, const std::string& op, int op_in_trx, const std::string& id,
                  uint32_t trx_in_block) {
  const std::string time =
      FormatTimeText(*ParseTimeText(kPinnedHeadTime) + 3 * (int64_t{block} - 100000000));
  return R"({"block":)" + std::to_string(block) + R"(,"op":)" + op + R"(,"op_in_trx":)" +
         std::to_string(op_in_trx) + R"(,"timestamp":")" + time + R"(","trx_id":")" + id +
         R"(","trx_in_block":)" + std::to_string(trx_in_block) + R"(,"virtual_op":false})";
}

// The transfer as it reads back from the store: members sorted.
constexpr char kTransferStored[] =
    R"(["transfer",{"amount":"1.000 HIVE","from":"alice","memo":"carol","to":"bob"}])";

// The transfer in the hf26 form account_history_api answers.
constexpr char kTransferHf26[] =
    R"({"type":"transfer_operation","value":{"amount":{"amount":"1000","precision":3,)"
    R"("nai":"@@000000021"},"from":"alice","memo":"carol","to":"bob"}})";

TEST(AccountHistory, BothShapes) {
  ContentHarness h;
  pinHead(h);
  h.Tx("t1", 100000001, 1, std::string("[") + kTransfer + "]");
  const std::string e = entry(100000001, kTransferStored, 0, "t1", 1);
  EXPECT_EQ(h.Call("condenser_api.get_account_history", R"(["bob",-1,10])"), "[[0," + e + "]]");
  EXPECT_EQ(h.Call("account_history_api.get_account_history", R"({"account":"alice","limit":10})"),
            R"({"history":[[0,)" + entry(100000001, kTransferHf26, 0, "t1", 1) + "]]}");
  EXPECT_EQ(h.Call("condenser_api.get_account_history", R"(["ali",-1,10])"), "[]");
  EXPECT_EQ(h.Call("account_history_api.get_account_history", R"(["nobody"])"),
            R"({"history":[]})");
  for (const char* params : {"[]", "{}", R"({"limit":5})", "[5,1,2]", ""}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("condenser_api.get_account_history", params),
              "<error -32602 Invalid parameters>");
    EXPECT_EQ(h.Call("account_history_api.get_account_history", params),
              "<error -32602 Invalid parameters>");
  }
}

TEST(AccountHistory, NewestPageOldestFirstAndLimits) {
  ContentHarness h;
  // Stored block by block, as broadcasts store them: history numbers follow
  // the storing order. Two transactions of one block first.
  h.Tx("zz-first", 100000005, 1, R"([["vote",{"voter":"alice","weight":1}]])");
  h.Tx("aa-second", 100000005, 2, R"([["vote",{"voter":"alice","weight":2}]])");
  for (int i = 0; i < 30; ++i) {
    h.Tx("t" + std::to_string(i), 100000010 + i, 1,
         R"([["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":"m)" +
             std::to_string(i) + R"("}]])");
  }
  // 600 operations of one transaction, for the cap of 500.
  std::string many = "[";
  for (int i = 0; i < 600; ++i) many += std::string(i ? "," : "") + R"(["vote",{"voter":"eve"}])";
  h.Tx("many", 100000100, 1, many + "]");

  Result<json::Value> answer =
      json::ParseValue(h.Call("condenser_api.get_account_history", R"(["alice",-1,10])"));
  ASSERT_TRUE(answer.has_value() && answer->is_array());
  ASSERT_EQ(answer->items().size(), 10u);
  // The newest ten, oldest first, numbered by alice's own sequence: 0 and 1
  // are the votes of the older block, 2 to 31 the transfers.
  std::vector<std::string> ids;
  for (size_t i = 0; i < answer->items().size(); ++i) {
    const json::Value& pair = answer->items()[i];
    ASSERT_EQ(pair.items().size(), 2u);
    EXPECT_EQ(pair.items()[0].as_double(), static_cast<double>(22 + i));
    ids.push_back(pair.items()[1].Find("trx_id")->as_string());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"t20", "t21", "t22", "t23", "t24", "t25", "t26", "t27",
                                           "t28", "t29"}));

  // start picks the newest entry; filters keep operations by wire id (vote
  // 0, transfer 2; ids from 64 in the high word), as numbers or texts.
  struct Page {
    const char* params;
    std::string want;  // index:trx_id, ...
  } pages[] = {
      {R"(["alice",5,3])", "3:t1,4:t2,5:t3"},
      {R"(["alice",1,10])", "0:zz-first,1:aa-second"},
      {R"(["alice",0,1])", "0:zz-first"},
      {R"({"account":"alice","start":3,"limit":2})", "2:t0,3:t1"},
      {R"(["alice",40,2])", "30:t28,31:t29"},
      {R"(["alice",-5,2])", "30:t28,31:t29"},
      {R"(["alice",-1,3,1,null])", "0:zz-first,1:aa-second"},
      {R"(["alice",-1,2,"4",null])", "30:t28,31:t29"},
      {R"(["alice",3,5,"5"])", "0:zz-first,1:aa-second,2:t0,3:t1"},
      {R"(["alice",-1,2,0,1])", ""},
      {R"(["alice",-1,2,0,0])", "30:t28,31:t29"},
      {R"({"account":"alice","limit":1,"operation_filter_low":1})", "1:aa-second"},
      {R"({"account":"alice","limit":1,"operation_filter_low":"1","operation_filter_high":null})",
       "1:aa-second"},
  };
  for (const Page& p : pages) {
    SCOPED_TRACE(p.params);
    for (const char* method :
         {"condenser_api.get_account_history", "account_history_api.get_account_history"}) {
      Result<json::Value> got = json::ParseValue(h.Call(method, p.params));
      ASSERT_TRUE(got.has_value());
      const json::Value* list = got->is_array() ? &*got : got->Find("history");
      ASSERT_NE(list, nullptr);
      std::string text;
      for (const json::Value& pair : list->items()) {
        text += (text.empty() ? "" : ",") +
                std::to_string(static_cast<int>(pair.items()[0].as_double())) + ":" +
                pair.items()[1].Find("trx_id")->as_string();
      }
      EXPECT_EQ(text, p.want);
    }
  }

  struct Case {
    const char* params;
    size_t want;
  };
  const Case cases[] = {
      {R"(["alice",100])", 32},    {R"(["alice"])", 20},
      {R"(["alice",-1,3])", 3},    {R"({"account":"alice","limit":0})", 20},
      {R"(["eve",-1,1000])", 600}, {R"({"account":"eve","limit":501})", 501},
      {R"(["eve",-1,499])", 499},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Result<json::Value> got =
        json::ParseValue(h.Call("account_history_api.get_account_history", c.params));
    ASSERT_TRUE(got.has_value());
    const json::Value* history = got->Find("history");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->items().size(), c.want);
  }
  // A Hive node lists up to 1,000 entries and refuses more: nothing is cut
  // short without a word.
  for (const char* params :
       {R"(["eve",-1,1001])", R"({"account":"eve","limit":100000})", R"(["eve",-1,1e300])"}) {
    SCOPED_TRACE(params);
    for (const char* method :
         {"account_history_api.get_account_history", "condenser_api.get_account_history"}) {
      EXPECT_TRUE(h.Call(method, params).starts_with("<error -32602 Invalid parameters: limit "))
          << h.Call(method, params);
      EXPECT_TRUE(h.Call(method, params).ends_with(" is over the maximum of 1000>"));
    }
  }
}

TEST(OpsInBlock, PositionsAndForms) {
  ContentHarness h;
  pinHead(h);
  const std::string op1 = R"(["vote",{"voter":"alice","weight":1}])";
  const std::string op2 = R"(["comment",{"author":"alice","permlink":"p"}])";
  h.Tx("two", 100000007, 1, "[" + op1 + "," + op2 + "]");
  h.Tx("other", 100000008, 1, "[" + op1 + "]");
  const std::string op1_stored = R"(["vote",{"voter":"alice","weight":1}])";
  const std::string op2_stored = R"(["comment",{"author":"alice","permlink":"p"}])";
  const std::string ops = "[" + entry(100000007, op1_stored, 0, "two", 1) + "," +
                          entry(100000007, op2_stored, 1, "two", 1) + "]";
  // account_history_api answers the hf26 form.
  const std::string op1_hf26 = R"({"type":"vote_operation","value":{"voter":"alice","weight":1}})";
  const std::string op2_hf26 =
      R"({"type":"comment_operation","value":{"author":"alice","permlink":"p"}})";
  const std::string hf26_ops = "[" + entry(100000007, op1_hf26, 0, "two", 1) + "," +
                               entry(100000007, op2_hf26, 1, "two", 1) + "]";

  for (const char* params : {"[100000007]", "[100000007.9,false]", R"({"block_num":100000007})"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("account_history_api.get_ops_in_block", params),
              R"({"ops":)" + hf26_ops + "}");
    EXPECT_EQ(h.Call("condenser_api.get_ops_in_block", params), ops);
  }
  // History shows the same operations at the same positions.
  EXPECT_EQ(h.Call("account_history_api.get_account_history", R"(["alice",1,2])"),
            R"({"history":[[0,)" + entry(100000007, op1_hf26, 0, "two", 1) + "],[1," +
                entry(100000007, op2_hf26, 1, "two", 1) + "]]}");
  EXPECT_EQ(h.Call("condenser_api.get_account_history", R"(["alice",-1,3])"),
            "[[0," + entry(100000007, op1_stored, 0, "two", 1) + "],[1," +
                entry(100000007, op2_stored, 1, "two", 1) + "],[2," +
                entry(100000008, op1_stored, 0, "other", 1) + "]]");

  for (const char* params :
       {"[100000007,true]", R"({"block_num":100000007,"only_virtual":true})", "[42]"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("account_history_api.get_ops_in_block", params), R"({"ops":[]})");
    EXPECT_EQ(h.Call("condenser_api.get_ops_in_block", params), "[]");
  }
  for (const char* params : {"[0]", "[]", "{}", R"(["abc"])", "[4294967296]", ""}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("account_history_api.get_ops_in_block", params),
              "<error -32602 Invalid parameters>");
    EXPECT_EQ(h.Call("condenser_api.get_ops_in_block", params),
              "<error -32602 Invalid parameters>");
  }
}

TEST(EnumVirtualOps, FixedEmptyPage) {
  ContentHarness h;
  h.Tx("t", 100000001, 1, std::string("[") + kTransfer + "]");
  for (const char* params : {"", R"({"block_range_begin":1,"block_range_end":200000000})", "[1]"}) {
    EXPECT_EQ(
        h.Call("account_history_api.enum_virtual_ops", params),
        R"({"next_block_range_begin":0,"next_operation_begin":"0","ops":[],"ops_by_block":[]})");
  }
}

TEST(HistoryStoreFailure, AnUnreadableTransactionIsLeftOut) {
  ContentHarness h;
  h.Tx("t", 5, 1, std::string("[") + kTransfer + "]");
  struct Case {
    const char* method;
    const char* params;
  } cases[] = {
      {"condenser_api.get_account_history", R"(["alice",-1,10])"},
      {"account_history_api.get_account_history", R"(["alice",-1,10])"},
      {"condenser_api.get_ops_in_block", "[5,false]"},
      {"account_history_api.get_ops_in_block", "[5,false]"},
  };
  std::vector<std::string> before;
  for (const Case& c : cases) before.push_back(h.Call(c.method, c.params));
  ASSERT_TRUE(h.st().PutRaw("tx:broken", "[1,").has_value());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].method);
    EXPECT_NE(before[i].find("alice"), std::string::npos) << before[i];
    EXPECT_EQ(h.Call(cases[i].method, cases[i].params), before[i]);
  }
  // A store that cannot be read answers its error.
  ASSERT_TRUE(h.st().Close());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(h.Call(c.method, c.params), "<error -32603 database is closed>");
  }
}

}  // namespace
}  // namespace quillfin::rpc
