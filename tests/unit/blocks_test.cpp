#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "account_keys.h"
#include "base/timetext.h"
#include "blocks_harness.h"
#include "crypto/asset.h"
#include "crypto/block_header.h"
#include "crypto/signature.h"
#include "json/parse.h"
#include "json/write.h"
#include "state/head.h"
#include "state/state.h"
#include "state/witnesses.h"

namespace quillfin::rpc {
namespace {

using testing::ActiveKey;
using testing::PostingKey;

using quillfin::testing::BlocksHarness;
using quillfin::testing::WithoutTimestamps;
using state::BlockID;

// What the harness prints for refused params. Rows compare with the full text, so both the code
// and the message are fixed.
constexpr char kInvalid[] = "<error -32602 Invalid parameters>";

// Parses a JSON array written in a test into its elements. They are returned by value because the
// document that holds them ends with this function. Text that does not parse is recorded as a
// failure and gives an empty list.
std::vector<json::Value> values(std::string_view array_text) {
  Result<json::Document> doc = json::Parse(array_text);
  EXPECT_TRUE(doc.has_value()) << array_text;
  return doc ? doc->root().items() : std::vector<json::Value>{};
}

// The key that signed a block answer's header: recovered from its
// witness_signature over the digest of the header it answers.
std::string recoveredSigner(const std::string& answer) {
  Result<json::Document> doc = json::Parse(answer);
  if (!doc) return "unreadable: " + answer;
  const json::Value& b = doc->root().Find("block") ? *doc->root().Find("block") : doc->root();
  Result<int64_t> stamp = ParseTimeText(b.Find("timestamp")->as_string());
  if (!stamp) return "bad timestamp";
  crypto::BlockHeader header{b.Find("previous")->as_string(), *stamp,
                             b.Find("witness")->as_string(),
                             b.Find("transaction_merkle_root")->as_string()};
  Result<keycodec::Sha256Digest> digest = crypto::BlockHeaderDigest(header);
  if (!digest) return digest.error().message();
  Result<std::string> key =
      crypto::RecoverPublicKey(b.Find("witness_signature")->as_string(), *digest);
  if (!key) return key.error().message();
  if (!crypto::IsCanonicalSignature(b.Find("witness_signature")->as_string())) return "high S";
  return *key;
}

// The answer with its signature replaced by "S" (it signs the timestamp).
std::string withoutSignature(const std::string& text) {
  static const std::regex kSignature(R"re("witness_signature":"[0-9a-f]{130}")re");
  return std::regex_replace(text, kSignature, R"("witness_signature":"S")");
}

// A member of a JSON answer as compact text.
std::string member(const std::string& answer, std::string_view key) {
  // Problems come back as text starting with "<", which no JSON value does, so they fail the
  // caller's comparison and show the reason in its output.
  Result<json::Document> doc = json::Parse(answer);
  if (!doc) return "<not json: " + answer + ">";
  const json::Value* v = doc->root().Find(key);
  if (v == nullptr) return "<no " + std::string(key) + ">";
  // A string member keeps its JSON quotes here, so callers compare it with quoted(...) and not
  // with the bare text.
  Result<std::string> text = json::Write(*v);
  return text ? *text : "<unwritable>";
}

// Adds the quotes that member() leaves on strings. It escapes nothing, so it suits plain text such
// as block ids.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The block the block and header methods pick for each params form; nullopt
// where they must refuse.
TEST(BlocksTest, BlockNumberParamForms) {
  struct Case {
    const char* params;
    std::optional<uint32_t> want;
  };
  const Case cases[] = {
      {"[100000001]", 100000001},
      {"[0]", 0},
      {"[7, 8]", 7},
      {"[4294967295]", 4294967295u},
      {R"({"block_num":100000001})", 100000001},
      {R"({"Block_Num":12,"extra":"x"})", 12},
      {R"([{"block_num":9}])", 9},
      {R"([{"block_num":9},{"block_num":3}])", 9},
      {R"([{}])", 0},
      {R"([{"block_num":0}])", 0},
      {R"({"block_num":0})", std::nullopt},
      {R"({})", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
      {"[-1]", std::nullopt},
      {"[1.5]", std::nullopt},
      {"[1.0]", std::nullopt},
      {"[1e3]", std::nullopt},
      {"[4294967296]", std::nullopt},
      {R"(["5"])", std::nullopt},
      {R"([5, "x"])", std::nullopt},
      {R"([{"block_num":5}, 3])", std::nullopt},
      {R"({"block_num":-1})", std::nullopt},
      {R"({"block_num":2.5})", std::nullopt},
      {R"({"block_num":"5"})", std::nullopt},
      {"5", std::nullopt},
      {R"("5")", std::nullopt},
  };
  BlocksHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    for (const char* method : {"condenser_api.get_block", "database_api.get_block_header"}) {
      SCOPED_TRACE(method);
      std::string answer = h.Call(method, c.params);
      if (!c.want) {
        EXPECT_EQ(answer, kInvalid);
        continue;
      }
      uint32_t n = *c.want;
      if (std::string(method).ends_with("header")) {
        EXPECT_EQ(member(answer, "previous"),
                  quoted(n <= 1 ? std::string(40, '0') : BlockID(n - 1)));
      } else {
        EXPECT_EQ(member(answer, "block_id"), quoted(BlockID(n)));
      }
    }
  }
}

TEST(BlocksTest, BlockObjectListsItsTransactions) {
  BlocksHarness h;
  auto save = [&](std::string id, uint32_t block, uint32_t num, std::string_view ops, bool lists) {
    state::TransactionData tx;
    tx.transaction_id = std::move(id);
    tx.block_num = block;
    tx.transaction_num = num;
    tx.ref_block_num = 7;
    tx.ref_block_prefix = 9;
    tx.expiration = "2030-01-01T00:00:00";
    tx.operations = values(ops);
    if (lists) {
      tx.extensions.emplace();
      tx.signatures = std::vector<std::string>{"1f00"};
    }
    Status s = h.st().SaveTransaction(tx);
    ASSERT_TRUE(s.has_value()) << s.error().message();
  };
  // Key order ("aa" < "zz") differs from position order on purpose.
  save("aa", 100000001, 2, R"([{"type":"vote_operation","value":{"weight":100}}])", true);
  save("zz", 100000001, 1,
       R"([["transfer",{"to":"bob","from":"alice","amount":"1.000 HIVE","n":5}]])", false);
  save("other", 100000002, 1, "[]", true);

  // Each operation in the form of the API asked, whichever form it was sent in.
  // condenser also names each transaction's id, block and position. The
  // seeded witness signs with its active key.
  const std::string signing_key = ActiveKey(*h.st().GetAccount("initminer"));
  auto block = [&](const std::string& transfer, const std::string& vote, bool legacy) {
    const std::string named = legacy ? R"("block_num":100000001,)" : "";
    auto tail = [legacy](const char* id, int num) {
      return legacy ? std::string(R"(,"transaction_id":")") + id + R"(","transaction_num":)" +
                          std::to_string(num)
                    : std::string();
    };
    return R"({"block_id":")" + BlockID(100000001) + R"(","extensions":[],"previous":")" +
           BlockID(100000000) + R"(","signing_key":")" + signing_key +
           R"(",)"
           R"("timestamp":"T","transaction_ids":["zz","aa"],)"
           R"("transaction_merkle_root":"0000000000000000000000000000000000000000",)"
           // Lists never filled are answered as [].
           R"("transactions":[{)" +
           named +
           R"("expiration":"2030-01-01T00:00:00","extensions":[],)"
           R"("operations":[)" +
           transfer + R"(],"ref_block_num":7,"ref_block_prefix":9,"signatures":[])" +
           tail("zz", 1) + "},{" + named +
           R"("expiration":"2030-01-01T00:00:00","extensions":[],"operations":[)" + vote +
           R"(],"ref_block_num":7,"ref_block_prefix":9,"signatures":["1f00"])" + tail("aa", 2) +
           "}],"
           R"("witness":"initminer","witness_signature":"S"})";
  };
  const std::string legacy =
      block(R"(["transfer",{"amount":"1.000 HIVE","from":"alice","n":5,"to":"bob"}])",
            R"(["vote",{"weight":100}])", true);
  const std::string want =
      block(R"({"type":"transfer_operation","value":{"amount":{"amount":"1000","precision":3,)"
            R"("nai":"@@000000021"},"from":"alice","n":5,"to":"bob"}})",
            R"({"type":"vote_operation","value":{"weight":100}})", false);

  const std::string condenser = h.Call("condenser_api.get_block", "[100000001]");
  const std::string appbase = h.Call("database_api.get_block", R"({"block_num":100000001})");
  const std::string wrapped = h.Call("block_api.get_block", R"([{"block_num":100000001}])");
  EXPECT_EQ(withoutSignature(WithoutTimestamps(condenser)), legacy);
  EXPECT_EQ(withoutSignature(WithoutTimestamps(appbase)), want);
  EXPECT_EQ(withoutSignature(WithoutTimestamps(wrapped)), R"({"block":)" + want + "}");
  // The signature is the witness's over the header answered.
  for (const std::string* answer : {&condenser, &appbase, &wrapped}) {
    EXPECT_EQ(recoveredSigner(*answer), signing_key);
  }

  // The timestamp is the block's own: 3 s per block back from the head's
  // time, the same after the head moves on.
  auto stampOf = [&h](const char* number) {
    return json::Parse(h.Call("condenser_api.get_block", number))
        ->root()
        .Find("timestamp")
        ->as_string();
  };
  const state::DynamicProperties head = h.Head();
  const int64_t head_time = *ParseTimeText(head.time);
  const std::string first = stampOf("[100000001]");
  EXPECT_EQ(*ParseTimeText(first), head_time - 3 * (int64_t{head.head_block_number} - 100000001));
  ASSERT_TRUE(state::AdvanceHead(h.st(), 7).has_value());
  EXPECT_EQ(stampOf("[100000001]"), first);
  EXPECT_EQ(json::Parse(h.Call("block_api.get_block_header", R"({"block_num":100000001})"))
                ->root()
                .Find("header")
                ->Find("timestamp")
                ->as_string(),
            first);

  // Far beyond the head: a block all the same, without transactions.
  std::string far = h.Call("condenser_api.get_block", "[4000000000]");
  EXPECT_EQ(member(far, "transactions"), "[]");
  EXPECT_EQ(member(far, "transaction_ids"), "[]");
}

TEST(BlocksTest, HeadersAndThePreviousChain) {
  BlocksHarness h;
  const std::string want = R"({"extensions":[],"previous":")" + BlockID(41) +
                           R"(","timestamp":"T","transaction_merkle_root":)"
                           R"("0000000000000000000000000000000000000000","witness":"initminer"})";
  EXPECT_EQ(WithoutTimestamps(h.Call("condenser_api.get_block_header", "[42]")), want);
  EXPECT_EQ(WithoutTimestamps(h.Call("block_api.get_block_header", R"({"block_num":42})")),
            R"({"header":)" + want + "}");

  for (uint32_t n : {1u, 100000000u, 4294967294u}) {
    SCOPED_TRACE(n);
    std::string block = h.Call("condenser_api.get_block", "[" + std::to_string(n) + "]");
    std::string next = h.Call("condenser_api.get_block", "[" + std::to_string(n + 1) + "]");
    EXPECT_EQ(member(next, "previous"), member(block, "block_id"));
  }
  // Block 1 follows the genesis.
  EXPECT_EQ(member(h.Call("condenser_api.get_block", "[1]"), "previous"),
            quoted(std::string(40, '0')));
}

// The first and last block of a range answer, and how many it holds.
std::string rangeSummary(const std::string& answer) {
  Result<json::Document> doc = json::Parse(answer);
  // An answer without "blocks", such as an error, is returned unchanged, so a row can expect
  // kInvalid in the same column as a summary.
  if (!doc || doc->root().Find("blocks") == nullptr) return answer;
  const std::vector<json::Value>& blocks = doc->root().Find("blocks")->items();
  // front() and back() below need at least one block.
  if (blocks.empty()) return "empty";
  auto num = [](const json::Value& b) {
    // A block id starts with the block number as 8 hex digits: 05f5e100 reads back as 100000000.
    return std::to_string(std::stoul(b.Find("block_id")->as_string().substr(0, 8), nullptr, 16));
  };
  return std::to_string(blocks.size()) + " blocks " + num(blocks.front()) + ".." +
         num(blocks.back());
}

TEST(BlocksTest, BlockRanges) {
  struct Case {
    const char* params;
    const char* want;
  };
  const Case cases[] = {
      {R"({"starting_block_num":100000000,"count":3})", "3 blocks 100000000..100000002"},
      {R"({"starting_block_num":100000000,"count":1000})", "1000 blocks 100000000..100000999"},
      {R"({"starting_block_num":100000000,"count":1001})",
       "<error -32602 Invalid parameters: limit 1001 is over the maximum of 1000>"},
      {R"([{"starting_block_num":5,"count":2}])", "2 blocks 5..6"},
      {R"([{"starting_block_num":5,"count":2},{"count":9}])", "2 blocks 5..6"},
      {R"({"starting_block_num":4294967290,"count":6})", "6 blocks 4294967290..4294967295"},
      {R"({"starting_block_num":100000000,"count":0})", kInvalid},
      {R"({"starting_block_num":100000000})", kInvalid},
      {R"({"starting_block_num":0,"count":1})", kInvalid},
      {R"({"starting_block_num":4294967295,"count":2})", kInvalid},
      {R"({"starting_block_num":-1,"count":2})", kInvalid},
      {R"({"starting_block_num":1,"count":1.5})", kInvalid},
      {"[]", kInvalid},
      {"", kInvalid},
      {"[5, 2]", kInvalid},
  };
  BlocksHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(rangeSummary(h.Call("block_api.get_block_range", c.params)), c.want);
  }

  // Blocks of a range carry their transactions like single blocks of the
  // same API form do.
  state::TransactionData tx;
  tx.transaction_id = "t1";
  tx.block_num = 6;
  ASSERT_TRUE(h.st().SaveTransaction(tx).has_value());
  std::string range = h.Call("block_api.get_block_range", R"({"starting_block_num":5,"count":2})");
  EXPECT_EQ(
      WithoutTimestamps(range),
      WithoutTimestamps(R"({"blocks":[)" + h.Call("database_api.get_block", R"({"block_num":5})") +
                        "," + h.Call("database_api.get_block", R"({"block_num":6})") + "]}"));
}

TEST(BlocksTest, HeadRecordStateAndInfo) {
  BlocksHarness h;
  state::DynamicProperties head = h.Head();
  head.head_block_number = 123456789;
  head.head_block_id = BlockID(123456789);
  head.time = "2031-02-03T04:05:06";
  head.last_irreversible_block_num = 123456779;
  head.total_vesting_fund_hive.Read("");  // read back as the default
  h.SetHead(head);

  // The stored members and the fixed figures of a real node's answer, in its
  // order: supplies agree with the 0.250 HBD median price, rates with the
  // chain properties.
  EXPECT_EQ(h.Call("condenser_api.get_dynamic_global_properties", ""),
            R"({"head_block_number":123456789,"head_block_id":")" + BlockID(123456789) +
                R"(","time":"2031-02-03T04:05:06","current_witness":"initminer",)"
                R"("total_pow":514415,"num_pow_witnesses":172,)"
                R"("virtual_supply":"502530174.882 HIVE","current_supply":"462530174.882 HIVE",)"
                R"("init_hbd_supply":"0.000 HBD","current_hbd_supply":"10000000.000 HBD",)"
                R"("total_vesting_fund_hive":"200000000.000 HIVE",)"
                R"("total_vesting_shares":"400000000000.000000 VESTS",)"
                R"("total_reward_fund_hive":"0.000 HIVE","total_reward_shares2":"0",)"
                R"("pending_rewarded_vesting_shares":"0.000000 VESTS",)"
                R"("pending_rewarded_vesting_hive":"0.000 HIVE","hbd_interest_rate":1500,)"
                R"("hbd_print_rate":10000,"maximum_block_size":65536,)"
                R"("current_aslot":123456789,)"
                R"("recent_slots_filled":"340282366920938463463374607431768211455",)"
                R"("participation_count":128,"last_irreversible_block_num":123456779,)"
                R"("vote_power_reserve_rate":10,"delegation_return_period":432000,)"
                R"("reverse_auction_seconds":0,"available_account_subsidies":24661202,)"
                R"("hbd_stop_percent":2000,"hbd_start_percent":2000,)"
                R"("next_maintenance_time":"2031-02-03T05:05:06",)"
                R"("last_budget_time":"2031-02-03T04:05:06",)"
                R"("next_daily_maintenance_time":"2031-02-04T04:05:06",)"
                R"("content_reward_percent":6500,"vesting_reward_percent":1500,)"
                R"("proposal_fund_percent":1000,"dhf_interval_ledger":"0.000 HBD",)"
                R"("downvote_pool_percent":2500,"current_remove_threshold":200,)"
                R"("early_voting_seconds":86400,"mid_voting_seconds":172800,)"
                R"("max_consecutive_recurrent_transfer_failures":10,)"
                R"("max_recurrent_transfer_end_date":730,"min_recurrent_transfers_recurrence":24,)"
                R"("max_open_recurrent_transfers":255})");

  // The database form: "id" first, then the same members with NAI assets.
  Result<json::Value> legacy =
      json::ParseValue(h.Call("condenser_api.get_dynamic_global_properties", ""));
  Result<json::Value> appbase =
      json::ParseValue(h.Call("database_api.get_dynamic_global_properties", R"({"ignored":1})"));
  ASSERT_TRUE(legacy && appbase);
  ASSERT_EQ(appbase->members().size(), 45u);
  EXPECT_EQ(appbase->members().front().first, "id");
  for (size_t i = 0; i < legacy->members().size(); ++i) {
    const json::Member& l = legacy->members()[i];
    const json::Member& a = appbase->members()[i + 1];
    SCOPED_TRACE(l.first);
    EXPECT_EQ(a.first, l.first);
    Result<json::Value> nai = l.second.is_string() ? crypto::AssetObject(l.second.as_string())
                                                   : Result<json::Value>(Fail("no asset"));
    EXPECT_TRUE(a.second == (nai ? *nai : l.second));
  }
  EXPECT_EQ(*json::Write(*appbase->Find("total_vesting_shares")),
            R"({"amount":"400000000000000000","nai":"@@000000037","precision":6})");

  EXPECT_EQ(h.Call("hive.db_head_state", "[]"),
            R"({"db_head_block":123456789,"db_head_time":"2031-02-03 04:05:06"})");
  EXPECT_EQ(h.Call("hive.get_info", ""),
            R"({"database_head_block":123456789,"database_patch_date":"2031-02-03T04:05:06",)"
            R"("database_patched_to_revision":"quillfin","database_schema_version":2,)"
            R"("hivemind_git_date":"2031-02-03T04:05:06","hivemind_git_rev":"quillfin",)"
            R"("hivemind_version":"quillfin-0.1.0"})");
  EXPECT_EQ(WithoutTimestamps(h.Call("debug_node_api.debug_get_head_block", "")),
            WithoutTimestamps(h.Call("block_api.get_block", "[123456789]")));

  // Every change of the stored head shows at once, in both forms.
  head.head_block_number = 123456790;
  head.time = "2031-02-03T04:05:09";
  head.total_vesting_shares.Read("400000000001.000000 VESTS");
  h.SetHead(head);
  for (const char* method : {"condenser_api.get_dynamic_global_properties",
                             "database_api.get_dynamic_global_properties"}) {
    SCOPED_TRACE(method);
    Result<json::Value> moved = json::ParseValue(h.Call(method, ""));
    ASSERT_TRUE(moved);
    EXPECT_EQ(*json::Write(*moved->Find("head_block_number")), "123456790");
    EXPECT_EQ(moved->Find("next_maintenance_time")->as_string(), "2031-02-03T05:05:09");
    EXPECT_NE(json::Write(*moved->Find("total_vesting_shares"))->find("400000000001"),
              std::string::npos);
  }
}

// Separates three kinds of trouble: a bad transaction record is passed over, a bad head record
// fails the methods that read the head, and a closed store fails the block and range methods.
TEST(BlocksTest, StoreFailuresAnswerInternalError) {
  BlocksHarness h;
  // One unreadable transaction leaves the blocks readable without it.
  ASSERT_TRUE(h.st().PutRaw("tx:broken", "not json").has_value());
  std::string block = h.Call("condenser_api.get_block", "[1]");
  EXPECT_FALSE(block.starts_with("<error")) << block;
  EXPECT_NE(block.find(R"("transactions":[])"), std::string::npos) << block;
  std::string range = h.Call("block_api.get_block_range", R"({"starting_block_num":1,"count":2})");
  EXPECT_TRUE(range.starts_with(R"({"blocks":[{"block_id")")) << range;
  // Headers touch no store.
  EXPECT_FALSE(h.Call("condenser_api.get_block_header", "[1]").starts_with("<error"));

  // Valid JSON but not an object, so the head record fails when it is read as a record and not
  // when it is parsed.
  ASSERT_TRUE(h.st().PutRaw("props", "[]").has_value());
  for (const char* method : {"condenser_api.get_dynamic_global_properties", "hive.db_head_state",
                             "hive.get_info", "debug_node_api.debug_get_head_block"}) {
    SCOPED_TRACE(method);
    std::string answer = h.Call(method, "");
    // Only the code is fixed here; the message after it is left open.
    EXPECT_TRUE(answer.starts_with("<error -32603 ")) << answer;
  }

  // This must stay the last step, since the store cannot be written or read afterwards. The head
  // record is still broken at this point, yet the block methods report the closed database.
  ASSERT_TRUE(h.st().Close());
  EXPECT_EQ(h.Call("condenser_api.get_block", "[1]"), "<error -32603 database is closed>");
  EXPECT_EQ(h.Call("block_api.get_block_range", R"({"starting_block_num":1,"count":2})"),
            "<error -32603 database is closed>");
}

}  // namespace
}  // namespace quillfin::rpc
