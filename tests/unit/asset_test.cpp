// Assets: the three JSON shapes, the legacy text and the binary forms.
#include "crypto/asset.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/hex.h"
#include "json/bind.h"
#include "json/parse.h"

namespace quillfin::crypto {
namespace {

// One decode result: text_or_error holds the asset text when ok is true and the error message when
// it is false, so a failed assertion can print the same field either way.
struct Decoded {
  bool ok;
  std::string text_or_error;
};

// Parses json_text and reads its root as an Asset. A row that is not JSON at all comes back under
// its own wording, which no row expects, so a typo in the tables fails the test instead of passing
// as an asset error.
Decoded decode(std::string_view json_text) {
  Result<json::Document> doc = json::Parse(json_text);
  if (!doc) return {false, "unparsable test input: " + doc.error().message()};
  // The starting text shows whether the reader assigned anything: the null and "" rows expect an
  // empty text, so a reader that reported success without writing would leave "untouched" and fail
  // them.
  Asset asset{"untouched"};
  Status s = ReadJson(doc->root(), asset);
  if (!s) return {false, s.error().message()};
  return {true, asset.text};
}

// A string passes through unchecked and null gives an empty text. The object and array shapes are
// formatted from whole units: "-5" at precision 3 becomes -0.005, with zeros filled in after the
// point.
TEST(AssetJsonTest, ShapesDecodeToTheLegacyText) {
  struct Case {
    std::string json;
    std::string text;
  };
  // The object rows vary member order, letter case and extra members, while the array is read by
  // position as amount, precision, NAI. The decimals follow the precision sent, not the symbol, so
  // "1000" at precision 6 gives 0.001000 HIVE. Precision 0 writes no point, a plus sign is dropped
  // and "-0" loses its sign. The longest amounts are the two ends of the signed 64-bit range; the
  // lowest has no positive counterpart in that type, so it cannot be formatted by simply negating
  // it.
  const Case cases[] = {
      {R"("1.000 HIVE")", "1.000 HIVE"},
      {R"("not an amount")", "not an amount"},
      {R"("")", ""},
      {"null", ""},
      {R"({"amount":"1000","precision":3,"nai":"@@000000021"})", "1.000 HIVE"},
      {R"({"nai":"@@000000021","precision":3,"amount":"1000","extra":[1]})", "1.000 HIVE"},
      {R"({"Amount":"1000","PRECISION":3,"Nai":"@@000000021"})", "1.000 HIVE"},
      {R"(["1000000",6,"@@000000037"])", "1.000000 VESTS"},
      {R"({"amount":"-1500","precision":3,"nai":"@@000000013"})", "-1.500 HBD"},
      {R"({"amount":"-5","precision":3,"nai":"@@000000021"})", "-0.005 HIVE"},
      {R"({"amount":"+42","precision":0,"nai":"@@000000021"})", "42 HIVE"},
      {R"({"amount":"1000","precision":6,"nai":"@@000000021"})", "0.001000 HIVE"},
      {R"({"amount":"0","precision":3,"nai":"@@000000013"})", "0.000 HBD"},
      {R"({"amount":"-0","precision":3,"nai":"@@000000013"})", "0.000 HBD"},
      {R"(["-9223372036854775808",3,"@@000000021"])", "-9223372036854775.808 HIVE"},
      {R"(["9223372036854775807",18,"@@000000021"])", "9.223372036854775807 HIVE"},
      {R"(["1",20,"@@000000021"])", "0.00000000000000000001 HIVE"},
      {R"(["5",3,"@@000000021"])", "0.005 HIVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Decoded d = decode(c.json);
    // Stops the whole test at the first row that fails to decode, because text_or_error then holds
    // an error message and comparing it with an amount would say little.
    ASSERT_TRUE(d.ok) << d.text_or_error;
    EXPECT_EQ(d.text_or_error, c.text);
  }
}

// There are two kinds of failure. A value of the wrong overall shape is quoted whole, with its
// spacing as sent, while a misfit inside a well-formed shape names the amount, precision or NAI at
// fault.
TEST(AssetJsonTest, ShapesThatFail) {
  struct Case {
    std::string json;
    std::string error_prefix;  // a prefix when it ends with "*"
  };
  // The NAI is looked up before the amount is read: "1.5" fails as an amount under a known NAI,
  // but as an unsupported NAI under @@000000099. The two shapes also differ: a numeric amount
  // makes an object invalid as a whole, but in an array it is reported as an invalid amount.
  const Case cases[] = {
      {R"({"amount":1000,"precision":3,"nai":"@@000000021"})",
       R"(invalid asset: {"amount":1000,"precision":3,"nai":"@@000000021"})"},
      {"{}", "invalid asset: {}"},
      {R"({ "amount" : "" , "precision":3})", R"(invalid asset: { "amount" : "" , "precision":3})"},
      {R"({"amount":"1000","precision":256,"nai":"@@000000021"})",
       R"(invalid asset: {"amount":"1000","precision":256,"nai":"@@000000021"})"},
      {"1000", "invalid asset: 1000"},
      {"true", "invalid asset: true"},
      {R"(["1000",3])", R"(invalid asset: ["1000",3])"},
      {R"(["1000",3,"@@000000021",1])", R"(invalid asset: ["1000",3,"@@000000021",1])"},
      {R"({"amount":"1.5","precision":3,"nai":"@@000000021"})",
       R"(invalid appbase asset amount "1.5": *)"},
      {R"({"amount":"1.5","precision":3,"nai":"@@000000099"})",
       "unsupported asset NAI: @@000000099"},
      {R"({"amount":"x","precision":3,"nai":""})", "unsupported asset NAI: "},
      {R"(["99999999999999999999",3,"@@000000021"])",
       R"(invalid appbase asset amount "99999999999999999999": *)"},
      {R"(["",3,"@@000000021"])", R"(invalid appbase asset amount "": *)"},
      {R"(["1 000",3,"@@000000021"])", R"(invalid appbase asset amount "1 000": *)"},
      // The amount is quoted with escapes, so the message shows exactly what was sent.
      {R"(["1\t\"é\u00a0",3,"@@000000021"])", R"(invalid appbase asset amount "1\t\"é\u00a0": *)"},
      {R"([1000,3,"@@000000021"])", "invalid appbase asset amount: *"},
      {R"(["1000","3","@@000000021"])", "invalid appbase asset precision: *"},
      {R"(["1000",3.0,"@@000000021"])", "invalid appbase asset precision: *"},
      {R"(["1000",-1,"@@000000021"])", "invalid appbase asset precision: *"},
      {R"(["1000",3,21])", "invalid appbase asset NAI: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Decoded d = decode(c.json);
    ASSERT_FALSE(d.ok) << d.text_or_error;
    // A trailing "*" stands for a cause whose wording is left open. The star is cut off, the rest
    // must match the start of the message, and the message must be longer than that, so an error
    // that stops after the colon fails.
    if (c.error_prefix.ends_with("*")) {
      const std::string prefix = c.error_prefix.substr(0, c.error_prefix.size() - 1);
      EXPECT_TRUE(d.text_or_error.starts_with(prefix)) << d.text_or_error;
      EXPECT_GT(d.text_or_error.size(), prefix.size()) << "the cause is missing";
    } else {
      EXPECT_EQ(d.text_or_error, c.error_prefix);
    }
  }
}

// A value built in code was not parsed from any text that could be quoted, so the message has to
// be made from the value itself.
TEST(AssetJsonTest, InvalidAssetNamesValuesBuiltInCode) {
  Asset asset;
  Status s = ReadJson(json::Value::Int(7), asset);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "invalid asset: 7");
}

// Writing uses the legacy string form whatever shape was read, so a value read as an NAI object
// does not go back out as one.
TEST(AssetJsonTest, WritesTheText) {
  json::Writer w;
  WriteJson(w, Asset{"1.000 HIVE"});
  EXPECT_EQ(w.str(), R"("1.000 HIVE")");
}

// Here the precision comes from the symbol: 3 for HIVE and HBD, 6 for VESTS. Short fractions are
// padded, so -1.5 HIVE gives -1500, and long ones are cut, so 1.23456 HBD gives 1234 and not 1235.
// This reader is stricter than the binary writer tested below, which takes exponents and the STEEM
// symbol.
TEST(AssetObjectTest, LegacyTextsAsNaiObjects) {
  struct Case {
    const char* text;
    const char* want;  // JSON of the object, or the error text
  };
  const Case cases[] = {
      {"5000000.000000 VESTS", R"({"amount":"5000000000000","precision":6,"nai":"@@000000037"})"},
      // Beyond 2^53: a double would lose the last digits.
      {"400000000000.000001 VESTS",
       R"({"amount":"400000000000000001","precision":6,"nai":"@@000000037"})"},
      {"0.250 HBD", R"({"amount":"250","precision":3,"nai":"@@000000013"})"},
      {"0.000 HIVE", R"({"amount":"0","precision":3,"nai":"@@000000021"})"},
      {"-1.5 HIVE", R"({"amount":"-1500","precision":3,"nai":"@@000000021"})"},
      {"12 HIVE", R"({"amount":"12000","precision":3,"nai":"@@000000021"})"},
      {"1.23456 HBD", R"({"amount":"1234","precision":3,"nai":"@@000000013"})"},
      {"1.000 STEEM", "invalid asset format: 1.000 STEEM"},
      {"1e3 HIVE", "invalid asset format: 1e3 HIVE"},
      {"", "invalid asset format: "},
      {". HIVE", "invalid asset format: . HIVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<json::Value> object = AssetObject(c.text);
    // The table does not say which outcome a row expects. It need not: an error text never equals
    // the JSON of an object, so a row that takes the wrong branch fails its comparison.
    if (object) {
      Result<std::string> text = json::Write(*object);
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, c.want);
    } else {
      EXPECT_EQ(object.error().message(), c.want);
    }
  }
}

// A record with an Asset member, read and written through the binding.
struct Payment {
  std::string to;
  Asset amount;
  // Pairs each JSON name with a member pointer for both directions. The order given here is the
  // order in which Encode writes the members.
  static constexpr auto JsonFields() {
    return json::Fields(json::F("to", &Payment::to), json::F("amount", &Payment::amount));
  }
};

// Shows that the binding uses the asset's own reader and writer for a member: an NAI object goes
// in, 2500 at precision 3, and the text "2.500 HBD" comes out.
TEST(AssetJsonTest, MembersOfBoundRecords) {
  Result<json::Document> doc =
      json::Parse(R"({"to":"bob","amount":{"amount":"2500","precision":3,"nai":"@@000000013"}})");
  ASSERT_TRUE(doc);
  Payment p;
  ASSERT_TRUE(json::ReadInto(doc->root(), p));
  EXPECT_EQ(p.amount.String(), "2.500 HBD");
  Result<std::string> text = json::Encode(p);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"to":"bob","amount":"2.500 HBD"})");

  Result<json::Document> bad = json::Parse(R"({"to":"bob","amount":12})");
  ASSERT_TRUE(bad);
  Status s = json::ReadInto(bad->root(), p);
  ASSERT_FALSE(s);
  // Only the ending is compared, so whatever the binding puts in front of the asset's own message
  // is left open.
  EXPECT_TRUE(s.error().message().ends_with("invalid asset: 12")) << s.error().message();
}

// Both forms start with the amount as 8 little-endian bytes: 1.000 HIVE is 1000 units, 0x3e8,
// hence e803 and zeros. The legacy form adds a precision byte and a symbol field of 7 bytes, the
// other form a 4-byte identifier.
TEST(AssetBinaryTest, LegacyAndHf26Forms) {
  struct Case {
    std::string text;
    std::string legacy_hex;
    std::string hf26_hex;  // empty: no numeric identifier
  };
  // Amounts are rounded here, not cut: 0.0005 HIVE is half a unit and becomes 1, and its negative
  // becomes -1, eight ff bytes. Exponents count, so 1e3 HBD is 1000000 units. HIVE and STEEM give
  // the same legacy bytes, yet only HIVE has an identifier. Symbols without one are still written
  // in the legacy form with precision 3, and lower-case "hive" is one of them. Seven characters
  // fill the symbol field exactly.
  const Case cases[] = {
      {"1.000 HIVE",
       "e803000000000000"
       "03"
       "535445454d0000",
       "e803000000000000"
       "2320bcbe"},
      {"0.001 HBD",
       "0100000000000000"
       "03"
       "53424400000000",
       "0100000000000000"
       "0320bcbe"},
      {"1.000000 VESTS",
       "40420f0000000000"
       "06"
       "56455354530000",
       "40420f0000000000"
       "4620bcbe"},
      {"-1.000 HIVE",
       "18fcffffffffffff"
       "03"
       "535445454d0000",
       "18fcffffffffffff"
       "2320bcbe"},
      {"5 HIVE",
       "8813000000000000"
       "03"
       "535445454d0000",
       "8813000000000000"
       "2320bcbe"},
      {"0.0005 HIVE",
       "0100000000000000"
       "03"
       "535445454d0000",
       "0100000000000000"
       "2320bcbe"},
      {"-0.0005 HIVE",
       "ffffffffffffffff"
       "03"
       "535445454d0000",
       "ffffffffffffffff"
       "2320bcbe"},
      {"2.5 VESTS",
       "a025260000000000"
       "06"
       "56455354530000",
       "a025260000000000"
       "4620bcbe"},
      {"1.000 FOO",
       "e803000000000000"
       "03"
       "464f4f00000000",
       ""},
      {"1.000 hive",
       "e803000000000000"
       "03"
       "68697665000000",
       ""},
      {"1.000 STEEM",
       "e803000000000000"
       "03"
       "535445454d0000",
       ""},
      {"  1.000 \t HIVE\n",
       "e803000000000000"
       "03"
       "535445454d0000",
       "e803000000000000"
       "2320bcbe"},
      {"1e3 HBD",
       "40420f0000000000"
       "03"
       "53424400000000",
       "40420f0000000000"
       "0320bcbe"},
      {"+.5 HBD",
       "f401000000000000"
       "03"
       "53424400000000",
       "f401000000000000"
       "0320bcbe"},
      {"1.000 ABCDEFG",
       "e803000000000000"
       "03"
       "41424344454647",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes legacy;
    // With no form named, the legacy bytes are written.
    Status s = serializeAsset(legacy, c.text);
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(HexEncode(legacy), c.legacy_hex);
    Bytes hf26;
    Status h = serializeAsset(hf26, c.text, AssetForm::kHf26);
    if (c.hf26_hex.empty()) {
      ASSERT_FALSE(h);
      EXPECT_TRUE(h.error().message().starts_with("asset symbol has no numeric identifier: "));
    } else {
      ASSERT_TRUE(h) << h.error().message();
      EXPECT_EQ(HexEncode(hf26), c.hf26_hex);
    }
  }
}

// The text must split into exactly two words, then the symbol must fit 7 characters and the value
// must be a plain decimal number. Hex, inf and NaN are refused although common number parsers take
// them. 1e400 is beyond a double, and 1e16 HIVE scales to 1e19, above the signed 64-bit limit of
// about 9.22e18.
TEST(AssetBinaryTest, TextsThatFail) {
  struct Case {
    std::string text;
    std::string error;  // a prefix when it ends with "*"
  };
  const Case cases[] = {
      {"1.000HIVE", "invalid asset format: 1.000HIVE"},
      {"", "invalid asset format: "},
      {"   ", "invalid asset format:    "},
      {"1.000 HIVE extra", "invalid asset format: 1.000 HIVE extra"},
      {"1.000 ABCDEFGH", "asset symbol exceeds 7 characters: ABCDEFGH"},
      {"abc HIVE", "invalid asset value: *"},
      {"1,000 HIVE", "invalid asset value: *"},
      {"0x10 HIVE", "invalid asset value: *"},
      {"inf HIVE", "invalid asset value: *"},
      {"NaN HIVE", "invalid asset value: *"},
      {"1e HIVE", "invalid asset value: *"},
      {". HIVE", "invalid asset value: *"},
      {"1e400 HIVE", "invalid asset value: *"},
      {"1e16 HIVE", "invalid asset value: *"},  // beyond 64 bits once scaled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The buffer starts with one known byte, so both a partial write and a cleared buffer would
    // show after the failure.
    Bytes out = {0x55};
    Status s = serializeAsset(out, c.text);
    ASSERT_FALSE(s);
    if (c.error.ends_with("*")) {
      const std::string prefix = c.error.substr(0, c.error.size() - 1);
      EXPECT_TRUE(s.error().message().starts_with(prefix)) << s.error().message();
      EXPECT_GT(s.error().message().size(), prefix.size()) << "the cause is missing";
    } else {
      EXPECT_EQ(s.error().message(), c.error);
    }
    // A refused asset must leave the buffer as it was, so a caller part-way through building a
    // message is not left with stray bytes.
    EXPECT_EQ(out, Bytes{0x55});
  }
}

}  // namespace
}  // namespace quillfin::crypto
