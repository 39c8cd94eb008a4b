// The params of the methods that read held money (conversions, escrows,
// recurrent transfers): one account, given as [name, ...] or {"<member>":
// name}, and database_api's list params {start, limit, order}.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace quillfin::rpc {

// The most any of these methods lists at once.
inline constexpr int64_t kMaxMoneyList = 1000;

// The account of [name, ...] or {"<member>": name}; nullopt for any other
// params or an empty name.
std::optional<std::string> AccountParam(const json::Value& params, std::string_view member);

struct ListParams {
  json::Value start;  // a list of key parts
  int64_t limit = 0;
  std::string order;
  // A limit of 0 or less lists up to the most.
  size_t Limit() const { return static_cast<size_t>(limit <= 0 ? kMaxMoneyList : limit); }
};

// {start, limit, order}; fails (for the caller's invalid params) when the
// params do not read as those members.
[[nodiscard]] Result<ListParams> ReadListParams(const json::Value& params);

// The text at `i` of a list start, "" when it is none.
std::string StartText(const json::Value& start, size_t i);
// The whole number at `i` of a list start, 0 when it is none (or does not
// fit in T).
template <class T>
T StartNumber(const json::Value& start, size_t i) {
  if (!start.is_array() || start.items().size() <= i) return 0;
  std::optional<uint64_t> n = start.items()[i].as_uint64();
  if (!n || *n > static_cast<uint64_t>(static_cast<T>(~T{0}))) return 0;
  return static_cast<T>(*n);
}

}  // namespace quillfin::rpc
