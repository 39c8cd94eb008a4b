#include "rpc/blogs.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace quillfin::rpc {
namespace {

bool newerEntry(const BlogEntry& a, const BlogEntry& b) {
  return std::tie(a.on, a.post.created, a.post.author, a.post.permlink) >
         std::tie(b.on, b.post.created, b.post.author, b.post.permlink);
}

}  // namespace

Result<std::vector<BlogEntry>> BlogOf(const state::Reader& st, const std::string& account) {
  Result<std::vector<state::PostData>> own =
      st.PostsByAuthor(account, state::kNoLimit, state::AuthorPosts::kTopLevel);
  if (!own) return Fail(own.error());
  std::vector<BlogEntry> out;
  for (state::PostData& post : *own) {
    std::string on = post.created;
    out.push_back(BlogEntry{std::move(post), std::move(on), {}});
  }
  Result<std::vector<state::ReblogData>> reblogs = st.ReblogsOf(account);
  if (!reblogs) return Fail(reblogs.error());
  for (state::ReblogData& r : *reblogs) {
    if (r.author == account) continue;
    Result<state::PostData> post = st.GetContent(r.author, r.permlink);
    if (!post) {
      if (post.error().IsNotFound()) continue;
      return Fail(post.error());
    }
    out.push_back(BlogEntry{*std::move(post), std::move(r.time), {account}});
  }
  std::stable_sort(out.begin(), out.end(), newerEntry);
  return out;
}

Result<std::vector<BlogEntry>> FeedOf(const state::Reader& st, const std::string& account,
                                      std::string_view since) {
  Result<std::vector<state::FollowData>> follows =
      st.FollowingOf(account, "", "blog", state::kNoLimit);
  if (!follows) return Fail(follows.error());
  std::map<std::pair<std::string, std::string>, BlogEntry> merged;
  for (const state::FollowData& follow : *follows) {
    if (follow.following == account) continue;
    Result<std::vector<BlogEntry>> blog = BlogOf(st, follow.following);
    if (!blog) return Fail(blog.error());
    for (BlogEntry& e : *blog) {
      if (!since.empty() && e.on < since) continue;
      auto key = std::make_pair(e.post.author, e.post.permlink);
      auto [it, fresh] = merged.try_emplace(key, BlogEntry{e.post, e.on, {}});
      if (!fresh && e.on < it->second.on) it->second.on = e.on;
      if (follow.following != e.post.author) it->second.reblogged_by.push_back(follow.following);
    }
  }
  std::vector<BlogEntry> out;
  out.reserve(merged.size());
  for (auto& [key, e] : merged) {
    std::sort(e.reblogged_by.begin(), e.reblogged_by.end());
    out.push_back(std::move(e));
  }
  std::stable_sort(out.begin(), out.end(), newerEntry);
  return out;
}

}  // namespace quillfin::rpc
