// Communities as the community layer shows them: the community objects of
// get_community and list_communities, their subscribers, roles and ranks,
// and what a bridge post shows of the community it is in. Communities,
// subscriptions, roles and moderation come from the store
// (state/social_records.h); the handlers are in communities.cpp.
//
// Ranks: communities ordered by pending payout (none is pending on this
// node, so 0 for all), then distinct authors, then posts not yet paid out,
// then subscribers, titled before untitled, newest first.
//
// Thread safety: a CommunityViews is used by one thread (it caches what it
// read); the rest are plain functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "state/social_records.h"
#include "state/state.h"

namespace quillfin::rpc {

struct PostFacts;

// What a bridge post shows of its community.
struct PostCommunity {
  std::string name;
  std::string title;          // possibly empty: then no member shows it
  std::string author_role;    // "guest" without a role
  std::string author_title;   // "" without one
  bool muted = false;         // a moderator muted the post
  bool parent_muted = false;  // a moderator muted the thread's root post
  // The community's type forbids its author this post: a root post by less
  // than a member in a journal (type 2), any post or reply in a council (3).
  bool type_muted = false;
  bool role_muted = false;  // its author's role there is muted
  bool pinned = false;
};

// Reads the communities of posts from one store view, remembering the
// communities and roles it read.
class CommunityViews {
 public:
  explicit CommunityViews(const state::Reader& st) : st_(st) {}

  // The community of the post (its root's category), or nullopt when that
  // is no stored community. Fails with the store's error.
  [[nodiscard]] Result<std::optional<PostCommunity>> Of(const PostFacts& facts);

 private:
  const state::Reader& st_;
  std::map<std::string, std::optional<state::CommunityData>, std::less<>> communities_;
  std::map<std::string, state::RoleData, std::less<>> roles_;  // by community + "/" + account
};

}  // namespace quillfin::rpc
