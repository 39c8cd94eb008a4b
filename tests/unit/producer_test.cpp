#include <gtest/gtest.h>

#include <string>

#include "base/timetext.h"
#include "blocks_harness.h"
#include "json/parse.h"
#include "producer/block_producer.h"
#include "state/state.h"

namespace quillfin::producer {
namespace {

using quillfin::testing::BlocksHarness;

TEST(ProducerTest, OneStepAfterSeeding) {
  BlocksHarness h;
  BlockProducer::Step(h.st());
  state::DynamicProperties head = h.Head();
  EXPECT_EQ(head.head_block_number, 100000001u);
  EXPECT_EQ(head.last_irreversible_block_num, 99999991u);
  Result<json::Document> block = json::Parse(h.Call("condenser_api.get_block", "[100000001]"));
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(head.head_block_id, block->root().Find("block_id")->as_string());
  Result<int64_t> time = ParseTimeText(head.time);
  ASSERT_TRUE(time.has_value()) << head.time;
  EXPECT_NEAR(static_cast<double>(*time), static_cast<double>(NowUnix()), 1);

  for (int i = 0; i < 4; ++i) BlockProducer::Step(h.st());
  EXPECT_EQ(h.Head().head_block_number, 100000005u);
  EXPECT_EQ(h.Head().last_irreversible_block_num, 99999995u);
}

TEST(ProducerTest, StepReplacesAStaleIdAndStoresVestingDefaults) {
  BlocksHarness h;

  // A head record written without its vesting texts gets the read defaults
  // stored by the step.
  ASSERT_TRUE(h.st()
                  .PutRaw("props",
                          R"({"head_block_number":100000005,"head_block_id":"x",)"
                          R"("time":"2020-01-01T00:00:00","last_irreversible_block_num":1})")
                  .has_value());
  BlockProducer::Step(h.st());
  state::DynamicProperties head = h.Head();
  EXPECT_EQ(head.head_block_id, state::BlockID(100000006));
  EXPECT_EQ(h.RawHead(), R"({"head_block_number":100000006,"head_block_id":")" +
                             state::BlockID(100000006) + R"(","time":")" + head.time +
                             R"(","last_irreversible_block_num":99999996,)"
                             R"("total_vesting_fund_hive":"200000000.000 HIVE",)"
                             R"("total_vesting_shares":"400000000000.000000 VESTS"})");
}

TEST(ProducerTest, UnreadableHeadSkipsTheStep) {
  BlocksHarness h;
  ASSERT_TRUE(h.st().PutRaw("props", "not json").has_value());
  BlockProducer::Step(h.st());
  EXPECT_EQ(h.RawHead(), "not json");
}

}  // namespace
}  // namespace quillfin::producer
