// The binary transaction form: primitives, operations, authorities and the
// transaction header.
#include "crypto/serialize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "crypto/hex.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/parse.h"

namespace quillfin::crypto {
namespace {

// The test header: ref_block_num 12345, ref_block_prefix 0x01020304,
// expiration 2024-01-01T00:00:00.
constexpr std::string_view kHeaderHex =
    "3930"
    "04030201"
    "80009265";
// A transfer of 1.000 HIVE from alice to bob with an empty memo.
constexpr std::string_view kAliceToBobTransferHex =
    "02"
    "05616c696365"
    "03626f62"
    "e803000000000000"
    "03"
    "535445454d0000"
    "00";

// Serializes a transaction given as JSON text; the hex, or "error: <message>".
std::string serializeText(std::string_view tx_json, AssetForm form = AssetForm::kLegacy) {
  // Broken test input gets a prefix other than "error: ", so a typo in a case cannot pass for an
  // expected serialization failure.
  Result<json::Document> doc = json::Parse(tx_json);
  if (!doc) return "unparsable test input: " + doc.error().message();
  Transaction tx;
  if (Status s = json::ReadInto(doc->root(), tx); !s)
    return "bad test input: " + s.error().message();
  Result<Bytes> bytes = tx.Serialize(form);
  if (!bytes) return "error: " + bytes.error().message();
  return HexEncode(*bytes);
}

// A transaction with the test header around the given operations.
std::string withOperations(std::string_view ops_json) {
  // 16909060 is 0x01020304. The header numbers are written low byte first, which gives 04030201,
  // and 12345 (0x3039) gives 3930.
  return R"({"ref_block_num":12345,"ref_block_prefix":16909060,)"
         R"("expiration":"2024-01-01T00:00:00","operations":)" +
         std::string(ops_json) + "}";
}

// The hex of a transaction with the test header and one operation ("01"
// count, no extensions).
std::string oneOperationHex(std::string_view op_hex) {
  // The closing "00" is the count of extensions, so `op_hex` must hold exactly one operation, from
  // its id byte to its last field.
  return std::string(kHeaderHex) + "01" + std::string(op_hex) + "00";
}

TEST(VarintTest, Encodings) {
  struct Case {
    uint64_t value;
    std::string hex;
  };
  // Each byte carries seven bits, lowest group first, and its high bit says that more follow. 300
  // is 2 * 128 + 44: 44 with the high bit set is ac, then 02. The pairs 127/128 and 16383/16384
  // stand on both sides of a length change, and the largest 64-bit value takes ten bytes, the last
  // holding the one bit left after nine groups of seven.
  const Case cases[] = {
      {0, "00"},
      {1, "01"},
      {127, "7f"},
      {128, "8001"},
      {300, "ac02"},
      {16383, "ff7f"},
      {16384, "808001"},
      {0xffffffffu, "ffffffff0f"},
      {std::numeric_limits<uint64_t>::max(), "ffffffffffffffffff01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Bytes out;
    writeVarint(out, c.value);
    EXPECT_EQ(HexEncode(out), c.hex);
  }
}

TEST(SerializeStringTest, LengthPrefixedBytes) {
  Bytes out;
  serializeString(out, "");
  serializeString(out, "abc");
  serializeString(out, "\xc3\xbc");  // ü: the length counts bytes
  EXPECT_EQ(HexEncode(out),
            "00"
            "03616263"
            "02c3bc");
  // 200 does not fit in seven bits, so the length itself takes two bytes: 200 - 128 = 72 (48) with
  // the high bit set is c8, then 01. That makes 202 bytes in all, and the third is already the
  // first x (78).
  Bytes long_text;
  serializeString(long_text, std::string(200, 'x'));
  ASSERT_EQ(long_text.size(), 202u);
  EXPECT_EQ(HexEncode(std::span(long_text).first(3)), "c80178");
}

TEST(TransactionTest, TransferWithEmptyMemoInEveryShape) {
  const std::string want = oneOperationHex(kAliceToBobTransferHex);
  // The operation may be a pair or a type/value object, and the asset a text, an object or an
  // array. The last shape also shows that the "_operation" ending is dropped, that unknown members
  // are ignored, and that fields are written in the kind's own order rather than the JSON's.
  const std::string shapes[] = {
      R"([["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":""}]])",
      R"([{"type":"transfer_operation","value":{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":""}}])",
      R"([["transfer",{"from":"alice","to":"bob","amount":{"amount":"1000","precision":3,"nai":"@@000000021"},"memo":""}]])",
      R"([["transfer",{"from":"alice","to":"bob","amount":["1000",3,"@@000000021"],"memo":""}]])",
      R"([["transfer_operation",{"memo":"","amount":"1.000 HIVE","to":"bob","from":"alice","unknown":1}]])",
  };
  for (const std::string& ops : shapes) {
    SCOPED_TRACE(ops);
    EXPECT_EQ(serializeText(withOperations(ops)), want);
  }
  // Ten header bytes, one for the operation count, 28 for the transfer and one for the extensions.
  EXPECT_EQ(want.size(), 80u);  // 40 bytes
}

TEST(TransactionTest, HeaderOperationsAndExtensions) {
  struct Case {
    std::string name;
    std::string json;
    std::string hex;
  };
  const std::string header(kHeaderHex);
  // Absent header numbers are written as zero, but an absent expiration is an error. The
  // largest-numbers case fills both fields to the top of their 16 and 32 bits. 2106-02-07T06:28:17
  // is 2^32 + 1 seconds after 1970, so its low 32 bits are 1. The leap day at noon is 1709208000
  // seconds, or 0x65e071c0, written low byte first. In the fraction cases the eight characters of
  // the time are swapped inside the finished JSON text.
  const Case cases[] = {
      {"no operations member",
       R"({"ref_block_num":12345,"ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00"})",
       header + "00"
                "00"},
      {"extensions and signatures are not written",
       R"({"ref_block_num":12345,"ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00",)"
       R"("operations":[],"extensions":[[1,{"x":2}],"y"],"signatures":["00"]})",
       header + "00"
                "00"},
      {"empty object: zero header fields, bad expiration", "{}",
       "error: invalid expiration time format: parsing time \"\": "},
      {"largest header numbers",
       R"({"ref_block_num":65535,"ref_block_prefix":4294967295,"expiration":"1970-01-01T00:00:00"})",
       "ffff"
       "ffffffff"
       "00000000"
       "00"
       "00"},
      {"fraction dropped (point)",
       withOperations("[]").replace(withOperations("[]").find("00:00:00"), 8, "00:00:00.999"),
       header + "00"
                "00"},
      {"fraction dropped (comma)",
       withOperations("[]").replace(withOperations("[]").find("00:00:00"), 8, "00:00:00,5"),
       header + "00"
                "00"},
      {"seconds keep their low 32 bits", R"({"expiration":"2106-02-07T06:28:17"})",
       "0000"
       "00000000"
       "01000000"
       "00"
       "00"},
      {"leap day", R"({"expiration":"2024-02-29T12:00:00"})",
       "0000"
       "00000000"
       "c071e065"
       "00"
       "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = serializeText(c.json);
    // An expected error is compared only as a prefix, because the parser's own words may follow
    // it.
    if (c.hex.starts_with("error: ")) {
      EXPECT_TRUE(got.starts_with(c.hex)) << got;
    } else {
      EXPECT_EQ(got, c.hex);
    }
  }
}

TEST(TransactionTest, UnreadableExpirations) {
  // An expiration must have exactly the form YYYY-MM-DDTHH:MM:SS with an optional fraction. A zone
  // is refused even when it is UTC, as are a space for the T, a two-digit year, hour 24, second 60
  // and a point with no digits after it. Days are checked against the month and year: 29 February
  // fails in 2023 but passes in 2024, as the leap day case above shows.
  const std::string bad[] = {
      "2024-01-01T00:00:00Z", "2024-01-01T00:00:00+00:00", "2024-02-30T00:00:00",
      "2023-02-29T00:00:00",  "2024-13-01T00:00:00",       "2024-00-10T00:00:00",
      "2024-01-00T00:00:00",  "2024-01-01 00:00:00",       "2024-01-01T24:00:00",
      "2024-01-01T00:60:00",  "2024-01-01T00:00:60",       "2024-01-01T00:00:00.",
      "2024-01-01",           "24-01-01T00:00:00",         "",
  };
  for (const std::string& expiration : bad) {
    SCOPED_TRACE(expiration);
    std::string got = serializeText(R"({"expiration":")" + expiration + R"("})");
    EXPECT_TRUE(got.starts_with("error: invalid expiration time format: parsing time ")) << got;
  }
}

TEST(ParseOperationTest, NamesAndBodies) {
  struct Case {
    std::string json;
    std::string name;
    std::string body;
  };
  // The ending "_operation" is removed once, and only with its underscore: "operation" stays
  // whole, "_operation" becomes an empty name, and a doubled ending keeps one. Member names of the
  // object form match in either case. Neither the name nor the body is judged here; an unknown
  // name or a null body passes and is left for serialization.
  const Case cases[] = {
      {R"(["transfer",{"a":1}])", "transfer", R"({"a":1})"},
      {R"(["transfer_operation",[]])", "transfer", "[]"},
      {R"({"type":"vote_operation","value":{"w":1}})", "vote", R"({"w":1})"},
      {R"({"TYPE":"vote","Value":null})", "vote", "null"},
      {R"(["_operation",{}])", "", "{}"},
      {R"(["x_operation",{}])", "x", "{}"},
      {R"(["operation",{}])", "operation", "{}"},
      {R"(["transfer_operation_operation",{}])", "transfer_operation", "{}"},
      {R"([null,{}])", "", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Result<json::Document> doc = json::Parse(c.json);
    ASSERT_TRUE(doc);
    Result<ParsedOperation> op = ParseOperation(doc->root());
    ASSERT_TRUE(op) << op.error().message();
    EXPECT_EQ(op->name, c.name);
    // The body is compared by its source text, so these cases also show that parsing passes it on
    // unchanged.
    EXPECT_EQ(op->body.raw(), c.body);
  }

  // The array form needs exactly two elements, and a number is not a name. The two forms treat an
  // empty name differently: [null,{}] above gives an empty name, while an object whose type is
  // empty or absent is refused.
  const std::string bad[] = {
      R"("transfer")",
      "[]",
      R"(["transfer"])",
      R"(["transfer",{},1])",
      R"([1,{}])",
      R"({"type":"transfer"})",
      R"({"type":"","value":{}})",
      R"({"value":{}})",
      R"({"type":5,"value":{}})",
      "null",
      "7",
  };
  for (const std::string& json_text : bad) {
    SCOPED_TRACE(json_text);
    Result<json::Document> doc = json::Parse(json_text);
    ASSERT_TRUE(doc);
    Result<ParsedOperation> op = ParseOperation(doc->root());
    ASSERT_FALSE(op);
    EXPECT_EQ(op.error().message(),
              "invalid operation format (expected [name, body] or {type, value})");
    // Inside a transaction the same error comes through unchanged.
    EXPECT_EQ(serializeText(withOperations("[" + json_text + "]")),
              "error: invalid operation format (expected [name, body] or {type, value})");
  }
}

TEST(OperationTest, KindsTheSystemDoesNotApply) {
  struct Case {
    std::string op;
    std::string hex;
  };
  // Absent members are written as zero or as empty strings, so an empty vote still has its three
  // length bytes and its weight. The weight is a signed 16-bit number, which turns -1 into ffff. A
  // pow body is not looked at: the id is followed by 32 zero bytes even when the body is a string.
  // Account lists of custom_json keep the given order, here b before a, unlike the entries of an
  // authority. 2.500 HBD is 2500, or 0x09c4, written c409.
  const Case cases[] = {
      {R"(["vote",{"voter":"a","author":"b","permlink":"p","weight":-1}])",
       "00"
       "0161"
       "0162"
       "0170"
       "ffff"},
      {R"(["vote",{}])",
       "00"
       "00"
       "00"
       "00"
       "0000"},
      {R"(["pow",{"anything":[1,2,3]}])", "0e" + std::string(64, '0')},
      {R"(["pow","not even an object"])", "0e" + std::string(64, '0')},
      {R"(["custom_json",{"required_auths":["b","a"],"required_posting_auths":[],"id":"x","json":"{}"}])",
       "12"
       "02"
       "0162"
       "0161"
       "00"
       "0178"
       "027b7d"},
      {R"(["comment",{"author":"a","permlink":"p","body":"hi"}])",
       "01"
       "00"
       "00"
       "0161"
       "0170"
       "00"
       "026869"
       "00"},
      {R"(["transfer_to_savings",{"from":"a","to":"a","amount":"2.500 HBD","memo":"m"}])",
       "20"
       "0161"
       "0161"
       "c409000000000000"
       "03"
       "53424400000000"
       "016d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(serializeText(withOperations("[" + c.op + "]")), oneOperationHex(c.hex));
  }
}

TEST(OperationTest, FailuresNameTheOperation) {
  struct Case {
    std::string op;
    std::string error;  // a prefix when it ends with "*"
  };
  // Each message starts with the operation's name after its ending is removed. "invalid asset
  // format" means a text that does not read as an asset, with an absent or null asset counting as
  // an empty text; "invalid asset" means a JSON value of the wrong kind, such as 7. A vote weight
  // of 40000 fails because a signed 16-bit number ends at 32767. Names match by case, so
  // "Transfer" is unknown.
  const Case cases[] = {
      {R"(["transfer_to_mars",{}])",
       "failed to serialize operation transfer_to_mars: operation 'transfer_to_mars' is "
       "not supported by quillfin signature validation"},
      {R"({"type":"transfer_to_mars_operation","value":{}})",
       "failed to serialize operation transfer_to_mars: operation "
       "'transfer_to_mars' is not supported by quillfin signature validation"},
      {R"(["claim_reward_balance",{}])",
       "failed to serialize operation claim_reward_balance: invalid asset format: "},
      {R"(["claim_reward_balance",{"account":5,"reward_hbd":"x"}])",
       "failed to serialize operation claim_reward_balance: *"},
      {R"(["claim_reward_balance",{"reward_hive":"1.000 HIVE","reward_hbd":7}])",
       "failed to serialize operation claim_reward_balance: invalid asset: 7"},
      {R"(["limit_order_create",{"amount_to_sell":"1.000 HIVE","min_to_receive":"1.000 HBD"}])",
       "failed to serialize operation limit_order_create: invalid time: *"},
      {R"(["custom",{"data":"0g"}])", "failed to serialize operation custom: invalid hex bytes: *"},
      {R"(["comment_options",{"max_accepted_payout":"1.000 HBD","extensions":[[1,{}]]}])",
       "failed to serialize operation comment_options: *"},
      {R"(["_operation",{}])",
       "failed to serialize operation : operation '' is not supported by quillfin signature "
       "validation"},
      {R"(["Transfer",{}])",
       "failed to serialize operation Transfer: operation 'Transfer' is not supported by quillfin "
       "signature validation"},
      {R"(["transfer",{"from":"alice","to":"bob","amount":"1.000HIVE","memo":""}])",
       "failed to serialize operation transfer: invalid asset format: 1.000HIVE"},
      {R"(["transfer",{"from":"alice","to":"bob","memo":""}])",
       "failed to serialize operation transfer: invalid asset format: "},
      {R"(["transfer",{"from":"alice","amount":null}])",
       "failed to serialize operation transfer: invalid asset format: "},
      {R"({"type":"transfer","value":null})",
       "failed to serialize operation transfer: invalid asset format: "},
      {R"(["transfer",{"from":5,"amount":1000}])",
       "failed to serialize operation transfer: invalid asset: 1000"},
      // The asset error ends the body's decoding wherever the asset stands,
      // and names the asset's own source text.
      {R"(["transfer",{"amount": { "amount" : 1 ,"nai":"@@000000021" } ,"from":5}])",
       R"(failed to serialize operation transfer: invalid asset: { "amount" : 1 ,"nai":"@@000000021" })"},
      {R"(["transfer",{"amount":{"amount":"1","precision":3,"nai":"@@1"},"to":[]}])",
       "failed to serialize operation transfer: unsupported asset NAI: @@1"},
      {R"(["transfer",{"from":5,"amount":"1.000 HIVE"}])",
       "failed to serialize operation transfer: *"},
      {R"(["transfer",[]])", "failed to serialize operation transfer: *"},
      {R"(["vote",{"voter":"a","weight":40000}])", "failed to serialize operation vote: *"},
      {R"(["vote",{"weight":1.5}])", "failed to serialize operation vote: *"},
      {R"(["custom_json",{"json":{"a":1}}])", "failed to serialize operation custom_json: *"},
      {R"(["custom_json",{"id":7}])", "failed to serialize operation custom_json: *"},
      {R"(["comment",{"json_metadata":{}}])", "failed to serialize operation comment: *"},
      {R"(["account_create",{"fee":"3.000 HIVE","memo_key":"STM"}])",
       "failed to serialize operation account_create: invalid public key length: 0"},
      {R"(["account_create",{"fee":"3.000 HIVE","json_metadata":{}}])",
       "failed to serialize operation account_create: *"},
      {R"(["account_create",{"fee":3}])",
       "failed to serialize operation account_create: invalid asset: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    std::string got = serializeText(withOperations("[" + c.op + "]"));
    // A star leaves the decoder's own wording open, but the size check still demands some text
    // after the prefix, so an error that lost its cause fails the case.
    if (c.error.ends_with("*")) {
      const std::string prefix = "error: " + c.error.substr(0, c.error.size() - 1);
      EXPECT_TRUE(got.starts_with(prefix)) << got;
      EXPECT_GT(got.size(), prefix.size()) << "the cause is missing";
    } else {
      EXPECT_EQ(got, "error: " + c.error);
    }
  }
  // The first failing operation of several is the one reported.
  EXPECT_EQ(serializeText(withOperations(R"([["vote",{}],["pow",{}],["foo",{}],["bar",{}]])")),
            "error: failed to serialize operation foo: operation 'foo' is not supported by "
            "quillfin signature validation");
}

// As texts the three keys sort A, B, C: "STM5E" before "STM5X" before "STM7". The ordering tests
// below rely on this, so replacement keys must sort the same way.
constexpr std::string_view kKeyA = "STM5EAkNhcSGhW9ssfuBgY7g3toazkMM7F3xMnWF9AiewRw9xj1Wd";
constexpr std::string_view kKeyB = "STM5XWLMj7ZroiVX4E5MiQksVBwMfduH8WZjRU5M6yNZjNh1NXro5";
constexpr std::string_view kKeyC = "STM7yEBaKR5zfhf8vfhUHNiNR2kNWhAknpN8oQZdq6cMbgvzr5jPj";

// serializeWeightedAuths over the entries of a JSON array text.
std::string weightedAuthsText(std::string_view entries_json, bool keys) {
  Result<json::Document> doc = json::Parse(entries_json);
  if (!doc) return "unparsable test input";
  // The buffer starts with a marker byte. On failure it must be the only content, which shows that
  // nothing was partly written; on success it is cut off before the hex is made. A version that
  // cleared the buffer first would fail too.
  Bytes out = {0xaa};
  Status s = serializeWeightedAuths(out, doc->root().items(), keys);
  if (!s) {
    if (out != Bytes{0xaa}) return "output appended on failure";
    return "error: " + s.error().message();
  }
  return HexEncode(std::span(out).subspan(1));
}

// The bytes of one key as they stand in a transaction, made with serializePublicKey itself.
// Expectations built from them check the order and the weights around a key, not the decoding of
// its text.
Bytes keyBytes(std::string_view key) {
  Bytes out;
  EXPECT_TRUE(serializePublicKey(out, key));
  return out;
}

TEST(WeightedAuthsTest, SortedByNameWithWeights) {
  const std::string a = HexEncode(keyBytes(kKeyA)), b = HexEncode(keyBytes(kKeyB)),
                    c = HexEncode(keyBytes(kKeyC));
  const std::string ka(kKeyA), kb(kKeyB), kc(kKeyC);
  struct Case {
    std::string entries;
    bool keys;
    std::string hex;
  };
  // Entries are counted, sorted by name and written with a 16-bit weight, low byte first. The
  // order goes by character code, so "B" (42) comes before "a" (61). A weight may be a number or a
  // decimal text, and null counts as 0. The three keys are given in the order C, B, A with weights
  // 1, 2, 3, so each weight must move with its own key.
  const Case cases[] = {
      {"[]", false, "00"},
      {R"([["bob",1],["alice","2"]])", false,
       "02"
       "05616c696365"
       "0200"
       "03626f62"
       "0100"},
      {R"([["b",65535],["B",0],["a","65535"]])", false,
       "03"
       "0142"
       "0000"
       "0161"
       "ffff"
       "0162"
       "ffff"},
      {R"([["a",null]])", false,
       "01"
       "0161"
       "0000"},
      {R"([[")" + kc + R"(",1],[")" + kb + R"(",2],[")" + ka + R"(",3]])", true,
       "03" + a + "0300" + b + "0200" + c + "0100"},
      // Sorted by the texts as given: "STM7..." sorts before "TST5...".
      {R"([["TST)" + ka.substr(3) + R"(",1],[")" + kc + R"(",2]])", true,
       "02" + c + "0200" + a + "0100"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.entries);
    EXPECT_EQ(weightedAuthsText(t.entries, t.keys), t.hex);
  }
}

TEST(WeightedAuthsTest, EntriesThatFail) {
  struct Case {
    std::string entries;
    bool keys;
    std::string error;  // a prefix when it ends with "*"
  };
  const Case cases[] = {
      {R"([["alice"]])", false, "authority entry must contain a name and weight"},
      {R"([["alice",1,2]])", false, "authority entry must contain a name and weight"},
      {R"(["alice"])", false, "authority entry must contain a name and weight"},
      {R"([{"alice":1}])", false, "authority entry must contain a name and weight"},
      {"[null]", false, "authority entry must contain a name and weight"},
      {R"([["ok",1],[5,1]])", false, "invalid authority name: *"},
      {R"([["alice","65536"]])", false, R"(invalid authority weight "65536": *)"},
      {R"([["alice","-1"]])", false, R"(invalid authority weight "-1": *)"},
      {R"([["alice",""]])", false, R"(invalid authority weight "": *)"},
      {R"([["alice","1.0"]])", false, R"(invalid authority weight "1.0": *)"},
      {R"([["alice","1\n\u0000\u007f\u00a0"]])", false,
       R"(invalid authority weight "1\n\x00\x7f\u00a0": *)"},
      {R"([["alice",65536]])", false, "invalid authority weight: *"},
      {R"([["alice",-1]])", false, "invalid authority weight: *"},
      {R"([["alice",1.5]])", false, "invalid authority weight: *"},
      {R"([["alice",true]])", false, "invalid authority weight: *"},
      {R"([["STM",1]])", true, "invalid public key length: 0"},
      {R"([["STM0abc",1]])", true, "invalid base58 character: '0'"},
      // Every entry is read before any key is written.
      {R"([["STM",1],["x",[]]])", true, "invalid authority weight: *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    std::string got = weightedAuthsText(c.entries, c.keys);
    if (c.error.ends_with("*")) {
      const std::string prefix = "error: " + c.error.substr(0, c.error.size() - 1);
      EXPECT_TRUE(got.starts_with(prefix)) << got;
      EXPECT_GT(got.size(), prefix.size()) << "the cause is missing";
    } else {
      EXPECT_EQ(got, "error: " + c.error);
    }
  }
}

TEST(AuthorityTest, AccountCreateWithUnsortedAuthorities) {
  const std::string ka(kKeyA), kb(kKeyB), kc(kKeyC);
  // Both lists of the active authority are given out of order, one weight is a text, and the
  // posting authority is left out, so one operation covers sorting, weight reading and the default
  // together.
  const std::string op = R"(["account_create",{"fee":"3.000 HIVE","creator":"alice",)"
                         R"("new_account_name":"carol",)"
                         R"("owner":{"weight_threshold":1,"key_auths":[[")" +
                         kc +
                         R"(",1]]},)"
                         R"("active":{"weight_threshold":2,"account_auths":[["bob",1],["al",1]],)"
                         R"("key_auths":[[")" +
                         kc + R"(",1],[")" + ka +
                         R"(","1"]]},)"
                         R"("memo_key":")" +
                         kb + R"(","json_metadata":"{}"}])";
  // The fee comes first: 3.000 HIVE is 3000, or 0x0bb8, written b80b. Each authority is a 32-bit
  // threshold, then the counted accounts, then the counted keys. In the active one "al" moves
  // ahead of "bob" and key A ahead of key C. The absent posting authority still takes six bytes:
  // four of threshold and two zero counts.
  const std::string want = std::string("09") +
                           "b80b000000000000"
                           "03"
                           "535445454d0000" +
                           "05616c696365"
                           "056361726f6c" +
                           "01000000"
                           "00"
                           "01" +
                           HexEncode(keyBytes(kKeyC)) + "0100" +
                           "02000000"
                           "02"
                           "02616c"
                           "0100"
                           "03626f62"
                           "0100" +
                           "02" + HexEncode(keyBytes(kKeyA)) + "0100" + HexEncode(keyBytes(kKeyC)) +
                           "0100" +
                           "00000000"
                           "00"
                           "00" +  // posting absent: zero authority
                           HexEncode(keyBytes(kKeyB)) +
                           "027b7d";
  EXPECT_EQ(serializeText(withOperations("[" + op + "]")), oneOperationHex(want));

  // A bad key inside an authority fails the whole operation.
  const std::string bad_key = R"(["account_create",{"fee":"3.000 HIVE",)"
                              R"("owner":{"key_auths":[["STMabc",1]]},"memo_key":")" +
                              kb + R"("}])";
  EXPECT_EQ(serializeText(withOperations("[" + bad_key + "]")),
            "error: failed to serialize operation account_create: invalid public key length: 3");
}

TEST(TransactionTest, Hf26FormChangesOnlyTheAssets) {
  const std::string ops =
      R"([["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":""}]])";
  // The amount keeps its eight bytes, but the eight bytes of precision and padded symbol give way
  // to a four-byte number, so this transfer is four bytes shorter than in the legacy form.
  EXPECT_EQ(serializeText(withOperations(ops), AssetForm::kHf26), oneOperationHex("02"
                                                                                  "05616c696365"
                                                                                  "03626f62"
                                                                                  "e803000000000000"
                                                                                  "2320bcbe"
                                                                                  "00"));
  // "1.000 FOO" gets past the text format check and fails only when the symbol has to be turned
  // into its number, so the error names the symbol alone and not the whole asset text.
  EXPECT_EQ(
      serializeText(withOperations(R"([["transfer",{"amount":"1.000 FOO"}]])"), AssetForm::kHf26),
      "error: failed to serialize operation transfer: asset symbol has no numeric "
      "identifier: FOO");
}

}  // namespace
}  // namespace quillfin::crypto
