#include "rpc/post_votes.h"

#include <algorithm>

#include "json/bind.h"
#include "rpc/bridge.h"

namespace quillfin::rpc {

Result<std::vector<state::VoteData>> PostVotes(const state::Reader& st,
                                               const state::PostData& post) {
  Result<std::vector<state::VoteData>> votes = st.VotesOn(post.author, post.permlink);
  if (!votes) return votes;
  if (post.active_votes) {
    for (const std::string& voter : *post.active_votes) {
      // The search also sees entries appended earlier in this loop, so a name listed twice in
      // active_votes is added once.
      bool cast = std::any_of(votes->begin(), votes->end(),
                              [&](const state::VoteData& v) { return v.voter == voter; });
      if (cast) continue;
      state::VoteData old;
      old.voter = voter;
      old.author = post.author;
      old.permlink = post.permlink;
      // A percent above zero makes NetVotes count this entry as one upvote, though no weight or
      // rshares are set here.
      old.percent = 10000;
      old.time = post.created;
      votes->push_back(std::move(old));
    }
  }
  return votes;
}

int64_t NetVotes(const std::vector<state::VoteData>& votes) {
  int64_t net = 0;
  // Only the sign counts, not the size: percents of 10000, 1 and -500 give 1 + 1 - 1 = 1.
  for (const state::VoteData& v : votes) net += v.percent > 0 ? 1 : v.percent < 0 ? -1 : 0;
  return net;
}

json::Value ActiveVoteList(const std::vector<state::VoteData>& votes) {
  json::Value out = json::Value::Array();
  for (const state::VoteData& v : votes) {
    out.Push(json::Value::Object()
                 .Set("voter", json::Value::String(v.voter))
                 .Set("weight", json::Value::Int(v.weight))
                 .Set("rshares", json::Value::Int(v.rshares))
                 .Set("percent", json::Value::Int(v.percent))
                 .Set("reputation", json::Value::Int(v.reputation))
                 .Set("time", json::Value::String(v.time)));
  }
  return out;
}

json::Value DatabaseVoteList(const std::vector<state::VoteData>& votes) {
  json::Value out = json::Value::Array();
  for (const state::VoteData& v : votes) {
    out.Push(json::Value::Record()
                 .Set("id", json::Value::Uint(stablePostID(v.author + "/" + v.permlink, v.voter)))
                 .Set("voter", json::Value::String(v.voter))
                 .Set("author", json::Value::String(v.author))
                 .Set("permlink", json::Value::String(v.permlink))
                 .Set("weight", json::Value::Int(v.weight))
                 .Set("rshares", json::Value::Int(v.rshares))
                 .Set("vote_percent", json::Value::Int(v.percent))
                 .Set("last_update", json::Value::String(v.time))
                 .Set("num_changes", json::Value::Uint(v.num_changes.value_or(0))));
  }
  return out;
}

}  // namespace quillfin::rpc
