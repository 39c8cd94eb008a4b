// Blogs and feeds: the posts an account's blog holds (its own root posts
// and the posts it reblogged) and the feed of an account (the blogs of the
// accounts it follows), as both the condenser lists and the community layer
// show them, and the paging of post lists by a start post.
//
// Thread safety: reads the store view given; otherwise plain functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "state/records.h"
#include "state/state.h"

namespace quillfin::rpc {

// One post of a blog or feed.
struct BlogEntry {
  state::PostData post;
  std::string on;  // when it entered the blog: its creation, or the reblog's time
  // Blog: the blog's owner when it reblogged the post. Feed: the followed
  // accounts whose blogs hold it, by name, its author left out.
  std::vector<std::string> reblogged_by;
};

// `account`'s blog, newest entry first (ties: newest post first): its root
// posts and the stored posts it reblogged.
[[nodiscard]] Result<std::vector<BlogEntry>> BlogOf(const state::Reader& st,
                                                    const std::string& account);

// `account`'s feed, newest entry first: every post the blogs of the accounts
// it follows hold (its own blog not among them) whose entry is not older
// than `since` (a time text; empty: every entry), each once, at the time it
// first entered one of those blogs.
[[nodiscard]] Result<std::vector<BlogEntry>> FeedOf(const state::Reader& st,
                                                    const std::string& account,
                                                    std::string_view since = {});

// The index of the first item after the start post author/permlink in
// `items` (whose post `post_of` gives), 0 when both are empty, nullopt when
// the start post is not among them.
template <class Item, class PostOf>
std::optional<size_t> AfterStart(const std::vector<Item>& items, std::string_view author,
                                 std::string_view permlink, PostOf post_of) {
  if (author.empty() && permlink.empty()) return 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const state::PostData& p = post_of(items[i]);
    if (p.author == author && p.permlink == permlink) return i + 1;
  }
  return std::nullopt;
}

}  // namespace quillfin::rpc
