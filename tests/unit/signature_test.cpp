// Signature recovery, the signing digest and the transaction id.
#include "crypto/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "crypto/hash.h"
#include "crypto/hex.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/parse.h"

namespace quillfin::crypto {
namespace {

// A transfer of 1.000 HIVE from alice to bob with an empty memo: its signing
// digest, a signature over it made by dhive (header 31, recovery id 0) and
// the signer's key.
constexpr std::string_view kDigestHex =
    "274ab54a509f212c9ce1311c4b05df77cfaf705a06973c232fb00ac86df260bb";
// R and S are kept apart as 64 hex digits apiece, so a case can swap one scalar or the header and
// leave the rest of the signature intact.
constexpr std::string_view kR = "627b84dc54d600db71bddfb5903f6c5683b09b270b57d1b2c2c11fc13d89945f";
constexpr std::string_view kS = "6a73233e0e254849bff58dff527cb3d75a0bd9f848c6082c99e44b75e692f5dc";
constexpr std::string_view kSigner = "STM5eoM68qNM6mGxMCZQMaya1cBnxr2iVkmvd9fV34uKkCTPfeh8H";
constexpr std::string_view kAliceToBobTransferTx =
    R"({"ref_block_num":12345,"ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00",)"
    R"("operations":[["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":""}]],)"
    R"("extensions":[])";

// N, and N - S of the signature above (its high-S twin).
constexpr std::string_view kOrder =
    "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
// Subtracting by hand confirms the ends: the last byte is 41 - dc, which borrows and gives 65, and
// the first is ff - 6a = 95.
constexpr std::string_view kHighS =
    "958cdcc1f1dab7b6400a7200ad834c2760a302ee6682980f25ee1316e9a34b65";
// P - N: the smallest R whose R + N is not below the field prime.
constexpr std::string_view kPrimeMinusOrder =
    "000000000000000000000000000000014551231950b75fc4402da1722fc9baee";
// The generator's X; its Y is even.
constexpr std::string_view kGx = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";

// A wrong constant is recorded as a failure and yields 32 zero bytes. EXPECT is used because a
// fatal ASSERT can't leave a function that returns a value.
std::array<uint8_t, 32> digestOf(std::string_view hex) {
  std::array<uint8_t, 32> d{};
  Result<Bytes> bytes = HexDecode(hex);
  EXPECT_TRUE(bytes && bytes->size() == 32);
  // The length is tested again before the copy, since a longer input would write past the 32 bytes
  // of the array.
  if (bytes && bytes->size() == 32) std::copy(bytes->begin(), bytes->end(), d.begin());
  return d;
}

// The parts are joined unchecked, so a case can build malformed text on purpose. A full signature
// is 2 header digits plus 64 for R and 64 for S: 130 digits, or 65 bytes.
std::string sig(std::string_view header, std::string_view r, std::string_view s) {
  return std::string(header) + std::string(r) + std::string(s);
}

// Pads with zeros on the left to 64 digits: "05" becomes 62 zeros and then 05, and "" becomes the
// scalar zero. The argument must not exceed 64 digits, because the unsigned subtraction would
// wrap.
std::string scalar(std::string_view low_hex) {
  return std::string(64 - low_hex.size(), '0') + std::string(low_hex);
}

TEST(RecoverPublicKeyTest, RecoversTheSigner) {
  const auto digest = digestOf(kDigestHex);
  struct Case {
    std::string name;
    std::string signature;
  };
  // The header is 27 plus the recovery id, plus 4 for a compressed key: 1f is 31 = 27 + 4 + 0, and
  // 1b is 27 + 0. Negating S while flipping the parity bit describes the same key, so kHighS goes
  // with 20 (32 = 27 + 4 + 1) or 1c (28 = 27 + 1).
  const Case cases[] = {
      {"compressed header 31", sig("1f", kR, kS)},
      {"uncompressed header 27, same key text", sig("1b", kR, kS)},
      {"upper-case hex",
       "1F627B84DC54D600DB71BDDFB5903F6C5683B09B270B57D1B2C2C11FC13D89945F"
       "6A73233E0E254849BFF58DFF527CB3D75A0BD9F848C6082C99E44B75E692F5DC"},
      {"high S with the other parity (no low-S rule)", sig("20", kR, kHighS)},
      {"high S, header 28", sig("1c", kR, kHighS)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> key = RecoverPublicKey(c.signature, digest);
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(*key, kSigner);
  }
}

TEST(RecoverPublicKeyTest, OtherDigestsOrParitiesGiveOtherKeys) {
  // A well-formed signature over another digest still recovers a key.
  auto other = digestOf("00000000000000000000000000000000000000000000000000000000000000ff");
  // The digest takes part in the recovery equation, so the same R and S lead to another key
  // instead of an error. Recovery alone therefore proves nothing until the key is compared with an
  // expected one.
  Result<std::string> key = RecoverPublicKey(sig("1f", kR, kS), other);
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_NE(*key, kSigner);
  // The length of a key's text here is "STM" plus 50 characters, the same as kSigner.
  EXPECT_EQ(key->size(), 53u);
  // Header 20 picks the point with the other Y for the same R. With S left unchanged this is not
  // the twin signature from the test above, so the key differs.
  Result<std::string> flipped = RecoverPublicKey(sig("20", kR, kS), digestOf(kDigestHex));
  ASSERT_TRUE(flipped) << flipped.error().message();
  EXPECT_NE(*flipped, kSigner);
  // Recovery id 3 with R = 2: X = 2 + N lies on the curve.
  Result<std::string> high_x = RecoverPublicKey(sig("1e", scalar("02"), kS), digestOf(kDigestHex));
  // Header 1e is 30 = 27 + 3: bit 1 of the id adds N to R and bit 0 asks for an odd Y. Since 2 is
  // below P - N, X stays inside the field. No expected key is given, so success is the whole
  // check.
  ASSERT_TRUE(high_x) << high_x.error().message();
}

// Inputs with several faults pin down which check speaks first. All-f R with a zero S reports R,
// and header 1d with R = P - N and a zero S reports S, so both scalars are checked before R + N is
// compared with P.
TEST(RecoverPublicKeyTest, RejectionsInOrder) {
  const auto digest = digestOf(kDigestHex);
  const std::string zero = scalar("");
  const std::string ones(64, 'f');
  const std::string order(kOrder);
  struct Case {
    std::string signature;
    std::string error;  // a prefix when it ends with "*"
  };
  // One digit short gives the odd-length error and not the length error, so the hex is decoded
  // before the bytes are counted. Headers 1a (26) and 23 (35) sit just outside the accepted 27 to
  // 34. Header 21 is 33 = 27 + 4 + 2, which asks for R + N; kR is larger than P - N, so that sum
  // leaves the field.
  const Case cases[] = {
      {"1f627b", "invalid signature length: expected 65, got 3"},
      {"", "invalid signature length: expected 65, got 0"},
      {sig("1f", kR, kS).substr(2), "invalid signature length: expected 65, got 64"},
      {sig("1f", kR, kS) + "00", "invalid signature length: expected 65, got 66"},
      {sig("1f", kR, kS).substr(1), "odd length hex string"},
      {"zz" + sig("", kR, kS), "invalid byte: U+007A 'z'"},
      {sig("1a", kR, kS), "invalid recovery byte: 26"},
      {sig("23", kR, kS), "invalid recovery byte: 35"},
      {sig("00", kR, kS), "invalid recovery byte: 0"},
      {sig("ff", kR, kS), "invalid recovery byte: 255"},
      {sig("1f", order, kS), "invalid signature: R >= group order"},
      {sig("1f", ones, zero), "invalid signature: R >= group order"},
      {sig("1f", zero, zero), "invalid signature: R is 0"},
      {sig("1f", kR, order), "invalid signature: S >= group order"},
      {sig("1f", kR, ones), "invalid signature: S >= group order"},
      {sig("1f", kR, zero), "invalid signature: S is 0"},
      {sig("21", kR, kS), "invalid signature: signature R + N >= P"},
      {sig("22", kPrimeMinusOrder, kS), "invalid signature: signature R + N >= P"},
      {sig("1d", kPrimeMinusOrder, zero), "invalid signature: S is 0"},
      {sig("1f", scalar("05"), kS), "invalid signature: not for a valid curve point"},
      {sig("21", scalar("01"), kS), "invalid signature: not for a valid curve point"},
      // R = G and S = the digest: S*R - e*G is the point at infinity.
      {sig("1b", kGx, kDigestHex), "invalid signature: recovered pubkey is the point at infinity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature);
    Result<std::string> key = RecoverPublicKey(c.signature, digest);
    ASSERT_FALSE(key) << *key;
    EXPECT_EQ(key.error().message(), c.error);
  }
}

// Members are destroyed in reverse order, so tx goes before the document whose text it refers to.
// Keep doc declared first.
struct Parsed {
  json::Document doc;  // keeps the operations' raw text alive
  Transaction tx;
};

Parsed parseTx(std::string_view json_text) {
  Result<json::Document> doc = json::Parse(json_text);
  EXPECT_TRUE(doc) << json_text;
  // If parsing failed, an empty document stands in, so the next step records a failure instead of
  // dereferencing an error. tx is then filled from p.doc, because the local document has been
  // moved from.
  Parsed p{doc ? std::move(*doc) : json::Document(), {}};
  EXPECT_TRUE(json::ReadInto(p.doc.root(), p.tx));
  return p;
}

TEST(DigestTest, TransferDigestAndID) {
  // The shared constant stops before its closing brace so that other tests can append a
  // "signatures" member; here the brace alone completes it.
  Parsed p = parseTx(std::string(kAliceToBobTransferTx) + "}");
  Result<Bytes> bytes = p.tx.Serialize();
  ASSERT_TRUE(bytes) << bytes.error().message();
  Result<keycodec::Sha256Digest> digest = SigningDigest(*bytes, kChainID);
  ASSERT_TRUE(digest);
  EXPECT_EQ(HexEncode(*digest), kDigestHex);
  // The id is computed from the serialized bytes alone, while the digest also takes the chain ID.
  // Its 40 hex digits are 20 bytes.
  EXPECT_EQ(TransactionID(*bytes), "adb5bcda875ea5a3a673a09b949474a849c466a4");

  Result<keycodec::Sha256Digest> bad = SigningDigest(*bytes, "beeab0dx");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid chain ID hex: invalid byte: U+0078 'x'");
}

TEST(VerifySignaturesTest, RecoversEverySignerInOrder) {
  const std::string good = sig("1f", kR, kS);
  const std::string other = sig("20", kR, kS);
  // The first and third signatures are identical and the second has the other parity. Three keys
  // must come back, so duplicates are kept and positions match the signature list.
  Parsed p = parseTx(std::string(kAliceToBobTransferTx) + R"(,"signatures":[")" + good + R"(",")" +
                     other + R"(",")" + good + R"("]})");
  Result<std::vector<std::string>> keys = VerifySignatures(p.tx, kChainID);
  ASSERT_TRUE(keys) << keys.error().message();
  // This overload takes the Result of Serialize itself, not the bare bytes, so a failed
  // serialization can be handed in and reported by VerifySignatures.
  Result<std::vector<std::string>> given = VerifySignatures(p.tx, p.tx.Serialize(), kChainID);
  ASSERT_TRUE(given) << given.error().message();
  EXPECT_EQ(*given, *keys);
  ASSERT_EQ(keys->size(), 3u);
  EXPECT_EQ((*keys)[0], kSigner);
  EXPECT_NE((*keys)[1], kSigner);
  EXPECT_EQ((*keys)[2], kSigner);
}

TEST(VerifySignaturesTest, Failures) {
  const std::string good = sig("1f", kR, kS);
  // The unknown operation gets through parseTx and is refused when the transaction is serialized,
  // which is why the expected message carries the serialization prefix.
  const std::string ops_claim = R"({"ref_block_num":1,"expiration":"2024-01-01T00:00:00",)"
                                R"("operations":[["transfer_to_mars",{}]],"signatures":[")" +
                                good + R"("]})";
  struct Case {
    std::string tx;
    std::string chain_id;
    std::string error;  // a prefix when it ends with "*"
  };
  // A missing signature list and an empty one give the same message. One bad signature fails the
  // whole call even after a good one: in the odd-length case the first signature is valid, yet no
  // keys are returned.
  const Case cases[] = {
      {std::string(kAliceToBobTransferTx) + "}", std::string(kChainID),
       "transaction has no signatures"},
      {std::string(kAliceToBobTransferTx) + R"(,"signatures":[]})", std::string(kChainID),
       "transaction has no signatures"},
      {ops_claim, std::string(kChainID),
       "failed to serialize transaction: failed to serialize operation transfer_to_mars: "
       "operation 'transfer_to_mars' is not supported by quillfin signature validation"},
      {R"({"expiration":"2024-01-01T00:00:00Z","signatures":[")" + good + R"("]})",
       std::string(kChainID), "failed to serialize transaction: invalid expiration time format: *"},
      {std::string(kAliceToBobTransferTx) + R"(,"signatures":[")" + good + R"("]})", "abc",
       "invalid chain ID hex: *"},
      {std::string(kAliceToBobTransferTx) + R"(,"signatures":[")" + good + R"(",")" +
           good.substr(1) + R"("]})",
       std::string(kChainID), "failed to recover public key from signature: odd length hex string"},
      {std::string(kAliceToBobTransferTx) + R"(,"signatures":["1a)" + good.substr(2) + R"("]})",
       std::string(kChainID),
       "failed to recover public key from signature: invalid recovery byte: 26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tx);
    Parsed p = parseTx(c.tx);
    Result<std::vector<std::string>> keys = VerifySignatures(p.tx, c.chain_id);
    ASSERT_FALSE(keys);
    if (c.error.ends_with("*")) {
      const std::string prefix = c.error.substr(0, c.error.size() - 1);
      EXPECT_TRUE(keys.error().message().starts_with(prefix)) << keys.error().message();
      // A message equal to the bare prefix would pass the check above, so it must also be longer:
      // the underlying cause has to follow the colon.
      EXPECT_GT(keys.error().message().size(), prefix.size()) << "the cause is missing";
    } else {
      EXPECT_EQ(keys.error().message(), c.error);
    }
    // Given the bytes serialized beforehand, it fails the same way.
    Result<std::vector<std::string>> given = VerifySignatures(p.tx, p.tx.Serialize(), c.chain_id);
    ASSERT_FALSE(given);
    EXPECT_EQ(given.error().message(), keys.error().message());
  }
}

}  // namespace
}  // namespace quillfin::crypto
