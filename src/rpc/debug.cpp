// Debug block generation: moves the chain head forward by many blocks in one
// write (state::AdvanceHead), for tests that cannot wait for the producer's
// one block per 3 s. A producer step or another generation running at the
// same time is never undone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "base/timetext.h"
#include "json/bind.h"
#include "rpc/handlers.h"
#include "state/head.h"

namespace quillfin::rpc {
namespace {

using json::Value;

constexpr uint32_t kMaxGeneratedBlocks = 10000;
constexpr double kBlockSeconds = std::chrono::duration<double>(state::kBlockInterval).count();

// The named form debug tooling sends: {"debug_key": ..., "count": N}.
struct CountQuery {
  Value count;
  static constexpr auto JsonFields() { return json::Fields(json::F("count", &CountQuery::count)); }
};

// A positive number as a block count: fraction dropped, taken modulo 2^32,
// then capped.
uint32_t blockCount(double positive) {
  double wrapped = std::fmod(std::trunc(positive), 4294967296.0);
  return std::min(static_cast<uint32_t>(wrapped), kMaxGeneratedBlocks);
}

using Number = json::Lenient<double>;
using CountObject = json::Lenient<CountQuery>;

// A positive "count" member as a block count, else 1.
uint32_t countOrOne(const CountQuery& query) {
  if (!query.count.is_number() || !(query.count.as_double() > 0)) return 1;
  return blockCount(query.count.as_double());
}

std::optional<uint32_t> firstPositive(const std::vector<Number>& items) {
  for (const Number& item : items) {
    if (item.value && *item.value > 0) return blockCount(*item.value);
  }
  return std::nullopt;
}

std::optional<uint32_t> firstObjectCount(const std::vector<CountObject>& items) {
  for (const CountObject& item : items) {
    if (item.value) return countOrOne(*item.value);
  }
  return std::nullopt;
}

// The count of a generate call: the first positive number of a positional
// array, else the "count" member of an object (or of the first object in an
// array), else 1.
uint32_t parseGenerateCount(const Value& params) {
  return json::FirstShape<uint32_t>(
             params,
             json::As<std::vector<Number>>(firstPositive),          // [..., N, ...]
             json::As<std::vector<CountObject>>(firstObjectCount),  // [..., {"count": N}, ...]
             json::As<CountQuery>(countOrOne))                      // {"count": N}
      .value_or(1);
}

double nowSeconds() {
  using std::chrono::duration;
  return duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Moves the head by `count` blocks and answers the new head number.
RpcResult advanceBlocks(state::State& st, uint32_t count) {
  Result<uint32_t> head = state::AdvanceHead(st, count);
  if (!head) return rpcFail(kInternalError, head.error().message());
  return Value::Uint(*head);
}

}  // namespace

RpcResult RPCHandler::handleDebugGenerateBlocks(const json::Value& params) const {
  return advanceBlocks(state_, parseGenerateCount(params));
}

RpcResult RPCHandler::handleDebugGenerateBlocksUntil(const json::Value& params) const {
  auto text = [](const json::Lenient<std::string>& t) { return t.value; };
  Result<std::string> target = json::FirstShape<std::string>(
      params, json::Positions<json::Lenient<std::string>>(text));  // [time, ...]
  Result<state::DynamicProperties> props = state_.GetDynamicProperties();
  if (!props) return rpcFail(kInternalError, props.error().message());
  if (target) {
    Result<double> until = ParseTimeTextFractional(*target);
    if (!until) return rpcFail(kInvalidParams, until.error().message());
    Result<double> head_time = ParseTimeTextFractional(props->time);
    double from = head_time ? *head_time : nowSeconds();
    if (*until > from) {
      double blocks = std::trunc((*until - from) / kBlockSeconds);
      uint32_t count =
          blocks < 1 ? 1 : static_cast<uint32_t>(std::min(blocks, double{kMaxGeneratedBlocks}));
      return advanceBlocks(state_, count);
    }
  }
  return Value::Uint(props->head_block_number);
}

}  // namespace quillfin::rpc
