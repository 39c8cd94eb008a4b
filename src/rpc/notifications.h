// The notifications of the community layer, worked out from what the store
// holds whenever they are asked for: replies to an account's posts and
// comments, mentions of it in others' posts, follows of it, reblogs and
// votes of its posts; for a community's account its creation and its
// subscribers; and those the community operations stored (roles, titles,
// properties, muted, pinned and flagged posts). Each has the id, type, score, date, message and
// link the community layer gives it.
//
// Scores: a reply, mention, follow or reblog scores by its source's raw
// reputation R, 25 for 0, else round(max(log10|R| - 9, 0) * sign(R) * 7.5 +
// 25); one scoring 0 or less is not made. A vote counts once it moved
// 10,000,000,000 rshares or more; the node pays nothing yet, so a vote has no
// value to score it by and scores 25. Nothing comes from the account itself
// or from an account it ignores, nor from more than 90 days before the head.
//
// Ids: ((seconds from 2016-03-24T16:00:00 to the date) << 6 | type number)
// << 22 | a counter among those of the same second and type, written as a
// text; newer is larger.
//
// Thread safety: reads the store view given; otherwise plain functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "state/state.h"

namespace quillfin::rpc {

struct Notification {
  uint64_t id = 0;
  std::string type;  // "reply", "mention", "follow", "vote", "subscribe", "set_role", ...
  int score = 0;
  std::string date;  // time text
  std::string msg;
  std::string url;
  std::string post;  // "author/permlink" of the post it is about; empty for a follow
};

// The notifications of `account`, newest first.
[[nodiscard]] Result<std::vector<Notification>> NotificationsOf(const state::Reader& st,
                                                                const std::string& account);

}  // namespace quillfin::rpc
