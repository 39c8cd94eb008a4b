// Micro-benchmarks of the chain's stateless validation of one operation body,
// which every broadcast runs before its update: a transfer, a post with a
// body of a few kilobytes and metadata, and a follow (custom_json whose JSON
// is parsed to see that it is valid).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "chain/validation.h"
#include "json/parse.h"

namespace quillfin {
namespace {

void validate(benchmark::State& bm, const char* kind, const std::string& body) {
  Result<json::Document> doc = json::Parse(body);
  if (!doc) std::abort();
  for (auto _ : bm) {
    Status s = chain::ValidateOperationBody(kind, doc->root());
    if (!s) std::abort();
    benchmark::DoNotOptimize(s);
  }
  bm.SetItemsProcessed(bm.iterations());
}

void BM_ValidateTransfer(benchmark::State& bm) {
  validate(bm, "transfer", R"({"from":"alice","to":"bob","amount":"1.000 HIVE","memo":"hi"})");
}
BENCHMARK(BM_ValidateTransfer);

void BM_ValidatePost(benchmark::State& bm) {
  validate(bm, "comment",
           R"({"parent_author":"","parent_permlink":"hive","author":"alice","permlink":"hello",)"
           R"("title":"Hello","body":")" +
               std::string(4000, 'b') +
               R"(","json_metadata":"{\"tags\":[\"hive\",\"dev\"],\"app\":\"x/1.0\"}"})");
}
BENCHMARK(BM_ValidatePost);

void BM_ValidateFollow(benchmark::State& bm) {
  validate(
      bm, "custom_json",
      R"({"required_auths":[],"required_posting_auths":["alice"],"id":"follow",)"
      R"("json":"[\"follow\",{\"follower\":\"alice\",\"following\":\"bob\",\"what\":[\"blog\"]}]"})");
}
BENCHMARK(BM_ValidateFollow);

}  // namespace
}  // namespace quillfin
