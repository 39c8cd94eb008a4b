#include "rpc/history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/timetext.h"
#include "content_harness.h"
#include "json/parse.h"
#include "json/write.h"

namespace quillfin::rpc {
namespace {

using quillfin::testing::ContentHarness;

// One operation, not a list, so the tests put it in brackets to make a transaction. Its members
// are deliberately unlike the stored order: they come back sorted, as in kTransferStored.
constexpr char kTransfer[] =
    R"(["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":"carol"}])";

// The two forms follow different rules. Array numbers are cut to whole numbers and wrapped to 32
// bits, while an object must hold a whole number in range or the result is 0 and false.
TEST(ParseBlockNumAndVirtual, Forms) {
  struct Case {
    const char* params;
    uint32_t block;
    bool only_virtual;
  };
  // 4294967299 wraps to 3, since 2^32 is 4294967296, and -1.5 is cut to -1 and wraps to
  // 4294967295. 1e20 does not fit 64 bits, so its expected value goes through a 128-bit integer to
  // get the low 32 bits. In an array a flag that is not a boolean is just false; in an object it
  // voids the block number too.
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
    // An empty text is not JSON, so "0" is parsed in its place only to have a document, and the
    // parser under test is handed a default Value instead.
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
// dated with its block's time after pinHead: 3 s per block. With an
// `op_pos` (the appbase form) it carries the operation id, block << 32 |
// op_pos, as a text.
std::string entry(uint32_t block, const std::string& op, int op_in_trx, const std::string& id,
                  uint32_t trx_in_block, int op_pos = -1, bool virtual_op = false) {
  const std::string time =
      FormatTimeText(*ParseTimeText(kPinnedHeadTime) + 3 * (int64_t{block} - 100000000));
  const std::string operation_id =
      op_pos < 0
          ? ""
          : R"(,"operation_id":")" +
                std::to_string((uint64_t{block} << 32) | static_cast<uint64_t>(op_pos)) + R"(")";
  return R"({"block":)" + std::to_string(block) + R"(,"op":)" + op + R"(,"op_in_trx":)" +
         std::to_string(op_in_trx) + operation_id + R"(,"timestamp":")" + time + R"(","trx_id":")" +
         id + R"(","trx_in_block":)" + std::to_string(trx_in_block) + R"(,"virtual_op":)" +
         (virtual_op ? "true" : "false") + "}";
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
            R"({"history":[[0,)" + entry(100000001, kTransferHf26, 0, "t1", 1, 0) + "]]}");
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
  const std::string hf26_ops = "[" + entry(100000007, op1_hf26, 0, "two", 1, 0) + "," +
                               entry(100000007, op2_hf26, 1, "two", 1, 1) + "]";

  for (const char* params : {"[100000007]", "[100000007.9,false]", R"({"block_num":100000007})"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("account_history_api.get_ops_in_block", params),
              R"({"ops":)" + hf26_ops + "}");
    EXPECT_EQ(h.Call("condenser_api.get_ops_in_block", params), ops);
  }
  // History shows the same operations at the same positions.
  EXPECT_EQ(h.Call("account_history_api.get_account_history", R"(["alice",1,2])"),
            R"({"history":[[0,)" + entry(100000007, op1_hf26, 0, "two", 1, 0) + "],[1," +
                entry(100000007, op2_hf26, 1, "two", 1, 1) + "]]}");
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

// Stores `op` (legacy form) as the next virtual operation of `block`.
void Vop(ContentHarness& h, uint32_t block, const std::string& op) {
  state::VirtualOpData v;
  v.block = block;
  v.timestamp = "2024-01-02T03:04:05";
  Result<json::Value> parsed = json::ParseValue(op);
  ASSERT_TRUE(parsed.has_value()) << op;
  v.op = *parsed;
  ASSERT_TRUE(h.st().AppendVirtualOp(v).has_value());
}

// The head at 100000020, irreversible up to 100000010, with block times as
// pinHead gives them.
void headAt20(ContentHarness& h) {
  Result<state::DynamicProperties> props = h.st().GetDynamicProperties();
  ASSERT_TRUE(props.has_value());
  props->time = FormatTimeText(*ParseTimeText(kPinnedHeadTime) + 60);
  props->head_block_number = 100000020;
  props->last_irreversible_block_num = 100000010;
  ASSERT_TRUE(h.st().SaveDynamicProperties(*props).has_value());
}

// An answer's entries (a list, or the list under `member`) as
// "sequence:block:kind:op_in_trx:op_pos" ("block:kind:op_in_trx:op_pos"
// for unnumbered ones), kind without "_operation", ", "-joined; op_pos from
// the operation id (- without one).
std::string entries(const std::string& answer, const char* member = nullptr) {
  Result<json::Value> parsed = json::ParseValue(answer);
  if (!parsed) return answer;
  const json::Value* list = member ? parsed->Find(member) : &*parsed;
  if (list == nullptr || !list->is_array()) return answer;
  std::string out;
  for (const json::Value& item : list->items()) {
    std::string text;
    const json::Value* e = &item;
    if (item.is_array()) {
      text = std::to_string(static_cast<uint64_t>(item.items()[0].as_double())) + ":";
      e = &item.items()[1];
    }
    const json::Value& op = *e->Find("op");
    std::string kind = op.is_array() ? op.items()[0].as_string() : op.Find("type")->as_string();
    if (kind.ends_with("_operation")) kind.resize(kind.size() - 10);
    const json::Value* id = e->Find("operation_id");
    text += std::to_string(static_cast<uint64_t>(e->Find("block")->as_double()) % 1000) + ":" +
            kind + ":" + std::to_string(static_cast<int>(e->Find("op_in_trx")->as_double())) + ":" +
            (id ? std::to_string(std::stoull(id->as_string()) & 0xFFFFFFFF) : "-");
    out += (out.empty() ? "" : ", ") + text;
  }
  return out;
}

// A chain with a savings withdrawal requested and paid in block 1, a post
// paid out in block 3 (curated by carol), and a producer reward in the
// reversible block 15.
void fillWithVirtualOps(ContentHarness& h) {
  headAt20(h);
  h.Tx("t1", 100000001, 1,
       R"([["transfer_from_savings",{"from":"alice","request_id":1,"to":"bob",)"
       R"("amount":"4.000 HIVE","memo":""}],["vote",{"voter":"alice","author":"bob"}]])");
  Vop(h, 100000001,
      R"(["fill_transfer_from_savings",{"from":"alice","to":"bob","amount":"4.000 HIVE",)"
      R"("request_id":1,"memo":""}])");
  h.Tx("t2", 100000003, 1, R"([["vote",{"voter":"carol","author":"alice","permlink":"p"}]])");
  Vop(h, 100000003,
      R"(["curation_reward",{"curator":"carol","reward":"1.000000 VESTS","author":"alice",)"
      R"("permlink":"bob","payout_must_be_claimed":false}])");
  Vop(h, 100000003,
      R"(["author_reward",{"author":"alice","permlink":"p","hbd_payout":"0.000 HBD",)"
      R"("hive_payout":"0.000 HIVE","vesting_payout":"2.000000 VESTS",)"
      R"("curators_vesting_payout":"1.000000 VESTS","payout_must_be_claimed":false}])");
  Vop(h, 100000015, R"(["producer_reward",{"producer":"bob","vesting_shares":"0.500000 VESTS"}])");
}

TEST(VirtualOps, InTheHistoriesOfTheAccountsTheyConcernNumberedInChainOrder) {
  ContentHarness h;
  fillWithVirtualOps(h);
  struct Case {
    const char* method;
    const char* params;
    const char* want;
  } cases[] = {
      // Both sides of the fill; the author and the curator of the curation
      // reward, not "bob", its permlink; the producer of the reward.
      {"account_history_api.get_account_history", R"(["alice",-1,10])",
       "0:1:transfer_from_savings:0:0, 1:1:vote:1:1, 2:1:fill_transfer_from_savings:1:2, "
       "3:3:vote:0:0, 4:3:curation_reward:1:1, 5:3:author_reward:2:2"},
      {"account_history_api.get_account_history", R"(["bob",-1,10])",
       "0:1:transfer_from_savings:0:0, 1:1:vote:1:1, 2:1:fill_transfer_from_savings:1:2, "
       "3:15:producer_reward:1:0"},
      {"condenser_api.get_account_history", R"(["carol",-1,10])",
       "0:3:vote:0:-, 1:3:curation_reward:1:-"},
      // Filters by id: fill_transfer_from_savings 59 and curation_reward 52
      // in the low word, producer_reward 64 the high word's first bit.
      {"account_history_api.get_account_history", R"(["alice",-1,10,"576460752303423488"])",
       "2:1:fill_transfer_from_savings:1:2"},
      {"condenser_api.get_account_history",
       R"({"account":"alice","start":-1,"limit":1,"operation_filter_low":4503599627370496})",
       "4:3:curation_reward:1:-"},
      {"account_history_api.get_account_history", R"(["bob",-1,10,0,1])",
       "3:15:producer_reward:1:0"},
      {"account_history_api.get_account_history", R"(["alice",3,2])",
       "2:1:fill_transfer_from_savings:1:2, 3:3:vote:0:0"},
      // A block's operations: its transactions', then its virtual ones.
      {"account_history_api.get_ops_in_block", "[100000001,false]",
       "1:transfer_from_savings:0:0, 1:vote:1:1, 1:fill_transfer_from_savings:1:2"},
      {"condenser_api.get_ops_in_block", "[100000003,true]",
       "3:curation_reward:1:-, 3:author_reward:2:-"},
      {"account_history_api.get_ops_in_block", R"({"block_num":100000015,"only_virtual":true})",
       "15:producer_reward:1:0"},
      {"account_history_api.get_ops_in_block", R"({"block_num":100000002,"only_virtual":true})",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    const std::string answer = h.Call(c.method, c.params);
    const bool wrapped = c.method[0] == 'a';
    const char* member =
        !wrapped ? nullptr : (std::string_view(c.method).ends_with("history") ? "history" : "ops");
    EXPECT_EQ(entries(answer, member), c.want) << answer;
  }
}

TEST(VirtualOps, EntriesInBothForms) {
  ContentHarness h;
  fillWithVirtualOps(h);
  // The bodies as they read back from the store: members sorted.
  const std::string legacy =
      entry(100000001,
            R"(["fill_transfer_from_savings",{"amount":"4.000 HIVE","from":"alice","memo":"",)"
            R"("request_id":1,"to":"bob"}])",
            1, "0000000000000000000000000000000000000000", 4294967295u, -1, true);
  EXPECT_EQ(h.Call("condenser_api.get_ops_in_block", "[100000001,true]"), "[" + legacy + "]");
  const std::string hf26 = entry(
      100000001,
      R"({"type":"fill_transfer_from_savings_operation","value":{"amount":{"amount":"4000",)"
      R"("precision":3,"nai":"@@000000021"},"from":"alice","memo":"","request_id":1,"to":"bob"}})",
      1, "0000000000000000000000000000000000000000", 4294967295u, 2, true);
  EXPECT_EQ(
      h.Call("account_history_api.get_account_history", R"({"account":"bob","start":2,"limit":1})"),
      R"({"history":[[2,)" + hf26 + "]]}");
}

TEST(EnumVirtualOps, RangesPagesFiltersAndGroups) {
  ContentHarness h;
  fillWithVirtualOps(h);
  const uint64_t author_reward_id = (uint64_t{100000003} << 32) | 2;
  struct Case {
    std::string params;
    std::string want;  // the entries, then " | next block, next operation"
  } cases[] = {
      // Irreversible blocks only unless asked; the next range begins after
      // the last irreversible block.
      {R"({"block_range_begin":100000001,"block_range_end":100000020})",
       "1:fill_transfer_from_savings:1:2, 3:curation_reward:1:1, 3:author_reward:2:2 | "
       "100000011 0"},
      {R"({"block_range_begin":100000001,"block_range_end":100000020,"include_reversible":true})",
       "1:fill_transfer_from_savings:1:2, 3:curation_reward:1:1, 3:author_reward:2:2, "
       "15:producer_reward:1:0 | 100000020 0"},
      {R"({"block_range_begin":100000002,"block_range_end":100000003})", " | 100000003 0"},
      // A full page names where the next begins; that id resumes there,
      // as a number or as the text it was answered as.
      {R"({"block_range_begin":100000001,"block_range_end":100000020,"limit":2})",
       "1:fill_transfer_from_savings:1:2, 3:curation_reward:1:1 | 100000003 " +
           std::to_string(author_reward_id)},
      {R"({"block_range_begin":100000001,"block_range_end":100000020,"operation_begin":")" +
           std::to_string(author_reward_id) + R"("})",
       "3:author_reward:2:2 | 100000011 0"},
      {R"({"block_range_begin":100000001,"block_range_end":100000020,"operation_begin":)" +
           std::to_string(author_reward_id) + ",\"limit\":1}",
       "3:author_reward:2:2 | 100000011 0"},
      // filter bit n is the virtual kind 50 + n: curation_reward 52 is 4,
      // producer_reward 64 is 16384; -1 keeps all.
      {R"({"block_range_begin":1,"block_range_end":100000020,"filter":4})",
       "3:curation_reward:1:1 | 100000011 0"},
      {R"({"block_range_begin":1,"block_range_end":100000020,"filter":16384,)"
       R"("include_reversible":true})",
       "15:producer_reward:1:0 | 100000020 0"},
      {R"({"block_range_begin":100000003,"block_range_end":100000004,"filter":-1})",
       "3:curation_reward:1:1, 3:author_reward:2:2 | 100000004 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string answer = h.Call("account_history_api.enum_virtual_ops", c.params);
    Result<json::Value> parsed = json::ParseValue(answer);
    ASSERT_TRUE(parsed.has_value()) << answer;
    ASSERT_NE(parsed->Find("next_operation_begin"), nullptr) << answer;
    EXPECT_EQ(entries(answer, "ops") + " | " +
                  std::to_string(
                      static_cast<uint64_t>(parsed->Find("next_block_range_begin")->as_double())) +
                  " " + parsed->Find("next_operation_begin")->as_string(),
              c.want);
    EXPECT_EQ(json::Write(*parsed->Find("ops_by_block")).value_or(""), "[]");
  }

  // Grouped by block: each block with its time, whether it is
  // irreversible, and its operations; "ops" stays empty.
  Result<json::Value> grouped = json::ParseValue(
      h.Call("account_history_api.enum_virtual_ops",
             R"({"block_range_begin":1,"block_range_end":100000020,"group_by_block":true,)"
             R"("include_reversible":true})"));
  ASSERT_TRUE(grouped.has_value());
  EXPECT_EQ(json::Write(*grouped->Find("ops")).value_or(""), "[]");
  const json::Value& blocks = *grouped->Find("ops_by_block");
  ASSERT_EQ(blocks.items().size(), 3u);
  std::string summary;
  for (const json::Value& b : blocks.items()) {
    summary += std::to_string(static_cast<uint64_t>(b.Find("block")->as_double()) % 1000) + ":" +
               (b.Find("irreversible")->as_bool() ? "irreversible" : "reversible") + ":" +
               b.Find("timestamp")->as_string() + ":" +
               std::to_string(b.Find("ops")->items().size()) + " ";
  }
  EXPECT_EQ(summary,
            "1:irreversible:2024-01-02T03:04:08:1 3:irreversible:2024-01-02T03:04:14:2 "
            "15:reversible:2024-01-02T03:04:50:1 ");

  for (const char* params :
       {"", "[1]", R"({"block_range_end":5})", R"({"block_range_begin":"x","block_range_end":5})",
        R"({"block_range_begin":1,"block_range_end":5,"limit":0})",
        R"({"block_range_begin":1,"block_range_end":5,"group_by_block":"yes"})",
        R"({"block_range_begin":1,"block_range_end":5,"filter":"all"})"}) {
    SCOPED_TRACE(params);
    EXPECT_EQ(h.Call("account_history_api.enum_virtual_ops", params),
              "<error -32602 Invalid parameters>");
  }
  EXPECT_EQ(h.Call("account_history_api.enum_virtual_ops",
                   R"({"block_range_begin":5,"block_range_end":5})"),
            "<error -32602 Invalid parameters: block_range_end must be above "
            "block_range_begin>");
  EXPECT_EQ(h.Call("account_history_api.enum_virtual_ops",
                   R"({"block_range_begin":1,"block_range_end":5,"limit":150001})"),
            "<error -32602 Invalid parameters: limit 150001 is over the maximum of 150000>");
}

TEST(HistoryFilters, IdsOfBothTables) {
  struct Case {
    uint64_t low, high;
    const char* name;
    bool keeps;
  } cases[] = {
      {0, 0, "anything", true},
      {1, 0, "vote", true},
      {1, 0, "comment", false},
      {uint64_t{1} << 59, 0, "fill_transfer_from_savings", true},
      {uint64_t{1} << 59, 0, "transfer_from_savings", false},
      {0, 1, "producer_reward", true},
      {0, uint64_t{1} << 28, "declined_voting_rights", true},
      {UINT64_MAX, 0, "producer_reward", false},
      {UINT64_MAX, UINT64_MAX, "no_such_kind", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HistoryFilterKeeps(c.low, c.high, c.name), c.keeps);
  }
  EXPECT_EQ(OperationWireID("fill_convert_request"), 50u);
  EXPECT_EQ(OperationWireID("declined_voting_rights"), 92u);
  EXPECT_TRUE(VirtualOpsFilterKeeps(std::nullopt, "producer_reward"));
  EXPECT_TRUE(VirtualOpsFilterKeeps(uint64_t{1} << 14, "producer_reward"));
  EXPECT_FALSE(VirtualOpsFilterKeeps(uint64_t{1} << 14, "author_reward"));
  EXPECT_FALSE(VirtualOpsFilterKeeps(UINT64_MAX, "transfer"));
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
  // The answers are taken while the store is still intact, to be compared after the broken record
  // is added.
  std::vector<std::string> before;
  for (const Case& c : cases) before.push_back(h.Call(c.method, c.params));
  ASSERT_TRUE(h.st().PutRaw("tx:broken", "[1,").has_value());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].method);
    // Without this check, two answers that are both empty would pass the comparison below.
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
