/*
 * Checks the conversion between date text and whole Unix seconds in both directions. A table
 * drives ParseTimeText, and the closing checks cover the way back and ParseTimeTextFractional,
 * which keeps the fraction that ParseTimeText accepts and drops.
 */
#include "base/timetext.h"

#include <gtest/gtest.h>

namespace quillfin {
namespace {

TEST(TimeText, ReadsAndWrites) {
  struct Case {
    const char* text;
    bool ok;
    int64_t seconds;
  };
  // Fractions are cut, not rounded: even .99999999999999999999 leaves 1704067200. February 29
  // passes in 2024 but not in 2023.
  const Case cases[] = {
      {"1970-01-01T00:00:00", true, 0},
      {"2024-01-01T00:00:00", true, 1704067200},
      {"2024-01-01T00:00:00.5", true, 1704067200},
      {"2024-01-01T00:00:00,25", true, 1704067200},
      {"2024-01-01T00:00:00.99999999999999999999", true, 1704067200},
      {"2024-02-29T23:59:59", true, 1709251199},
      {"2023-02-29T00:00:00", false, 0},
      {"2024-02-30T00:00:00", false, 0},
      {"2024-01-01T00:00:00Z", false, 0},
      {"2024-01-01T00:00:00+01:00", false, 0},
      {"2024-01-01 00:00:00", false, 0},
      {"2024-01-01T24:00:00", false, 0},
      {"2024-01-01T00:00:00.", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<int64_t> t = ParseTimeText(c.text);
    // Stops the test on a mismatch, so *t is not read from an empty result.
    ASSERT_EQ(t.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*t, c.seconds);
    }
  }
  EXPECT_EQ(FormatTimeText(1704067200), "2024-01-01T00:00:00");
  EXPECT_EQ(FormatTimeText(1709251199), "2024-02-29T23:59:59");
  EXPECT_DOUBLE_EQ(*ParseTimeTextFractional("1970-01-01T00:00:10.5"), 10.5);
}

}  // namespace
}  // namespace quillfin
