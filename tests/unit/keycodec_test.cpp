// Base58, WIF and public-key texts (keycodec), and the serializer's public
// key bytes built on them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "crypto/hex.h"
#include "crypto/serialize.h"
#include "keycodec/base58.h"
#include "keycodec/digest.h"
#include "keycodec/keypair.h"
#include "keycodec/wif.h"

namespace quillfin {
namespace {

// A non-fatal EXPECT is used because gtest's ASSERT macros work only in functions returning void.
// Bad hex is recorded as a failure with the text, and the caller carries on with empty bytes.
crypto::Bytes fromHex(std::string_view hex) {
  Result<crypto::Bytes> bytes = crypto::HexDecode(hex);
  EXPECT_TRUE(bytes) << hex;
  return bytes ? *bytes : crypto::Bytes{};
}

// The signer key of the client-library vectors.
constexpr std::string_view kKeyHex =
    "8adf1521e3e8293256852c287ea435df82699288f55a78a1ecccf8fa07ea7734";
// Base58 of 37 bytes: the version 0x80, the 32 key bytes and a 4-byte checksum.
constexpr std::string_view kWIF51 = "5JsSs9dYErYYdDXEX6TndjzGPtiuAcWmb2fFuFvE3g2eWDnrT7h";
// The same key with one extra byte, 0x01, between the key and the checksum. That makes 38 bytes
// and one more character.
constexpr std::string_view kWIF52 = "L1sfAM6Gt9gEarGSfq7ERAjkx3HwFRkPoCKrmeqvaoGGXomj2bin";
// The prefix "STM", then 50 Base58 characters holding the 33-byte compressed point and a 4-byte
// checksum.
constexpr std::string_view kPublicKey = "STM5eoM68qNM6mGxMCZQMaya1cBnxr2iVkmvd9fV34uKkCTPfeh8H";

TEST(Base58Test, EncodesAndDecodesBack) {
  struct Case {
    std::string hex;
    std::string text;
  };
  // Leading zero bytes have no numeric weight, so each is written as its own '1'. The rest is one
  // big-endian number: 0x0100 is 256 = 4*58 + 24, and digits 4 and 24 are '5' and 'R'. In 000001
  // two zeros give "11" and the value 1 gives '2'.
  const Case cases[] = {
      {"", ""},       {"00", "1"},        {"000001", "112"},
      {"0100", "5R"}, {"616263", "ZiCa"}, {"00616263", "1ZiCa"},
      {"0000", "11"}, {"ff", "5Q"},       {"00000000000000000000", "1111111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    crypto::Bytes bytes = fromHex(c.hex);
    EXPECT_EQ(keycodec::Base58Encode(bytes), c.text);
    Result<keycodec::Bytes> decoded = keycodec::Base58Decode(c.text);
    ASSERT_TRUE(decoded) << decoded.error().message();
    EXPECT_EQ(*decoded, bytes);
  }
}

TEST(Base58Test, EveryLengthReadsBack) {
  // Lengths across the 4-byte words and the 5-digit chunks of the encoder,
  // with and without leading zero bytes, and bytes of every size.
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so a failing input comes back on every run.
  // The unsigned multiplication wraps modulo 2^32. Bits 16 to 23 are taken because the lowest bits
  // of such a generator repeat after very few steps.
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  for (size_t length = 0; length <= 70; ++length) {
    for (size_t zeros : {size_t{0}, size_t{1}, size_t{3}}) {
      for (int round = 0; round < 4; ++round) {
        keycodec::Bytes bytes(zeros, 0);
        for (size_t i = 0; i < length; ++i) {
          // Round 0 is all 0xff, the largest number of that length. Round 1 is a 1 followed by
          // zeros, the smallest number that needs that length, so inner zero digits must survive.
          // Rounds 2 and 3 are pseudo-random.
          bytes.push_back(round == 0 ? 0xff : round == 1 ? static_cast<uint8_t>(i == 0) : next());
        }
        SCOPED_TRACE(crypto::HexEncode(bytes));
        const std::string text = keycodec::Base58Encode(bytes);
        const size_t ones = text.find_first_not_of('1');
        // Counted from the bytes and not taken from `zeros`, since a pseudo-random byte right
        // after the padding may be zero too.
        size_t leading = 0;
        while (leading < bytes.size() && bytes[leading] == 0) ++leading;
        // find_first_not_of gives npos when the text is empty or all ones; the whole text is then
        // the run. Three zero bytes and length 0 give "111", so 3 is compared with 3.
        EXPECT_EQ(ones == std::string::npos ? text.size() : ones, leading)
            << "one '1' per leading zero byte, and no more";
        Result<keycodec::Bytes> decoded = keycodec::Base58Decode(text);
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(*decoded, bytes);
      }
    }
  }
}

TEST(Base58Test, CharactersOutsideTheAlphabet) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Decoding stops at the first bad character: "Il" reports 'I' although 'l' is outside the
  // alphabet too, and "ab l" reports the space. The message quotes a whole UTF-8 character and
  // escapes control characters and the quote itself.
  const Case cases[] = {
      {"0", "invalid base58 character: '0'"},
      {"1110", "invalid base58 character: '0'"},
      {"abOc", "invalid base58 character: 'O'"},
      {"Il", "invalid base58 character: 'I'"},
      {"ab l", "invalid base58 character: ' '"},
      {"5\xc3\xa9", "invalid base58 character: '\xc3\xa9'"},  // é, one character
      {"5\xff"
       "5",
       "invalid base58 character: '\xef\xbf\xbd'"},  // malformed: U+FFFD
      {std::string("5\0", 2), "invalid base58 character: '\\x00'"},
      {"5\n", "invalid base58 character: '\\n'"},
      {"'", "invalid base58 character: '\\''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<keycodec::Bytes> decoded = keycodec::Base58Decode(c.text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), c.error);
  }
}

TEST(WIFTest, BothFormsGiveTheSameKeyAndPublicKey) {
  crypto::Bytes key = fromHex(kKeyHex);
  // A span of fixed extent needs at least 32 bytes behind it, which the 64 hex digits supply. It
  // only points into `key`, so `key` has to outlive it.
  std::span<const uint8_t, 32> key_span(key.data(), 32);
  EXPECT_EQ(keycodec::EncodeWIF(key_span), kWIF51);
  EXPECT_EQ(keycodec::EncodeWIF(key_span, true), kWIF52);
  for (std::string_view wif : {kWIF51, kWIF52}) {
    SCOPED_TRACE(wif);
    Result<keycodec::PrivateKey> decoded = keycodec::DecodeWIF(wif);
    ASSERT_TRUE(decoded) << decoded.error().message();
    // The decoded range sets the length compared, so the 0x01 of the long form must already be
    // gone from the result.
    EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), key.begin()));
    Result<std::string> pub = keycodec::WIFToPublicKey(wif);
    ASSERT_TRUE(pub) << pub.error().message();
    EXPECT_EQ(*pub, kPublicKey);
  }
}

// Base58 of the bytes `hex` followed by their double-SHA-256 checksum.
std::string withChecksum(std::string_view hex) {
  crypto::Bytes data = fromHex(hex);
  // Taken before the insert below, so the checksum covers the payload alone.
  keycodec::Sha256Digest sum = keycodec::DoubleSha256(data);
  data.insert(data.end(), sum.begin(), sum.begin() + 4);
  return keycodec::Base58Encode(data);
}

TEST(WIFTest, DecodeFailuresInOrder) {
  const std::string key(kKeyHex);
  std::string swapped(kWIF51);
  // Both replacements are in the alphabet and one always differs from the original, so the text
  // still decodes and fails on its checksum.
  swapped[10] = swapped[10] == 'A' ? 'B' : 'A';
  struct Case {
    std::string wif;
    std::string error;
  };
  // The smallest input past the length check is five decoded bytes: four bytes of bare checksum
  // are refused for length, while "80" plus checksum is refused for its empty key. After the 32
  // key bytes a single 01 is dropped as the long form's marker. Another value there, 02, counts as
  // a 33rd key byte, and 0101 gives 34.
  const Case cases[] = {
      {"", "invalid WIF length"},
      {"1111", "invalid WIF length"},
      // A character outside the alphabet empties the decoded bytes.
      {"5JsSs9dYErYYdDXEX6TndjzGPtiuAcWmb2fFuFvE3g2eWDnrT70", "invalid WIF length"},
      {"5JsSs9dYErYYdDXEX6TndjzGPtiuAcWmb2fFuFvE3g2eWDnrTlh", "invalid WIF length"},
      {"5JsSs9dYErYYdDXEX6TndjzGPtiuAcWmb2fFuFvE3g2eWDnrTIh", "invalid WIF length"},
      {"5JsSs9dYErYYdDXEX6TndjzGPtiuAcWmb2fFuFvE3g2eWDnrTOh", "invalid WIF length"},
      {swapped, "WIF checksum mismatch"},
      {"5JsSs9dYErYYdDXEX6TndjzGPtiuAcWmb2fFuFvE3g2eWDnrT7i", "WIF checksum mismatch"},
      {withChecksum(""), "invalid WIF length"},  // the checksum alone
      {withChecksum("80"), "invalid private key length inside WIF: expected 32, got 0"},
      {withChecksum("ef" + key), "invalid WIF version byte: expected 0x80, got 0xef"},
      {withChecksum("00" + key), "invalid WIF version byte: expected 0x80, got 0x00"},
      {withChecksum("80" + key.substr(2)),
       "invalid private key length inside WIF: expected 32, got 31"},
      {withChecksum("80" + key + "02"),
       "invalid private key length inside WIF: expected 32, got 33"},
      {withChecksum("80" + key + "0101"),
       "invalid private key length inside WIF: expected 32, got 34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wif);
    Result<keycodec::PrivateKey> decoded = keycodec::DecodeWIF(c.wif);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().message(), c.error);
    Result<std::string> pub = keycodec::WIFToPublicKey(c.wif);
    ASSERT_FALSE(pub);
    // WIFToPublicKey passes on the decoder's message behind its own prefix, so both entry points
    // must refuse the same inputs.
    EXPECT_EQ(pub.error().message(), "invalid WIF key: " + c.error);
  }
}

TEST(WIFTest, KeysOutsideTheGroupOrder) {
  // n + 1 reduces to 1, whose public key is the generator point; n reduces to
  // zero, which has none.
  const std::string order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
  const std::string order_plus_one =
      "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142";
  const std::string one = std::string(62, '0') + "01";
  Result<std::string> generator = keycodec::WIFToPublicKey(withChecksum("80" + one));
  ASSERT_TRUE(generator) << generator.error().message();
  EXPECT_EQ(*generator, "STM5p78kHbL33Rn3JWkTWRE2B9uz6gy4r1KbfAKLNQGE3ovMBS5bu");
  Result<std::string> wrapped = keycodec::WIFToPublicKey(withChecksum("80" + order_plus_one));
  ASSERT_TRUE(wrapped) << wrapped.error().message();
  EXPECT_EQ(*wrapped, *generator);
  // Both texts carry a matching checksum, the right version and 32 key bytes, so the refusal comes
  // from the reduced value and not from the WIF layout.
  for (const std::string& zero : {order, std::string(64, '0')}) {
    Result<std::string> none = keycodec::WIFToPublicKey(withChecksum("80" + zero));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(),
              "invalid WIF key: private key is zero modulo the secp256k1 group order");
  }
}

TEST(KeyPairTest, GeneratesDistinctUsableKeysInTheShortForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    Result<keycodec::KeyPair> pair = keycodec::GenerateRandomKeyPair();
    ASSERT_TRUE(pair) << pair.error().message();
    // With the first byte fixed at 0x80, 37 bytes always take 51 characters and start with '5',
    // whatever the key.
    EXPECT_EQ(pair->wif.size(), 51u);
    EXPECT_EQ(pair->wif[0], '5');
    EXPECT_EQ(pair->public_key.size(), 53u);
    EXPECT_TRUE(pair->public_key.starts_with("STM"));
    Result<keycodec::PrivateKey> key = keycodec::DecodeWIF(pair->wif);
    ASSERT_TRUE(key) << key.error().message();
    // The long form of the same key names the same public key.
    Result<std::string> again = keycodec::WIFToPublicKey(keycodec::EncodeWIF(*key, true));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, pair->public_key);
    // insert().second is false for a value already present, so a repeated key fails here. One set
    // serves both kinds of text, as 51 and 53 characters can't be equal.
    EXPECT_TRUE(seen.insert(pair->wif).second);
    EXPECT_TRUE(seen.insert(pair->public_key).second);
  }
}

TEST(RipemdChecksumTest, FirstFourBytesOfTheDigest) {
  // RIPEMD-160("abc") = 8eb208f7e05d987a9b044a8e98c6b087f15a0bfc.
  const std::string abc = "abc";
  std::array<uint8_t, 4> sum = keycodec::ripemd160Checksum(
      std::span(reinterpret_cast<const uint8_t*>(abc.data()), abc.size()));
  EXPECT_EQ(crypto::HexEncode(sum), "8eb208f7");
}

// Texts are remembered per thread for the last few keys: however many keys
// come and in whatever order, each text is the one of its own key (its
// Base58 part decodes to the key and its checksum is the key's).
TEST(PublicKeyTest, EachKeyGetsItsOwnTextWhateverCameBefore) {
  std::vector<keycodec::PublicKey> keys;
  for (int i = 0; i < 20; ++i) {
    Result<keycodec::KeyPair> pair = keycodec::GenerateRandomKeyPair();
    ASSERT_TRUE(pair.has_value());
    Result<keycodec::PublicKey> key = keycodec::DecodePublicKeyText(pair->public_key);
    ASSERT_TRUE(key.has_value());
    keys.push_back(*key);
  }
  // In order, again (all remembered or none), then back and forth over a
  // few.
  std::vector<size_t> order;
  for (size_t i = 0; i < keys.size(); ++i) order.push_back(i);
  for (size_t i = 0; i < keys.size(); ++i) order.push_back(i);
  for (size_t i : {0, 1, 0, 19, 18, 19, 3, 3, 12, 0}) order.push_back(i);
  for (size_t i : order) {
    SCOPED_TRACE(i);
    const keycodec::PublicKey& key = keys[i];
    const std::string text = keycodec::PublicKeyText(key);
    ASSERT_TRUE(text.starts_with("STM"));
    Result<crypto::Bytes> decoded = keycodec::Base58Decode(text.substr(3));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 37u);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), decoded->begin()));
    std::array<uint8_t, 4> sum = keycodec::ripemd160Checksum(key);
    EXPECT_TRUE(std::equal(sum.begin(), sum.end(), decoded->begin() + 33));
  }
}

TEST(PublicKeyTest, TextGivesTheCompressedPoint) {
  // kPublicKey's Base58 part with its last character changed: the checksum
  // no longer matches, which is not checked.
  const std::string body(kPublicKey.substr(3));
  std::string bad_checksum = "STM" + body;
  // The last character 'H' becomes 'J', the next digit of the alphabet. That raises the number by
  // 1, a change that falls in the trailing checksum bytes and leaves the point as it was.
  bad_checksum.back() = bad_checksum.back() == 'H' ? 'J' : 'H';

  crypto::Bytes want;
  ASSERT_TRUE(crypto::serializePublicKey(want, kPublicKey));
  // Fatal, because the fixed-extent span below would read past a shorter vector.
  ASSERT_EQ(want.size(), 33u);
  EXPECT_EQ(keycodec::PublicKeyText(std::span<const uint8_t, 33>(want.data(), 33)), kPublicKey);
  Result<keycodec::PublicKey> decoded = keycodec::DecodePublicKeyText(kPublicKey);
  ASSERT_TRUE(decoded) << decoded.error().message();
  EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), want.begin()));
  // "TST" works as well as "STM", so the prefix isn't tied to one network, and a body with no
  // prefix is read from its first character.
  for (const std::string& text : {bad_checksum, "TST" + body, body}) {
    SCOPED_TRACE(text);
    // The byte already in the buffer shows that the key is appended and earlier output is kept.
    crypto::Bytes out = {0xaa};
    Status s = crypto::serializePublicKey(out, text);
    ASSERT_TRUE(s) << s.error().message();
    crypto::Bytes expected = {0xaa};
    expected.insert(expected.end(), want.begin(), want.end());
    EXPECT_EQ(out, expected);
  }

  struct Case {
    std::string text;
    std::string error;
  };
  // The lengths reported are decoded bytes, checksum included, where 37 is accepted. "ST" is 25*58
  // + 26 = 1476, which fits in 2 bytes. "STM" alone is all prefix and leaves 0.
  const Case failures[] = {
      {"STM", "invalid public key length: 0"},
      {"", "invalid public key length: 0"},
      {"ST", "invalid public key length: 2"},  // too short for a prefix: read whole
      {"STM" + body.substr(1), "invalid public key length: 36"},
      {"STM" + body + "zz", "invalid public key length: 38"},
      {"stm" + body, "invalid public key length: 39"},  // lower case is no prefix
      {"STM" + body.substr(0, 10) + "0" + body.substr(11), "invalid base58 character: '0'"},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.text);
    crypto::Bytes out = {0xaa};
    Status s = crypto::serializePublicKey(out, c.text);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), c.error);
    // A failed call must leave the buffer as it was, with no partial key behind the first byte.
    EXPECT_EQ(out, crypto::Bytes{0xaa});
  }
}

// Keys derived from a text are the keys a Hive wallet derives from a
// password: dhive's PrivateKey.fromLogin(name, password, role) gives these.
TEST(KeyCodec, DerivedKeyPairIsTheWalletsLoginKey) {
  struct Case {
    const char* text;
    const char* wif;
    const char* public_key;
  };
  const Case cases[] = {
      {"aliceactivemy suite", "5KgXwfAB1bWNUuVJsamw8Mtd4RBTK8mCLUkQHVcYTJehN6j5vDu",
       "STM6Ft25VR86DdpexDH4qnP9hG2viQS5bnWKPAN4GjMRjBqZ1rA1E"},
      {"alicepostingmy suite", "5Kf2mMbwMRWbAD8YjXo5a5gngQsVvpmnbiuNsbfNZ2pfhRpQxox",
       "STM8DupDYcgdbNVgDWGUA256ogAPSDRXorp4NnNTXJJobxVpbNmEi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Result<keycodec::KeyPair> pair = keycodec::DerivedKeyPair(c.text);
    ASSERT_TRUE(pair) << pair.error().message();
    EXPECT_EQ(pair->wif, c.wif);
    EXPECT_EQ(pair->public_key, c.public_key);
  }
}

}  // namespace
}  // namespace quillfin
