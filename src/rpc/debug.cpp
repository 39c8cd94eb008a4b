// Debug block generation: moves the chain head forward by many blocks in one
// write (chain::AdvanceChain, with what falls due in them), for tests that cannot wait for the
// producer's one block per 3 s. A producer step or another generation running at the same time is
// never undone. Blocks cost only what falls due in them, so a call may move the head any number of
// blocks up to the last block number (block numbers are 32-bit and never wrap).
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/timetext.h"
#include "chain/timed_effects.h"
#include "json/bind.h"
#include "rpc/handlers.h"
#include "state/head.h"

namespace quillfin::rpc {
namespace {

using json::Value;

// The most blocks one call names: as many as there are block numbers. A count
// that would take the head past the last one is the chain's refusal.
constexpr uint32_t kMaxGeneratedBlocks = state::kMaxBlockNumber;
constexpr double kBlockSeconds = std::chrono::duration<double>(state::kBlockInterval).count();

// The named form debug tooling sends: {"debug_key": ..., "count": N}.
struct CountQuery {
  Value count;
  static constexpr auto JsonFields() { return json::Fields(json::F("count", &CountQuery::count)); }
};

HandlerResult badCount(const Value& count) {
  std::string text = count.is_absent() ? std::string() : std::string(count.raw());
  return rpcFail(kInvalidParams,
                 fmt::format("Invalid parameters: the block count must be a whole number from 1 "
                             "to {}, not {}",
                             kMaxGeneratedBlocks, text.empty() ? json::KindName(count) : text));
}

// A count given: a whole number from 1 to kMaxGeneratedBlocks, or an object
// holding one as "count" (1 when it holds none).
HandlerResult countOf(const Value& count) {
  if (count.is_object()) {
    CountQuery query;
    if (!json::ReadInto(count, query)) return badCount(count);
    if (query.count.is_absent()) return Value::Uint(1);
    return countOf(query.count);
  }
  std::optional<uint64_t> n = count.as_uint64();
  if (!count.is_whole_literal() || !n || *n < 1 || *n > kMaxGeneratedBlocks) {
    return badCount(count);
  }
  return Value::Uint(*n);
}

// The count of a generate call: [count, ...], [debug_key, count, ...] (the
// positional form of the named one), {"debug_key": ..., "count": N}, where
// a count may also be {"count": N}; 1 when none is given (no params, null,
// [], an object without "count"). A lone text (["10"]) is a count, and so
// refused.
HandlerResult parseGenerateCount(const Value& params) {
  if (params.is_absent() || params.is_null()) return Value::Uint(1);
  if (params.is_object()) return countOf(params);
  if (!params.is_array()) return badCount(params);
  const std::vector<Value>& items = params.items();
  if (items.empty()) return Value::Uint(1);
  return countOf(items[items.size() > 1 && items[0].is_string() ? 1 : 0]);
}

double nowSeconds() {
  using std::chrono::duration;
  return duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Moves the head by `count` blocks and answers the new head number. A head
// that would pass the last block number is the chain's refusal, not a
// failure of the store.
HandlerResult advanceBlocks(state::State& st, uint32_t count) {
  Result<uint32_t> head = chain::AdvanceChain(st, count);
  if (head) return Value::Uint(*head);
  Result<state::DynamicProperties> props = st.GetDynamicProperties();
  if (props && count > state::kMaxBlockNumber - props->head_block_number) {
    return rpcFail(kChainError, head.error().message());
  }
  return Fail(head.error());
}

}  // namespace

HandlerResult handleDebugGenerateBlocks(const Context& ctx, const json::Value& params) {
  HandlerResult count = parseGenerateCount(params);
  if (!count) return count;
  return advanceBlocks(ctx.store, static_cast<uint32_t>(*count->as_uint64()));
}

HandlerResult handleDebugGenerateBlocksUntil(const Context& ctx, const json::Value& params) {
  auto text = [](const json::Lenient<std::string>& t) { return t.value; };
  Result<std::string> target = json::FirstShape<std::string>(
      params, json::Positions<json::Lenient<std::string>>(text));  // [time, ...]
  Result<state::DynamicProperties> props = ctx.store.GetDynamicProperties();
  if (!props) return Fail(props.error());
  if (target) {
    Result<double> until = ParseTimeTextFractional(*target);
    if (!until) return rpcFail(kInvalidParams, until.error().message());
    Result<double> head_time = ParseTimeTextFractional(props->time);
    double from = head_time ? *head_time : nowSeconds();
    if (*until > from) {
      // A target beyond the last block number is refused by the move.
      double blocks = std::trunc((*until - from) / kBlockSeconds);
      uint32_t count =
          blocks < 1 ? 1 : static_cast<uint32_t>(std::min(blocks, double{kMaxGeneratedBlocks}));
      return advanceBlocks(ctx.store, count);
    }
  }
  return Value::Uint(props->head_block_number);
}

}  // namespace quillfin::rpc
