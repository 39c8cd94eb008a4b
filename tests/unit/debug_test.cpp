#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/timetext.h"
#include "blocks_harness.h"
#include "json/parse.h"
#include "state/head.h"
#include "state/state.h"

namespace quillfin::rpc {
namespace {

using quillfin::testing::BlocksHarness;

TEST(DebugTest, GenerateBlocksCounts) {
  struct Case {
    const char* params;
    uint32_t blocks;
  };
  const Case cases[] = {
      {"[5]", 5},
      {R"(["key", 5])", 5},
      {"[10000]", 10000},
      // A year of blocks in one call costs only what falls due in it.
      {"[10512000]", 10512000},
      {"[]", 1},
      {"", 1},
      {"null", 1},
      {R"(["key", 7, 1])", 7},
      // The named form debug tooling sends.
      {R"({"debug_key":"k","count":5})", 5},
      {R"({"COUNT":3})", 3},
      {R"([{"debug_key":"k","count":4}])", 4},
      {R"(["key", {"count":6}])", 6},
      {R"([9, {"count":4}])", 9},
      {R"({"debug_key":"k"})", 1},
  };
  BlocksHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    uint32_t before = h.Head().head_block_number;
    EXPECT_EQ(h.Call("debug_node_api.debug_generate_blocks", c.params),
              std::to_string(before + c.blocks));
    EXPECT_EQ(h.Head().head_block_number, before + c.blocks);
  }
  // Anything but a whole number from 1 to the last block number is refused,
  // and nothing is generated.
  struct Bad {
    const char* params;
    const char* given;
  };
  const Bad bad[] = {
      {"[-1]", "-1"},
      {"[0]", "0"},
      {"[null]", "null"},
      {R"(["10"])", R"("10")"},
      {R"(["key"])", R"("key")"},
      {R"(["key", "10"])", R"("10")"},
      {"[4294967296]", "4294967296"},
      {"[4294967301]", "4294967301"},
      {"[18446744073709551616]", "18446744073709551616"},
      {"[1e300]", "1e300"},
      {"[1e400]", "1e400"},
      {"[2.9]", "2.9"},
      {"[1.0e0]", "1.0e0"},
      {"[true]", "true"},
      {R"(["key", 0, 5])", "0"},
      {R"({"count":0})", "0"},
      {R"({"count":"5"})", R"("5")"},
      {R"({"count":null})", "null"},
      {R"([{"count":-20000}])", "-20000"},
      {R"("7")", R"("7")"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.params);
    uint32_t before = h.Head().head_block_number;
    EXPECT_EQ(h.Call("debug_node_api.debug_generate_blocks", c.params),
              std::string("<error -32602 Invalid parameters: the block count must be a whole "
                          "number from 1 to 4294967295, not ") +
                  c.given + ">");
    EXPECT_EQ(h.Head().head_block_number, before);
  }
}

// No block number passes 2^32 - 1: generation is refused there, naming the
// limit, and the head stays where it was.
TEST(DebugTest, GenerationStopsAtTheLastBlockNumber) {
  BlocksHarness h;
  state::DynamicProperties head = h.Head();
  head.head_block_number = 4294967290;
  h.SetHead(head);
  EXPECT_EQ(h.Call("debug_node_api.debug_generate_blocks", "[5]"), "4294967295");
  EXPECT_EQ(h.Call("debug_node_api.debug_generate_blocks", "[1]"),
            "<error -32000 block 4294967296 would pass the last block number, 4294967295: "
            "4294967295 + 1 blocks>");
  EXPECT_THAT(h.Call("debug_node_api.debug_generate_blocks_until", R"(["2099-01-01T00:00:00"])"),
              ::testing::StartsWith("<error -32000 block "));
  EXPECT_THAT(h.Call("debug_node_api.debug_generate_blocks_until", R"(["2099-01-01T00:00:00"])"),
              ::testing::HasSubstr(" would pass the last block number, 4294967295: 4294967295 + "));
  EXPECT_THAT(h.Call("debug_node_api.debug_generate_blocks", "[4294967295]"),
              ::testing::StartsWith("<error -32000 block 8589934590 would pass the last block "
                                    "number, 4294967295"));
  EXPECT_EQ(h.Head().head_block_number, 4294967295u);
  EXPECT_EQ(h.Head().last_irreversible_block_num, 4294967285u);
}

TEST(DebugTest, GeneratedHeadRecord) {
  BlocksHarness h;
  uint32_t start = h.Head().head_block_number;
  ASSERT_EQ(start, 100000000u);
  const int64_t start_time = *ParseTimeText(h.Head().time);
  ASSERT_EQ(h.Call("debug_node_api.debug_generate_blocks", R"(["key", 42])"), "100000042");
  state::DynamicProperties head = h.Head();
  EXPECT_EQ(head.last_irreversible_block_num, 100000032u);
  // The id of the head block, as the block queries give it.
  EXPECT_EQ(head.head_block_id, state::BlockID(100000042));
  Result<json::Value> block = json::ParseValue(h.Call("condenser_api.get_block", "[100000042]"));
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->Find("block_id")->as_string(), head.head_block_id);
  Result<json::Value> props =
      json::ParseValue(h.Call("condenser_api.get_dynamic_global_properties", ""));
  ASSERT_TRUE(props.has_value());
  EXPECT_EQ(props->Find("head_block_id")->as_string(), head.head_block_id);
  Result<int64_t> time = ParseTimeText(head.time);
  ASSERT_TRUE(time.has_value()) << head.time;
  EXPECT_EQ(*time, start_time + 42 * 3);  // 3 s per generated block

  // The last irreversible block stays put while the head is 10 or less.
  head.head_block_number = 3;
  head.last_irreversible_block_num = 1;
  h.SetHead(head);
  ASSERT_EQ(h.Call("debug_node_api.debug_generate_blocks", "[4]"), "7");
  EXPECT_EQ(h.Head().head_block_id, state::BlockID(7));
  EXPECT_EQ(h.Head().last_irreversible_block_num, 1u);
  ASSERT_EQ(h.Call("debug_node_api.debug_generate_blocks", "[3]"), "10");
  EXPECT_EQ(h.Head().last_irreversible_block_num, 1u);
  ASSERT_EQ(h.Call("debug_node_api.debug_generate_blocks", "[1]"), "11");
  EXPECT_EQ(h.Head().last_irreversible_block_num, 1u);
  EXPECT_EQ(h.Head().head_block_id.size(), 40u);
}

TEST(DebugTest, GenerateUntilATime) {
  constexpr char kHeadTime[] = "2030-01-01T00:00:00";
  struct Case {
    const char* params;
    int64_t blocks;  // -1: the head is answered unchanged and nothing is written
  };
  const Case cases[] = {
      {R"(["2030-01-01T00:00:10"])", 3},
      {R"(["2030-01-01T00:00:02"])", 1},
      {R"(["2030-01-01T00:00:05.9"])", 1},
      {R"(["2030-01-01T00:00:06.1"])", 2},
      {R"(["2030-01-01T00:00:00.5"])", 1},
      {R"(["2031-01-01T00:00:00"])", 10512000},
      {R"(["2030-01-01T00:00:00"])", -1},
      {R"(["1970-01-01T00:00:00"])", -1},
      {"[]", -1},
      {"[5]", -1},
      {"", -1},
      {R"({"until":"2031-01-01T00:00:00"})", -1},
  };
  BlocksHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    state::DynamicProperties head = h.Head();
    head.time = kHeadTime;
    h.SetHead(head);
    std::string before = h.RawHead();
    std::string answer = h.Call("debug_node_api.debug_generate_blocks_until", c.params);
    if (c.blocks < 0) {
      EXPECT_EQ(answer, std::to_string(head.head_block_number));
      EXPECT_EQ(h.RawHead(), before);
    } else {
      EXPECT_EQ(answer, std::to_string(head.head_block_number + c.blocks));
      // The head time becomes now, not the target.
      EXPECT_NE(h.Head().time, kHeadTime);
    }
  }

  for (const char* bad :
       {R"(["tomorrow"])", R"(["2030-02-30T00:00:00"])", R"(["2030-01-01T00:00:10Z"])"}) {
    SCOPED_TRACE(bad);
    std::string before = h.RawHead();
    std::string answer = h.Call("debug_node_api.debug_generate_blocks_until", bad);
    EXPECT_TRUE(answer.starts_with("<error -32602 parsing time ")) << answer;
    EXPECT_EQ(h.RawHead(), before);
  }

  // An unreadable head time counts from now.
  state::DynamicProperties head = h.Head();
  head.time = "garbled";
  h.SetHead(head);
  std::string target = "[\"" + FormatTimeText(NowUnix() + 300) + "\"]";
  Result<json::Document> answer =
      json::Parse(h.Call("debug_node_api.debug_generate_blocks_until", target));
  ASSERT_TRUE(answer.has_value());
  uint64_t generated = *answer->root().as_uint64() - head.head_block_number;
  EXPECT_GE(generated, 99u);
  EXPECT_LE(generated, 100u);
}

TEST(DebugTest, StoreFailuresAnswerInternalError) {
  BlocksHarness h;
  ASSERT_TRUE(h.st().PutRaw("props", "{\"head_block_number\":\"x\"}").has_value());
  for (auto [method, params] :
       {std::pair{"debug_node_api.debug_generate_blocks", "[1]"},
        std::pair{"debug_node_api.debug_generate_blocks_until", R"(["2099-01-01T00:00:00"])"}}) {
    SCOPED_TRACE(method);
    std::string answer = h.Call(method, params);
    EXPECT_TRUE(answer.starts_with("<error -32603 ")) << answer;
  }
  EXPECT_EQ(h.RawHead(), "{\"head_block_number\":\"x\"}");
}

// Producer steps and generations running at once: every head move is kept.
TEST(DebugTest, ConcurrentHeadMovesAreAllKept) {
  constexpr int kSteps = 200;
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 50;
  constexpr uint32_t kBlocksPerCall = 3;
  BlocksHarness h;
  uint32_t start = h.Head().head_block_number;

  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kSteps; ++i) EXPECT_TRUE(state::AdvanceHead(h.st(), 1).has_value());
  });
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCallsPerThread; ++i) {
        std::string answer = h.Call("debug_node_api.debug_generate_blocks", "[3]");
        EXPECT_FALSE(answer.starts_with("<error")) << answer;
      }
    });
  }
  // The threads use the harness by reference, and the total is final only once they have finished.
  for (std::thread& t : threads) t.join();

  // 200 single steps plus 8 * 50 * 3 = 1200 generated blocks make 1400. Two moves that started
  // from the same head and overwrote each other would leave the sum short.
  EXPECT_EQ(h.Head().head_block_number,
            start + kSteps + kThreads * kCallsPerThread * kBlocksPerCall);
}

}  // namespace
}  // namespace quillfin::rpc
