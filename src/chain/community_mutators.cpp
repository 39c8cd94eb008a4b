#include "chain/community_mutators.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/timetext.h"
#include "json/parse.h"
#include "json/write.h"
#include "state/social_records.h"

namespace quillfin::chain {
namespace {

using state::CommunityRole;

constexpr size_t kMaxModerators = 100;

// One parsed operation: its action, actor and params object.
struct LayerOp {
  std::string action;
  std::string actor;
  json::Value params;
};

std::optional<LayerOp> layerOp(const crypto::CustomJsonBody& op) {
  if (!op.required_auths.empty() || op.required_posting_auths.size() != 1) return std::nullopt;
  Result<json::Value> doc = json::ParseValue(op.json);
  if (!doc || !doc->is_array() || doc->items().size() != 2) return std::nullopt;
  const json::Value& action = doc->items()[0];
  const json::Value& params = doc->items()[1];
  if (!action.is_string() || !params.is_object()) return std::nullopt;
  return LayerOp{action.as_string(), op.required_posting_auths[0], params};
}

// Whether `params` holds exactly the keys given, each once.
bool hasExactly(const json::Value& params, std::initializer_list<std::string_view> keys) {
  if (params.members().size() != keys.size()) return false;
  std::set<std::string_view> seen;
  for (const json::Member& m : params.members()) {
    if (std::find(keys.begin(), keys.end(), m.first) == keys.end()) return false;
    if (!seen.insert(m.first).second) return false;
  }
  return true;
}

// The text member `key`, within `max` bytes and without white space at
// either end, or nullopt.
std::optional<std::string> textOf(const json::Value& params, std::string_view key, size_t max) {
  const json::Value* v = params.Find(key);
  if (!v || !v->is_string()) return std::nullopt;
  const std::string& s = v->as_string();
  if (s.size() > max) return std::nullopt;
  if (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) ||
                     std::isspace(static_cast<unsigned char>(s.back())))) {
    return std::nullopt;
  }
  return s;
}

CommunityRole roleOf(const state::RoleData& r) { return static_cast<CommunityRole>(r.role); }

bool atLeast(CommunityRole a, CommunityRole b) {
  return static_cast<int>(a) >= static_cast<int>(b);
}

// What an operation the rules refuse leaves in the log.
Status ignored(MutationLog& log, const LayerOp& op, std::string_view why) {
  log.push_back(fmt::format("Community op ignored: {} by @{}: {}", op.action, op.actor, why));
  return Ok();
}

// Leaves `dst` a notification of the operation: `msg` about the community,
// or about the post "author/permlink" when `post` is set.
Status notice(state::Writer& st, const LayerOp& op, const std::string& community, std::string type,
              const std::string& dst, std::string post, std::string msg, int score) {
  return state::AddCommunityNotice(
      st, state::CommunityNoticeData{dst, 0, std::move(type), op.actor, community, std::move(post),
                                     std::move(msg), NowTimeText(), score});
}

// A notification to one account scores 35 when it subscribes to the
// community, 15 otherwise.
Result<int> targetScore(const state::Reader& st, const std::string& community,
                        const std::string& account) {
  Result<state::SubscriptionData> sub = state::GetSubscription(st, community, account);
  if (!sub && !sub.error().IsNotFound()) return Fail(sub.error());
  return sub ? 35 : 15;
}

Status noticeToTarget(state::Writer& st, const LayerOp& op, const std::string& community,
                      std::string type, const std::string& dst, std::string post, std::string msg) {
  Result<int> score = targetScore(st, community, dst);
  if (!score) return Fail(score.error());
  return notice(st, op, community, std::move(type), dst, std::move(post), std::move(msg), *score);
}

// Leaves every account of role mod and up but the actor a notification.
Status noticeToTeam(state::Writer& st, const LayerOp& op, const std::string& community,
                    const std::string& type, const std::string& post, const std::string& msg) {
  Result<std::vector<state::RoleData>> roles = state::RolesIn(st, community);
  if (!roles) return Fail(roles.error());
  for (const state::RoleData& r : *roles) {
    if (r.account == op.actor || !atLeast(roleOf(r), CommunityRole::kMod)) continue;
    if (Status s = notice(st, op, community, type, r.account, post, msg, 35); !s) return s;
  }
  return Ok();
}

// The stored post author/permlink of `community`, or a reason it is none.
Result<std::optional<std::string>> postRefusal(const state::Reader& st, std::string_view community,
                                               std::string_view author, std::string_view permlink) {
  Result<state::PostData> post = st.GetContent(author, permlink);
  if (!post) {
    if (!post.error().IsNotFound()) return Fail(post.error());
    return std::optional<std::string>(fmt::format("post does not exists {}/{}", author, permlink));
  }
  if (post->category != community) {
    return std::optional<std::string>("post does not belong to a community");
  }
  return std::optional<std::string>();
}

Status subscribe(state::Writer& st, const LayerOp& op, const std::string& community, bool on,
                 MutationLog& log) {
  Result<state::SubscriptionData> sub = state::GetSubscription(st, community, op.actor);
  if (!sub && !sub.error().IsNotFound()) return Fail(sub.error());
  if (on == sub.has_value())
    return ignored(log, op, on ? "already subscribed" : "already unsubscribed");
  if (on) {
    if (Status s = state::SaveSubscription(
            st, state::SubscriptionData{community, op.actor, NowTimeText()});
        !s) {
      return s;
    }
  } else if (Status s = state::DeleteSubscription(st, community, op.actor); !s) {
    return s;
  }
  log.push_back(fmt::format("State Mutated (Community): @{} {} {}", op.actor,
                            on ? "subscribes to" : "unsubscribes from", community));
  return Ok();
}

Result<size_t> moderatorCount(const state::Reader& st, const std::string& community) {
  Result<std::vector<state::RoleData>> roles = state::RolesIn(st, community);
  if (!roles) return Fail(roles.error());
  return static_cast<size_t>(std::count_if(roles->begin(), roles->end(), [](const auto& r) {
    return atLeast(roleOf(r), CommunityRole::kMod);
  }));
}

Status setRole(state::Writer& st, const LayerOp& op, const std::string& community,
               CommunityRole actor_role, MutationLog& log) {
  std::optional<std::string> account = textOf(op.params, "account", 16);
  std::optional<std::string> role_name = textOf(op.params, "role", 16);
  std::optional<CommunityRole> role = role_name ? state::RoleNamed(*role_name) : std::nullopt;
  if (!account || !role) return ignored(log, op, "bad params");
  if (!atLeast(actor_role, CommunityRole::kMod)) {
    return ignored(log, op, "only mods and up can alter roles");
  }
  if (atLeast(*role, actor_role)) return ignored(log, op, "cannot promote to or above own rank");
  Result<state::RoleData> target = state::RoleIn(st, community, *account);
  if (!target) return Fail(target.error());
  if (roleOf(*target) == CommunityRole::kOwner) return ignored(log, op, "cant modify owner role");
  if (*account != op.actor && atLeast(roleOf(*target), actor_role)) {
    return ignored(log, op, "cant modify a user with a higher role");
  }
  if (roleOf(*target) == *role) return ignored(log, op, "role would not change");
  if (atLeast(*role, CommunityRole::kMod) && !atLeast(roleOf(*target), CommunityRole::kMod)) {
    Result<size_t> mods = moderatorCount(st, community);
    if (!mods) return Fail(mods.error());
    if (*mods >= kMaxModerators) return ignored(log, op, "moderator limit exceeded");
  }
  target->role = static_cast<int>(*role);
  if (Status s = state::SaveRole(st, *target); !s) return s;
  if (Status s =
          noticeToTarget(st, op, community, "set_role", *account, "",
                         fmt::format("@{} set your role to {}", op.actor, state::RoleName(*role)));
      !s) {
    return s;
  }
  log.push_back(fmt::format("State Mutated (Community): @{} sets @{}'s role in {} to {}", op.actor,
                            *account, community, state::RoleName(*role)));
  return Ok();
}

Status setTitle(state::Writer& st, const LayerOp& op, const std::string& community,
                CommunityRole actor_role, MutationLog& log) {
  std::optional<std::string> account = textOf(op.params, "account", 16);
  std::optional<std::string> title = textOf(op.params, "title", 32);
  if (!account || !title) return ignored(log, op, "bad params");
  if (!atLeast(actor_role, CommunityRole::kMod)) {
    return ignored(log, op, "only mods can set user titles");
  }
  Result<state::RoleData> target = state::RoleIn(st, community, *account);
  if (!target) return Fail(target.error());
  target->title = *title;
  if (Status s = state::SaveRole(st, *target); !s) return s;
  if (Status s = noticeToTarget(st, op, community, "set_title", *account, "",
                                fmt::format("@{} set your title to {}", op.actor, *title));
      !s) {
    return s;
  }
  log.push_back(fmt::format("State Mutated (Community): @{} sets @{}'s title in {} to '{}'",
                            op.actor, *account, community, *title));
  return Ok();
}

// The notification type of a mute, unmute, pin or unpin.
std::string moderationNotice(std::string_view action) {
  return action == "mutePost"     ? "mute_post"
         : action == "unmutePost" ? "unmute_post"
         : action == "pinPost"    ? "pin_post"
                                  : "unpin_post";
}

std::string moderationMessage(std::string_view actor, std::string_view action,
                              std::string_view notes) {
  if (action == "mutePost") return fmt::format("@{} muted your post - {}", actor, notes);
  if (action == "unmutePost") return fmt::format("@{} unmuted your post - {}", actor, notes);
  return fmt::format("@{} {} your post", actor, action == "pinPost" ? "pinned" : "unpinned");
}

// mutePost, unmutePost, pinPost, unpinPost and flagPost.
Status moderatePost(state::Writer& st, const LayerOp& op, const std::string& community,
                    CommunityRole actor_role, MutationLog& log) {
  const bool with_notes =
      op.action == "mutePost" || op.action == "unmutePost" || op.action == "flagPost";
  std::optional<std::string> account = textOf(op.params, "account", 16);
  std::optional<std::string> permlink = textOf(op.params, "permlink", 256);
  std::optional<std::string> notes = with_notes ? textOf(op.params, "notes", 120) : "";
  if (!account || !permlink || !notes || (with_notes && notes->empty())) {
    return ignored(log, op, "bad params");
  }
  if (op.action == "flagPost") {
    if (actor_role == CommunityRole::kMuted)
      return ignored(log, op, "muted users cannot flag posts");
  } else if (!atLeast(actor_role, CommunityRole::kMod)) {
    const std::string_view verb = op.action == "mutePost"     ? "mute"
                                  : op.action == "unmutePost" ? "unmute"
                                  : op.action == "pinPost"    ? "pin"
                                                              : "unpin";
    return ignored(log, op, fmt::format("only mods and above can {} posts", verb));
  }
  Result<std::optional<std::string>> refusal = postRefusal(st, community, *account, *permlink);
  if (!refusal) return Fail(refusal.error());
  if (*refusal) return ignored(log, op, **refusal);
  Result<state::ModerationData> m = state::ModerationOf(st, community, *account, *permlink);
  if (!m) return Fail(m.error());
  if (op.action == "mutePost" || op.action == "unmutePost") {
    const bool mute = op.action == "mutePost";
    if (m->muted == mute)
      return ignored(log, op, mute ? "post is already muted" : "post is not muted");
    m->muted = mute;
    m->notes = *notes;
  } else if (op.action == "pinPost" || op.action == "unpinPost") {
    const bool pin = op.action == "pinPost";
    if (m->pinned == pin) {
      return ignored(log, op, pin ? "post is already pinned" : "post is not pinned");
    }
    m->pinned = pin;
  } else {
    if (std::find(m->flagged.begin(), m->flagged.end(), op.actor) != m->flagged.end()) {
      return ignored(log, op, "user already flagged this post");
    }
    m->flagged.push_back(op.actor);
  }
  if (Status s = state::SaveModeration(st, *m); !s) return s;
  const std::string post = *account + "/" + *permlink;
  Status noticed = op.action == "flagPost"
                       ? noticeToTeam(st, op, community, "flag_post", post,
                                      fmt::format("@{} flagged a post - {}", op.actor, *notes))
                       : noticeToTarget(st, op, community, moderationNotice(op.action), *account,
                                        post, moderationMessage(op.actor, op.action, *notes));
  if (!noticed) return noticed;
  log.push_back(fmt::format("State Mutated (Community): @{} {} @{}/{} in {}", op.actor, op.action,
                            *account, *permlink, community));
  return Ok();
}

bool httpOrEmpty(const json::Value* v) {
  if (!v) return true;
  if (!v->is_string()) return false;
  const std::string& s = v->as_string();
  if (s.empty()) return true;
  return s.size() < 1024 && (s.starts_with("http://") || s.starts_with("https://"));
}

// `community` with the props of `props` set, or nullopt when one does not
// pass.
std::optional<state::CommunityData> withProps(state::CommunityData community,
                                              const json::Value& props) {
  if (!props.is_object() || props.members().empty()) return std::nullopt;
  for (const json::Member& m : props.members()) {
    const std::string& key = m.first;
    const json::Value& v = m.second;
    if (key == "title") {
      std::optional<std::string> t = textOf(props, key, 20);
      if (!t || t->size() < 3 || t->front() == '@' || t->front() == '#') return std::nullopt;
      community.title = *t;
    } else if (key == "about" || key == "description" || key == "flag_text") {
      std::optional<std::string> t = textOf(props, key, key == "about" ? 120 : 1000);
      if (!t) return std::nullopt;
      (key == "about"         ? community.about
       : key == "description" ? community.description
                              : community.flag_text) = *t;
    } else if (key == "lang") {
      std::optional<std::string> t = textOf(props, key, 2);
      if (!t || t->size() != 2 || !std::all_of(t->begin(), t->end(), ::islower)) {
        return std::nullopt;
      }
      community.lang = *t;
    } else if (key == "is_nsfw") {
      if (!v.is_bool()) return std::nullopt;
      community.is_nsfw = v.as_bool();
    } else if (key == "type_id") {
      std::optional<int64_t> t = v.as_int64();
      if (!t || *t < 1 || *t > 3) return std::nullopt;
      community.type_id = static_cast<int>(*t);
    } else if (key == "settings") {
      if (!v.is_object() || v.members().empty()) return std::nullopt;
      if (!httpOrEmpty(v.Find("avatar_url")) || !httpOrEmpty(v.Find("cover_url"))) {
        return std::nullopt;
      }
      Result<std::string> text = json::Write(v);
      if (!text) return std::nullopt;
      community.settings = *text;
    } else {
      return std::nullopt;
    }
  }
  return community;
}

Status updateProps(state::Writer& st, const LayerOp& op, const state::CommunityData& community,
                   CommunityRole actor_role, MutationLog& log) {
  if (!atLeast(actor_role, CommunityRole::kAdmin)) {
    return ignored(log, op, "only admins can update props");
  }
  std::optional<state::CommunityData> updated = withProps(community, *op.params.Find("props"));
  if (!updated) return ignored(log, op, "bad props");
  if (Status s = state::SaveCommunity(st, *updated); !s) return s;
  Result<std::string> props = json::Write(*op.params.Find("props"));
  if (Status s = noticeToTeam(st, op, community.name, "set_props", "",
                              fmt::format("@{} set properties {}", op.actor, props.value_or("")));
      !s) {
    return s;
  }
  log.push_back(fmt::format("State Mutated (Community): @{} updates the props of {}", op.actor,
                            community.name));
  return Ok();
}

Status communityOp(state::Writer& st, const LayerOp& op, MutationLog& log) {
  struct Keys {
    std::string_view action;
    std::initializer_list<std::string_view> keys;
  };
  static const Keys kActions[] = {
      {"subscribe", {"community"}},
      {"unsubscribe", {"community"}},
      {"setRole", {"community", "account", "role"}},
      {"setUserTitle", {"community", "account", "title"}},
      {"mutePost", {"community", "account", "permlink", "notes"}},
      {"unmutePost", {"community", "account", "permlink", "notes"}},
      {"pinPost", {"community", "account", "permlink"}},
      {"unpinPost", {"community", "account", "permlink"}},
      {"flagPost", {"community", "account", "permlink", "notes"}},
      {"updateProps", {"community", "props"}},
  };
  const Keys* row = nullptr;
  for (const Keys& k : kActions) {
    if (k.action == op.action) row = &k;
  }
  if (!row) return ignored(log, op, "unknown action");
  if (!hasExactly(op.params, row->keys)) return ignored(log, op, "wrong keys");
  std::optional<std::string> name = textOf(op.params, "community", 16);
  if (!name) return ignored(log, op, "bad community");
  Result<state::CommunityData> community = state::GetCommunity(st, *name);
  if (!community) {
    if (!community.error().IsNotFound()) return Fail(community.error());
    return ignored(log, op, fmt::format("Community '{}' does not exist", *name));
  }
  Result<state::RoleData> actor = state::RoleIn(st, *name, op.actor);
  if (!actor) return Fail(actor.error());
  const CommunityRole role = roleOf(*actor);
  if (op.action == "subscribe" || op.action == "unsubscribe") {
    return subscribe(st, op, *name, op.action == "subscribe", log);
  }
  if (op.action == "setRole") return setRole(st, op, *name, role, log);
  if (op.action == "setUserTitle") return setTitle(st, op, *name, role, log);
  if (op.action == "updateProps") return updateProps(st, op, *community, role, log);
  return moderatePost(st, op, *name, role, log);
}

Status notifyOp(state::Writer& st, const LayerOp& op, MutationLog& log) {
  if (op.action != "setLastRead" || !hasExactly(op.params, {"date"})) {
    return ignored(log, op, "unknown notify action");
  }
  const std::string now = NowTimeText();
  std::string date = now;
  if (const json::Value* given = op.params.Find("date"); given && given->is_string()) {
    if (Result<int64_t> at = ParseTimeText(given->as_string())) {
      date = std::min(FormatTimeText(*at), now);
    }
  }
  if (Status s = state::SaveLastRead(st, state::LastReadData{op.actor, date}); !s) return s;
  log.push_back(
      fmt::format("State Mutated (Notify): @{} read notifications up to {}", op.actor, date));
  return Ok();
}

}  // namespace

bool IsCommunityLayerJson(const crypto::CustomJsonBody& op) {
  return op.id == "community" || op.id == "notify";
}

Status mutateCommunityLayerJson(state::Writer& st, const crypto::CustomJsonBody& op,
                                MutationLog& log) {
  std::optional<LayerOp> parsed = layerOp(op);
  if (!parsed) return Ok();
  return op.id == "community" ? communityOp(st, *parsed, log) : notifyOp(st, *parsed, log);
}

}  // namespace quillfin::chain
