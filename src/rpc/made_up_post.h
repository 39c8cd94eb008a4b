// The post answered in permissive mode for one the store does not hold, so
// that clients still get the shape they expect. Nothing is stored.
//
// Thread safety: a plain function.
#pragma once

#include <string>
#include <string_view>

#include "state/records.h"

namespace quillfin::rpc {

// A top-level post of `author`/`permlink` with `body`: category "blog",
// title "Mock Post Title", json_metadata "{}", created now (the wall clock),
// an empty vote list and no payout options.
state::PostData MadeUpPost(std::string_view author, std::string_view permlink, std::string body);

}  // namespace quillfin::rpc
