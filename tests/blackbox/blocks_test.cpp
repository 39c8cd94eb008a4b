// The block producer inside the real server: the head stays put until the
// first tick, then moves with a regular id that the block queries agree with,
// as does the id that debug generation stores.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

struct Head {
  uint64_t number = 0;
  std::string id;
};

Head readHead(const Server& s) {
  json::Value answer = s.Call("condenser_api.get_dynamic_global_properties", "[]");
  const json::Value* result = answer.Find("result");
  if (result == nullptr) return {};
  return Head{result->Find("head_block_number")->as_uint64().value_or(0),
              result->Find("head_block_id")->as_string()};
}

// Polls the head until its number passes `after`; number 0 on time-out.
Head waitForHeadAbove(const Server& s, uint64_t after) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    Head head = readHead(s);
    if (head.number > after) return head;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

std::string blockIdOf(const Server& s, uint64_t n) {
  json::Value answer = s.Call("block_api.get_block", "[" + std::to_string(n) + "]");
  const json::Value* result = answer.Find("result");
  if (result == nullptr || result->Find("block") == nullptr) return "<no block>";
  return result->Find("block")->Find("block_id")->as_string();
}

TEST(BlocksBlackbox, ProducerMovesTheHead) {
  Server s;
  ASSERT_TRUE(s.running());
  EXPECT_NE(s.Stderr().find("INFO Block Generator: Active (producing mock blocks every 3s)\n"),
            std::string::npos);
  Head seeded = readHead(s);
  ASSERT_EQ(seeded.number, 100000000u) << "the first step comes 3 s after start";

  Head stepped = waitForHeadAbove(s, seeded.number);
  ASSERT_EQ(stepped.number, seeded.number + 1);
  EXPECT_TRUE(std::regex_match(stepped.id, std::regex("05f5e101[0-9a-f]{32}"))) << stepped.id;
  EXPECT_EQ(stepped.id, blockIdOf(s, stepped.number));

  std::string generated = s.Result("debug_node_api.debug_generate_blocks", R"(["key",5])");
  // Generation stores the regular id of the new head at once.
  Head debug = readHead(s);
  ASSERT_EQ(generated, std::to_string(debug.number));
  EXPECT_EQ(debug.id, blockIdOf(s, debug.number));

  Head next = waitForHeadAbove(s, debug.number);
  ASSERT_EQ(next.number, debug.number + 1);
  EXPECT_EQ(next.id, blockIdOf(s, next.number));
}

// Generation takes whole counts from 1 to the last block number and refuses
// every other one without moving the head; a count that would take the head
// past the last block number is refused with the limit named.
TEST(BlocksBlackbox, GenerationCounts) {
  Server s;
  ASSERT_TRUE(s.running());
  struct Case {
    const char* params;
    int64_t blocks;  // -1: refused with -32602
  };
  const Case cases[] = {
      {"[1]", 1},
      {"[10000]", 10000},
      {"[250000]", 250000},
      {R"(["", 3])", 3},
      {R"({"count":2})", 2},
      {"[]", 1},
      {"[-1]", -1},
      {"[0]", -1},
      {"[null]", -1},
      {R"(["10"])", -1},
      {R"({"count":0})", -1},
      {"[4294967296]", -1},
      {"[4294967301]", -1},
      {"[18446744073709551616]", -1},
      {"[1e300]", -1},
      {"[1e400]", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const uint64_t before = readHead(s).number;
    const std::string answer = s.Result("debug_node_api.debug_generate_blocks", c.params);
    const uint64_t after = readHead(s).number;
    if (c.blocks < 0) {
      EXPECT_TRUE(
          answer.starts_with("<error -32602 Invalid parameters: the block count must be "
                             "a whole number from 1 to 4294967295, not "))
          << answer;
      // The producer may step in between, by one block.
      EXPECT_LE(after - before, 1u);
    } else {
      EXPECT_GE(std::stoull(answer) - before, static_cast<uint64_t>(c.blocks));
      EXPECT_LE(std::stoull(answer) - before, static_cast<uint64_t>(c.blocks) + 1);
    }
  }
}

}  // namespace
}  // namespace quillfin::testing
