// Parameter readers shared by the content, history, follow and community
// handlers.
//
// Thread safety: plain functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "state/state.h"

namespace quillfin::rpc {

struct CommentRef {
  std::string author;
  std::string permlink;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("author", &CommentRef::author),
                        json::F("permlink", &CommentRef::permlink));
  }
};

struct AccountLimit {
  std::string account;  // possibly empty
  int64_t limit = 20;   // 1 or more: the method refuses more than it lists
};

// The post references of params, from the first form that yields any:
// {"comments": [...]} (elements as {author, permlink} objects or [author,
// permlink] pairs), one {author|account, permlink} object, [author, permlink],
// or an array of reference objects (its first). Possibly empty.
std::vector<CommentRef> parseCommentRefs(const json::Value& params);

// One author and permlink (either may be empty): [author, permlink, ...] of
// texts, a {author|account, permlink} object, or an array of such objects.
CommentRef parseContentRef(const json::Value& params);

// An account and a limit from [account, second, limit] (the second element is
// the limit only when there is no third) or {"account", "limit"}. The limit
// defaults to 20; a larger one than the method lists is kept, for it to
// refuse.
AccountLimit parseAccountLimit(const json::Value& params);

}  // namespace quillfin::rpc
