#include "base/amount.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillfin {
namespace {

TEST(Amount, ParsesTheLegacyFormAsTheChainDoes) {
  struct Case {
    const char* text;
    int64_t units;
    AssetSymbol symbol;
  };
  const Case cases[] = {
      {"1.000 HIVE", 1000, AssetSymbol::kHive},
      {"  0.001 HBD\t", 1, AssetSymbol::kHbd},
      {"-100.000 HIVE", -100000, AssetSymbol::kHive},
      {"2.000000 VESTS", 2000000, AssetSymbol::kVests},
      {"3.500 STEEM", 3500, AssetSymbol::kHive},
      {"3.500 SBD", 3500, AssetSymbol::kHbd},
      {"3.500 TESTS", 3500, AssetSymbol::kHive},
      {"3.500 TBD", 3500, AssetSymbol::kHbd},
      {"12345678901234.567 HIVE", 12345678901234567, AssetSymbol::kHive},
      {"9223372036854775.807 HIVE", std::numeric_limits<int64_t>::max(), AssetSymbol::kHive},
      {"-9223372036854775.808 HIVE", std::numeric_limits<int64_t>::min(), AssetSymbol::kHive},
  };
  for (const Case& c : cases) {
    Result<Amount> a = Amount::Parse(c.text);
    ASSERT_TRUE(a) << c.text << ": " << a.error().message();
    EXPECT_EQ(a->units, c.units) << c.text;
    EXPECT_EQ(a->symbol, c.symbol) << c.text;
  }
}

TEST(Amount, RefusesWhatTheChainCannotRead) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"1.0000 HIVE", "Incorrect decimal places for HIVE asset"},
      {"1 HIVE", "Incorrect decimal places for HIVE asset"},
      {"1.0005 HIVE", "Incorrect decimal places for HIVE asset"},
      {"0.0005 HIVE", "Incorrect decimal places for HIVE asset"},
      {"1e2 HIVE", "Incorrect decimal places for HIVE asset"},
      {"1.000 VESTS", "Incorrect decimal places for VESTS asset"},
      {"+1.000 HIVE", "Couldn't parse int64_t"},
      {".500 HIVE", "Couldn't parse int64_t"},
      {"1.0a0 HIVE", "Couldn't parse int64_t"},
      {"9223372036854775.808 HIVE", "Couldn't parse int64_t"},
      {"99999999999999999999.000 HIVE", "Couldn't parse int64_t"},
      {"1.000HIVE", "Space not found"},
      {"", "Space not found"},
      {"1 000.000 HIVE", "Space is before dot"},
      {"1.000 hive", "Cannot parse asset symbol"},
      {"1.000 FOO", "Cannot parse asset symbol"},
      {"1.000  HIVE", "Cannot parse asset symbol"},
  };
  for (const Case& c : cases) {
    Result<Amount> a = Amount::Parse(c.text);
    ASSERT_FALSE(a) << c.text;
    EXPECT_EQ(a.error().message(), std::string("invalid asset \"") + c.text + "\": " + c.reason);
  }
}

TEST(Amount, WritesOneTextThatReadsBack) {
  const Amount amounts[] = {Amount::Hive(0),
                            Amount::Hive(-1500),
                            Amount::Hbd(7),
                            Amount::Vests(2000000),
                            Amount::Hive(std::numeric_limits<int64_t>::min()),
                            Amount::Vests(std::numeric_limits<int64_t>::max())};
  const char* texts[] = {"0.000 HIVE",
                         "-1.500 HIVE",
                         "0.007 HBD",
                         "2.000000 VESTS",
                         "-9223372036854775.808 HIVE",
                         "9223372036854.775807 VESTS"};
  for (size_t i = 0; i < std::size(amounts); ++i) {
    EXPECT_EQ(amounts[i].String(), texts[i]);
    EXPECT_EQ(Amount::Parse(texts[i]), amounts[i]) << texts[i];
  }
}

TEST(Amount, ReadsTheObjectFormsParts) {
  EXPECT_EQ(Amount::FromNai("1000", 3, "@@000000021"), Amount::Hive(1000));
  EXPECT_EQ(Amount::FromNai("-5", 6, "@@000000037"), Amount::Vests(-5));
  EXPECT_EQ(Amount::FromNai("1000", 6, "@@000000021").error().message(),
            "Invalid decimal places in HIVE asset");
  EXPECT_EQ(Amount::FromNai("1000", 3, "@@000000099").error().message(),
            "invalid asset NAI \"@@000000099\"");
  EXPECT_EQ(Amount::FromNai("1e3", 3, "@@000000013").error().message(),
            "invalid asset amount \"1e3\": Couldn't parse int64_t");
}

TEST(Amount, ArithmeticIsExactAndChecked) {
  EXPECT_EQ(Add(Amount::Hive(12345678901234567), Amount::Hive(1)), Amount::Hive(12345678901234568));
  EXPECT_EQ(Subtract(Amount::Hbd(1), Amount::Hbd(2)), Amount::Hbd(-1));
  EXPECT_EQ(Add(Amount::Hive(1), Amount::Hbd(1)).error().message(),
            "asset symbols differ: HIVE and HBD");
  EXPECT_FALSE(Add(Amount::Hive(std::numeric_limits<int64_t>::max()), Amount::Hive(1)));
  EXPECT_FALSE(Subtract(Amount::Hive(std::numeric_limits<int64_t>::min()), Amount::Hive(1)));
  // 1,000,000,000.000 HIVE at 200,000,000.000 HIVE per 400,000,000,000.000000 VESTS:
  // the product passes 64 bits, the quotient does not.
  EXPECT_EQ(MulDiv(1000000000000, 400000000000000000, 200000000000), 2000000000000000000);
  EXPECT_EQ(MulDiv(-7, 1, 2), -3);  // truncated toward zero
  EXPECT_EQ(MulDiv(1, 1, 0).error().message(), "division by zero");
  EXPECT_FALSE(MulDiv(std::numeric_limits<int64_t>::max(), 2, 1));
}

}  // namespace
}  // namespace quillfin
