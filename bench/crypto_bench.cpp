// Micro-benchmarks of the chain cryptography on the broadcast path: reading
// and serializing a transfer, its signing digest, and one signature recovery.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "crypto/hash.h"
#include "crypto/hex.h"
#include "crypto/signature.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/parse.h"
#include "keycodec/keypair.h"

namespace quillfin {
namespace {

constexpr std::string_view kTransfer =
    R"({"ref_block_num":12345,"ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00",)"
    R"("operations":[["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":"tea"}]],)"
    R"("extensions":[],"signatures":["1f627b84dc54d600db71bddfb5903f6c5683b09b270b57d1b2c2c11fc13d)"
    R"(89945f6a73233e0e254849bff58dff527cb3d75a0bd9f848c6082c99e44b75e692f5dc"]})";

constexpr std::string_view kSignature =
    "1f627b84dc54d600db71bddfb5903f6c5683b09b270b57d1b2c2c11fc13d89945f"
    "6a73233e0e254849bff58dff527cb3d75a0bd9f848c6082c99e44b75e692f5dc";

// Aborts on text that does not parse, so a broken constant stops the run instead of timing an
// error path. The document is moved out of the result, which saves a copy inside the timed loop
// below.
json::Document parseOrDie(std::string_view text) {
  Result<json::Document> doc = json::Parse(text);
  if (!doc) std::abort();
  return std::move(*doc);
}

void BM_SerializeTransfer(benchmark::State& state) {
  // Parsing and binding happen once, before the loop, so the time reported is that of Serialize
  // alone.
  json::Document doc = parseOrDie(kTransfer);
  crypto::Transaction tx;
  if (!json::ReadInto(doc.root(), tx)) std::abort();
  for (auto _ : state) {
    Result<crypto::Bytes> bytes = tx.Serialize();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_SerializeTransfer);

// From the request's JSON text to the signing digest and the id, as the
// broadcast pipeline does it.
void BM_ReadSerializeAndDigestTransfer(benchmark::State& state) {
  // The whole chain runs anew in each iteration, so parsing and binding count here, unlike in
  // BM_SerializeTransfer, which reads the same text once.
  for (auto _ : state) {
    json::Document doc = parseOrDie(kTransfer);
    crypto::Transaction tx;
    if (!json::ReadInto(doc.root(), tx)) std::abort();
    Result<crypto::Bytes> bytes = tx.Serialize();
    // Both the digest and the id are taken from these bytes, so a failed result must stop here
    // before it is dereferenced.
    if (!bytes) std::abort();
    Result<keycodec::Sha256Digest> digest = crypto::SigningDigest(*bytes, crypto::kChainID);
    std::string id = crypto::TransactionID(*bytes);
    benchmark::DoNotOptimize(digest);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_ReadSerializeAndDigestTransfer);

void BM_RecoverPublicKey(benchmark::State& state) {
  Result<crypto::Bytes> digest =
      crypto::HexDecode("274ab54a509f212c9ce1311c4b05df77cfaf705a06973c232fb00ac86df260bb");
  if (!digest) std::abort();
  // The span only views the bytes held by digest, which must therefore outlive the loop. Its fixed
  // length of 32 matches the 64 hex digits decoded above; a shorter text would make the span read
  // past the vector.
  std::span<const uint8_t, 32> d(digest->data(), 32);
  for (auto _ : state) {
    Result<std::string> key = crypto::RecoverPublicKey(kSignature, d);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_RecoverPublicKey);

void BM_GenerateRandomKeyPair(benchmark::State& state) {
  for (auto _ : state) {
    Result<keycodec::KeyPair> pair = keycodec::GenerateRandomKeyPair();
    benchmark::DoNotOptimize(pair);
  }
}
BENCHMARK(BM_GenerateRandomKeyPair);

}  // namespace
}  // namespace quillfin
