// The community layer's own records, kept beside the posts and follows:
// community properties, subscriptions, roles and titles, the moderation of
// posts in communities (muted, pinned, flagged), and the time an account
// last read its notifications, and the notifications the community
// operations made.
//
//   "comm:" + T(community)                          -> CommunityData JSON
//   "csub:" + T(community) + T(account)             -> SubscriptionData JSON
//   "asub:" + T(account) + T(community)             -> SubscriptionData JSON (the same, by account)
//   "crole:" + T(community) + T(account)            -> RoleData JSON
//   "cpost:" + T(community) + T(author) + T(permlink) -> ModerationData JSON
//   "nread:" + account                              -> LastReadData JSON
//   "cntc:" + T(account) + be64 number              -> CommunityNoticeData JSON
//
// A community is an account whose name reads as one (IsCommunityName); its
// record exists only once its properties were set, and until then it reads
// as the defaults. The community's own account is its owner without a role
// record (RoleIn).
//
// Thread safety: plain functions over the store view given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/bind.h"
#include "state/state.h"

namespace quillfin::state {

// Roles in a community, as numbers that order them.
enum class CommunityRole : int {
  kMuted = -2,
  kGuest = 0,
  kMember = 2,
  kMod = 4,
  kAdmin = 6,
  kOwner = 8
};

// The role's name ("muted", "guest", "member", "mod", "admin", "owner").
std::string_view RoleName(CommunityRole role);
// The role a name reads as, or nullopt.
std::optional<CommunityRole> RoleNamed(std::string_view name);

// Whether `name` is a community's: "hive-" then a digit 1 to 3 and four to
// six more digits.
bool IsCommunityName(std::string_view name);

struct CommunityData {
  std::string name;
  std::string title;
  std::string about;
  std::string lang = "en";
  bool is_nsfw = false;
  std::string description;
  std::string flag_text;
  std::string settings = "{}";  // a JSON object's text
  int type_id = 0;              // 0: from the name's first digit

  static constexpr auto JsonFields() {
    using C = CommunityData;
    return json::Fields(json::F("name", &C::name), json::F("title", &C::title),
                        json::F("about", &C::about), json::F("lang", &C::lang),
                        json::F("is_nsfw", &C::is_nsfw), json::F("description", &C::description),
                        json::F("flag_text", &C::flag_text), json::F("settings", &C::settings),
                        json::F("type_id", &C::type_id));
  }
};

struct SubscriptionData {
  std::string community;
  std::string account;
  std::string created;

  static constexpr auto JsonFields() {
    using S = SubscriptionData;
    return json::Fields(json::F("community", &S::community), json::F("account", &S::account),
                        json::F("created", &S::created));
  }
};

struct RoleData {
  std::string community;
  std::string account;
  int role = 0;  // a CommunityRole
  std::string title;

  static constexpr auto JsonFields() {
    using R = RoleData;
    return json::Fields(json::F("community", &R::community), json::F("account", &R::account),
                        json::F("role", &R::role), json::F("title", &R::title));
  }
};

// What the community's moderators did to one of its posts.
struct ModerationData {
  std::string community;
  std::string author;
  std::string permlink;
  bool muted = false;
  bool pinned = false;
  std::string notes;                 // of the last mute or unmute
  std::vector<std::string> flagged;  // the accounts that flagged it, in order

  static constexpr auto JsonFields() {
    using M = ModerationData;
    return json::Fields(json::F("community", &M::community), json::F("author", &M::author),
                        json::F("permlink", &M::permlink), json::F("muted", &M::muted),
                        json::F("pinned", &M::pinned), json::F("notes", &M::notes),
                        json::F("flagged", &M::flagged));
  }
};

struct LastReadData {
  std::string account;
  std::string date;  // a time text

  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &LastReadData::account),
                        json::F("date", &LastReadData::date));
  }
};

// The community's properties: its record, or the defaults of a community
// that never set any (name set, type from the name). NotFound when no
// account of that community name is stored.
[[nodiscard]] Result<CommunityData> GetCommunity(const Reader& r, std::string_view name);
[[nodiscard]] Status SaveCommunity(Writer& w, const CommunityData& community);
// The names of every stored community account, by name ascending.
[[nodiscard]] Result<std::vector<std::string>> CommunityNames(const Reader& r);

// One subscription, or NotFound.
[[nodiscard]] Result<SubscriptionData> GetSubscription(const Reader& r, std::string_view community,
                                                       std::string_view account);
// Saves the subscription under both of its keys.
[[nodiscard]] Status SaveSubscription(Writer& w, const SubscriptionData& sub);
// Removes it from both; one not stored is no error.
[[nodiscard]] Status DeleteSubscription(Writer& w, std::string_view community,
                                        std::string_view account);
// The subscribers of `community`, by account ascending.
[[nodiscard]] Result<std::vector<SubscriptionData>> SubscribersOf(const Reader& r,
                                                                  std::string_view community);
// The subscriptions of `account`, by community ascending.
[[nodiscard]] Result<std::vector<SubscriptionData>> SubscriptionsOf(const Reader& r,
                                                                    std::string_view account);

// `account`'s role record in `community`: the stored one; else the owner's
// (no title) for the community's own account; else a guest's without title.
[[nodiscard]] Result<RoleData> RoleIn(const Reader& r, std::string_view community,
                                      std::string_view account);
[[nodiscard]] Status SaveRole(Writer& w, const RoleData& role);
// The role records of `community`, by account ascending, the community's
// own account among them as owner when it has no record.
[[nodiscard]] Result<std::vector<RoleData>> RolesIn(const Reader& r, std::string_view community);

// The moderation of a post in `community`; a post nothing was done to reads
// as unmuted and unpinned.
[[nodiscard]] Result<ModerationData> ModerationOf(const Reader& r, std::string_view community,
                                                  std::string_view author,
                                                  std::string_view permlink);
[[nodiscard]] Status SaveModeration(Writer& w, const ModerationData& moderation);
// The moderation records of `community`, by author and permlink.
[[nodiscard]] Result<std::vector<ModerationData>> ModerationsIn(const Reader& r,
                                                                std::string_view community);

// A notification a community operation made for `dst`.
struct CommunityNoticeData {
  std::string dst;
  uint64_t number = 0;  // the order among dst's, from 0
  std::string type;     // "set_role", "set_props", "set_title", "mute_post",
                        // "unmute_post", "pin_post", "unpin_post", "flag_post"
  std::string src;
  std::string community;
  std::string post;  // "author/permlink" of the post it is about, or ""
  std::string msg;
  std::string date;
  int score = 35;

  static constexpr auto JsonFields() {
    using N = CommunityNoticeData;
    return json::Fields(
        json::F("dst", &N::dst), json::F("number", &N::number), json::F("type", &N::type),
        json::F("src", &N::src), json::F("community", &N::community), json::F("post", &N::post),
        json::F("msg", &N::msg), json::F("date", &N::date), json::F("score", &N::score));
  }
};

// Stores `notice` as the next of its dst's (its number is set here).
[[nodiscard]] Status AddCommunityNotice(Writer& w, CommunityNoticeData notice);
// The notices of `dst`, oldest first.
[[nodiscard]] Result<std::vector<CommunityNoticeData>> CommunityNoticesTo(const Reader& r,
                                                                          std::string_view dst);

// When `account` last read its notifications, or NotFound.
[[nodiscard]] Result<LastReadData> GetLastRead(const Reader& r, std::string_view account);
[[nodiscard]] Status SaveLastRead(Writer& w, const LastReadData& mark);

}  // namespace quillfin::state
