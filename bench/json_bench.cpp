// Micro-benchmarks of the JSON reader (parse + binding) and writer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/parse.h"
#include "json/write.h"
#include "state/records.h"

namespace {

using namespace quillfin;

// An array rather than a pointer, so that sizeof gives the text's length plus one for the closing
// NUL.
const char kRequest[] =
    R"({"jsonrpc":"2.0","method":"condenser_api.broadcast_transaction","params":[{"ref_block_num":57753,)"
    R"("ref_block_prefix":1419345425,"expiration":"2026-12-21T12:00:00","operations":[["transfer",)"
    R"({"from":"alice","to":"bob","amount":"1.000 HIVE","memo":"benchmark <memo> & more"}]],"extensions":[],)"
    R"("signatures":["1f2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a"]}],"id":42})";

// Binding goes in two steps: the envelope takes the outer object and leaves params as a JSON
// value, which the benchmarks then read into transactions.
struct Envelope {
  std::string jsonrpc;
  std::string method;
  json::Value params;
  json::Value id;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("jsonrpc", &Envelope::jsonrpc),
                        json::F("method", &Envelope::method), json::F("params", &Envelope::params),
                        json::F("id", &Envelope::id));
  }
};

void BM_ParseAndBindRequest(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = json::Parse(kRequest);
    Envelope env;
    bool ok = json::ReadsCleanly(doc->root(), env);
    std::vector<crypto::Transaction> txs;
    // The transactions are read only when the envelope was read cleanly, so params holds the
    // request's own array by then.
    ok = ok && json::ReadsCleanly(env.params, txs);
    benchmark::DoNotOptimize(ok);
  }
  // Makes the report show bytes per second; the 1 taken off is the closing NUL, which is not part
  // of the parsed text.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof(kRequest) - 1));
}
BENCHMARK(BM_ParseAndBindRequest);

void BM_WriteParsedTree(benchmark::State& state) {
  auto doc = json::Parse(kRequest);
  for (auto _ : state) {
    auto text = json::Write(doc->root());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteParsedTree);

void BM_EncodeRecord(benchmark::State& state) {
  auto doc = json::Parse(kRequest);
  Envelope env;
  (void)json::ReadInto(doc->root(), env);
  // The loop below takes front(), which needs at least one element; the params array in kRequest
  // holds exactly one transaction.
  std::vector<crypto::Transaction> txs;
  (void)json::ReadInto(env.params, txs);
  for (auto _ : state) {
    auto text = json::Encode(txs.front());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_EncodeRecord);

// An account record as the store writes it for every account a group of
// updates changed.
void BM_EncodeAccount(benchmark::State& state) {
  state::AccountData account =
      state::FreshAccount("alice", Amount::Hive(99999000), Amount::Hbd(1000000),
                          Amount::Vests(1000000000000), "2024-01-01T00:00:00");
  account.json_metadata = R"({"profile":{"name":"Alice","about":"a test account"}})";
  for (auto _ : state) {
    auto text = json::Encode(account);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_EncodeAccount);

void BM_WriteDoubles(benchmark::State& state) {
  json::Value list = json::Value::Array();
  // The values run from 0.001 to 122222.2132 and none is whole, so each one makes the writer
  // produce fraction digits.
  for (int i = 0; i < 100; ++i) list.Push(json::Value::Double(i * 1234.5678 + 0.001));
  for (auto _ : state) {
    auto text = json::Write(list);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteDoubles);

}  // namespace
