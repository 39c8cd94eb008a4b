#include "state/head.h"

#include <gtest/gtest.h>

#include <string>

#include "base/timetext.h"
#include "blocks_harness.h"
#include "json/parse.h"
#include "state/state.h"

namespace quillfin::state {
namespace {

using quillfin::testing::BlocksHarness;

TEST(HeadTest, AdvanceFromTheSeededHead) {
  BlocksHarness h;
  Result<int64_t> seeded = ParseTimeText(h.Head().time);
  ASSERT_TRUE(seeded.has_value());
  Result<uint32_t> head = AdvanceHead(h.st(), 1);
  ASSERT_TRUE(head.has_value()) << head.error().message();
  EXPECT_EQ(*head, 100000001u);
  DynamicProperties props = h.Head();
  EXPECT_EQ(props.head_block_number, 100000001u);
  EXPECT_EQ(props.last_irreversible_block_num, 99999991u);
  EXPECT_EQ(props.head_block_id, BlockID(100000001));
  // The id the block queries give for the same number.
  Result<json::Document> block = json::Parse(h.Call("condenser_api.get_block", "[100000001]"));
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(props.head_block_id, block->root().Find("block_id")->as_string());
  Result<int64_t> time = ParseTimeText(props.time);
  ASSERT_TRUE(time.has_value()) << props.time;
  EXPECT_EQ(*time, *seeded + 3);

  // Many blocks at once: 3 s per block ahead, however far that is past now.
  ASSERT_EQ(AdvanceHead(h.st(), 400), 100000401u);
  EXPECT_EQ(h.Head().last_irreversible_block_num, 100000391u);
  EXPECT_EQ(h.Head().head_block_id, BlockID(100000401));
  time = ParseTimeText(h.Head().time);
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(*time, *seeded + 3 * 401);
}

// A block's time follows from the head's number and time, 3 s per block,
// and stays what it was as the head moves on; time anchors (a restart that
// found the wall clock ahead) date the blocks from them on.
TEST(HeadTest, BlockTimes) {
  DynamicProperties props;
  props.head_block_number = 1000;
  props.time = "2027-01-01T00:00:00";
  const int64_t head = *ParseTimeText(props.time);
  EXPECT_EQ(BlockTime(props, 1000), head);
  EXPECT_EQ(BlockTime(props, 990), head - 30);
  EXPECT_EQ(BlockTime(props, 1001), head + 3);
  EXPECT_EQ(BlockTimeText(props, 980), "2026-12-31T23:59:00");
  props.time_anchors = std::vector<TimeAnchor>{{0, head - 3000}, {500, head + 86400}};
  const struct {
    uint32_t block;
    int64_t time;
  } cases[] = {{0, head - 3000},
               {499, head - 3000 + 3 * 499},
               {500, head + 86400},
               {501, head + 86403},
               {4294967295u, head + 86400 + 3 * (4294967295LL - 500)}};
  for (const auto& c : cases) EXPECT_EQ(BlockTime(props, c.block), c.time) << c.block;
}

// A restart later than the stored head time goes on from the wall clock:
// the head and the blocks before it keep their times, the next block is 3 s
// after the wall clock; a head time ahead of the wall clock (generated
// blocks) is kept as it is.
TEST(HeadTest, ResumeClock) {
  BlocksHarness h;
  DynamicProperties props = h.Head();
  props.time = "2026-01-01T00:00:00";
  h.SetHead(props);
  const uint32_t n = props.head_block_number;
  const std::string before = BlockTimeText(h.Head(), n - 5);
  const int64_t now = *ParseTimeText("2026-01-08T00:00:00");
  ASSERT_TRUE(ResumeClock(h.st(), now).has_value());
  EXPECT_EQ(h.Head().time, "2026-01-01T00:00:00");
  EXPECT_EQ(BlockTimeText(h.Head(), n), "2026-01-01T00:00:00");
  EXPECT_EQ(BlockTimeText(h.Head(), n - 5), before);
  EXPECT_EQ(BlockTimeText(h.Head(), n + 1), "2026-01-08T00:00:03");
  ASSERT_EQ(AdvanceHead(h.st(), 2), n + 2);
  EXPECT_EQ(h.Head().time, "2026-01-08T00:00:06");
  EXPECT_EQ(BlockTimeText(h.Head(), n), "2026-01-01T00:00:00");
  EXPECT_EQ(BlockTimeText(h.Head(), n - 5), before);

  // A second restart, later again: the earlier anchors stay.
  ASSERT_TRUE(ResumeClock(h.st(), now + 600).has_value());
  EXPECT_EQ(h.Head().time, "2026-01-08T00:00:06");
  EXPECT_EQ(BlockTimeText(h.Head(), n + 3), "2026-01-08T00:10:03");
  EXPECT_EQ(BlockTimeText(h.Head(), n + 1), "2026-01-08T00:00:03");
  EXPECT_EQ(BlockTimeText(h.Head(), n - 5), before);

  // A block being filled keeps the time its transactions were answered with.
  TransactionData tx;
  tx.transaction_id = "aa";
  tx.block_num = n + 3;
  tx.expiration = "2030-01-01T00:00:00";
  ASSERT_TRUE(h.st().SaveTransaction(tx).has_value());
  ASSERT_TRUE(ResumeClock(h.st(), now + 1200).has_value());
  EXPECT_EQ(BlockTimeText(h.Head(), n + 3), "2026-01-08T00:10:03");
  EXPECT_EQ(BlockTimeText(h.Head(), n + 4), "2026-01-08T00:20:03");

  // Ahead of the wall clock: nothing changes.
  const std::string stored = h.RawHead();
  ASSERT_TRUE(ResumeClock(h.st(), now).has_value());
  EXPECT_EQ(h.RawHead(), stored);
}

// Block numbers end at 2^32 - 1: a move past it is refused, naming the
// limit, and leaves the head record as it was (the producer's steps too).
TEST(HeadTest, NoBlockNumberPassesTheLast) {
  BlocksHarness h;
  DynamicProperties props = h.Head();
  props.head_block_number = kMaxBlockNumber - 1;
  h.SetHead(props);
  ASSERT_EQ(AdvanceHead(h.st(), 1), kMaxBlockNumber);
  const std::string stored = h.RawHead();
  for (uint32_t count : {1u, 2u, kMaxBlockNumber}) {
    SCOPED_TRACE(count);
    Result<uint32_t> head = AdvanceHead(h.st(), count);
    ASSERT_FALSE(head.has_value());
    EXPECT_EQ(head.error().message(),
              "block " + std::to_string(uint64_t{kMaxBlockNumber} + count) +
                  " would pass the last block number, 4294967295: 4294967295 + " +
                  std::to_string(count) + " blocks");
    EXPECT_EQ(h.RawHead(), stored);
  }
}

// A head of 10 or less keeps its last irreversible block; past 10 it trails
// the head by 10.
TEST(HeadTest, LastIrreversibleBlockOfLowHeads) {
  struct Case {
    uint32_t head;
    uint32_t count;
    uint32_t want_head;
    uint32_t want_irreversible;
  };
  // From 10, one block gives 11 and 11 - 10 = 1, the value already stored; two blocks give 12 and
  // so 2, the first visible move.
  const Case cases[] = {
      {3, 4, 7, 1}, {7, 3, 10, 1}, {10, 1, 11, 1}, {10, 2, 12, 2}, {5, 10, 15, 5},
  };
  BlocksHarness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.head << " + " << c.count);
    // Each round overwrites both numbers, so the rows do not depend on each other although they
    // share one store.
    DynamicProperties props = h.Head();
    props.head_block_number = c.head;
    props.last_irreversible_block_num = 1;
    h.SetHead(props);
    ASSERT_EQ(AdvanceHead(h.st(), c.count), c.want_head);
    EXPECT_EQ(h.Head().head_block_number, c.want_head);
    EXPECT_EQ(h.Head().last_irreversible_block_num, c.want_irreversible);
    EXPECT_EQ(h.Head().head_block_id, BlockID(c.want_head));
  }
}

TEST(HeadTest, ReplacesAStaleIdAndStoresVestingDefaults) {
  BlocksHarness h;
  // A head record written without its vesting and supply texts gets the
  // read defaults stored.
  ASSERT_TRUE(h.st()
                  .PutRaw("props",
                          R"({"head_block_number":100000005,"head_block_id":"x",)"
                          R"("time":"2020-01-01T00:00:00","last_irreversible_block_num":1})")
                  .has_value());
  ASSERT_EQ(AdvanceHead(h.st(), 1), 100000006u);
  DynamicProperties head = h.Head();
  EXPECT_EQ(h.RawHead(), R"({"head_block_number":100000006,"head_block_id":")" +
                             BlockID(100000006) + R"(","time":")" + head.time +
                             R"(","last_irreversible_block_num":99999996,)"
                             R"("total_vesting_fund_hive":"200000000.000 HIVE",)"
                             R"("total_vesting_shares":"400000000000.000000 VESTS",)"
                             R"("current_supply":"462530174.882 HIVE",)"
                             R"("current_hbd_supply":"10000000.000 HBD"})");
}

TEST(HeadTest, UnreadableHeadFailsAndWritesNothing) {
  BlocksHarness h;
  ASSERT_TRUE(h.st().PutRaw("props", "not json").has_value());
  Result<uint32_t> head = AdvanceHead(h.st(), 1);
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().message(),
            "invalid JSON: Problem while parsing an atom starting with the letter 'n'");
  // The bad text must survive: the record is parsed before anything is written.
  EXPECT_EQ(h.RawHead(), "not json");
}

}  // namespace
}  // namespace quillfin::state
