/*
 * Checks how a quota text becomes a CPU count, then how the usable count reacts to the thread's
 * affinity. The first test is a plain table; the second changes real scheduler state, so it saves
 * the mask, narrows it and puts it back.
 */
#include "base/cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <string>

namespace quillfin {
namespace {

TEST(Cpus, QuotaOfCpuMax) {
  struct Case {
    std::string text;
    std::optional<unsigned> want;
  };
  // No value stands for both "max" and malformed text. Otherwise quota / period rounds up and is
  // at least 1: 0 / 100000 still gives 1.
  const Case cases[] = {
      {"max 100000\n", std::nullopt},
      {"max", std::nullopt},
      {"200000 100000\n", 2},
      {"200000 100000", 2},
      {"150000 100000\n", 2},  // 1.5 CPUs round up
      {"100001 100000\n", 2},
      {"100000 100000\n", 1},
      {"50000 100000\n", 1},  // less than one CPU is still one thread
      {"1 100000\n", 1},
      {"0 100000\n", 1},
      {"400000\n", 4},  // period left out: 100000
      {"1600000 400000\n", 4},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"abc 100000", std::nullopt},
      {"200000 0", std::nullopt},
      {"200000 x", std::nullopt},
      {"-200000 100000", std::nullopt},
      {"200000  100000", std::nullopt},
      {"200000 100000 7", std::nullopt},
      {"2e5 100000", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    EXPECT_EQ(CpusFromCpuMax(c.text), c.want);
  }
}

TEST(Cpus, UsableCpusFollowsTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  unsigned all = UsableCpus();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, static_cast<unsigned>(CPU_COUNT(&saved)));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(UsableCpus(), 1u);
  // Pid 0 means the calling thread, so without this step later tests on it would stay pinned to
  // one CPU.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace
}  // namespace quillfin
