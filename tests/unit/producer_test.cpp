#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <sstream>
#include <string>

#include "blocks_harness.h"
#include "log_capture.h"
#include "producer/block_producer.h"
#include "state/state.h"

namespace quillfin::producer {
namespace {

using quillfin::testing::BlocksHarness;
using quillfin::testing::CapturedStderr;

// Each step moves the head by one block; a streak of failing steps is logged
// once, and the step that works again says so.
TEST(ProducerTest, StepsAndFailureStreaks) {
  BlocksHarness h;
  boost::asio::io_context ioc;
  BlockProducer producer(ioc, h.st());
  producer.Produce();
  producer.Produce();
  EXPECT_EQ(h.Head().head_block_number, 100000002u);
  EXPECT_EQ(h.Head().head_block_id, state::BlockID(100000002));

  state::DynamicProperties good = h.Head();
  std::string logged = CapturedStderr([&] {
    ASSERT_TRUE(h.st().PutRaw("props", "not json").has_value());
    for (int i = 0; i < 3; ++i) producer.Produce();
    EXPECT_EQ(h.RawHead(), "not json");
    h.SetHead(good);
    producer.Produce();
  });
  EXPECT_EQ(h.Head().head_block_number, 100000003u);
  // The producer's own lines, without their time stamps.
  std::string said;
  std::istringstream lines(logged);
  for (std::string line; std::getline(lines, line);) {
    if (size_t at = line.find(" block production"); at != std::string::npos) {
      said += line.substr(line.rfind(' ', at - 1) + 1) + "\n";
    }
  }
  EXPECT_EQ(said,
            "ERRO block production failed: invalid JSON: Problem while parsing an atom starting "
            "with the letter 'n'\n"
            "INFO block production resumed\n");
}

}  // namespace
}  // namespace quillfin::producer
