/*
 * Fills a post record purely in memory from the caller's author, permlink and body plus fixed
 * texts; the body is moved in, and no store is touched.
 */
#include "rpc/made_up_post.h"

#include <utility>
#include <vector>

#include "base/timetext.h"

namespace quillfin::rpc {

state::PostData MadeUpPost(std::string_view author, std::string_view permlink, std::string body) {
  state::PostData post;
  post.author = std::string(author);
  post.permlink = std::string(permlink);
  post.category = "blog";
  post.title = "Mock Post Title";
  post.body = std::move(body);
  post.json_metadata = "{}";
  post.created = NowTimeText();
  post.active_votes = std::vector<std::string>{};
  return post;
}

}  // namespace quillfin::rpc
