#include "state/social_records.h"

#include <algorithm>

#include "state/keys.h"
#include "state/record_codec.h"

namespace quillfin::state {
namespace {

struct RoleNameRow {
  CommunityRole role;
  std::string_view name;
};

constexpr RoleNameRow kRoleNames[] = {
    {CommunityRole::kMuted, "muted"},   {CommunityRole::kGuest, "guest"},
    {CommunityRole::kMember, "member"}, {CommunityRole::kMod, "mod"},
    {CommunityRole::kAdmin, "admin"},   {CommunityRole::kOwner, "owner"},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The owner's record of the community's own account.
RoleData ownerRole(std::string_view community) {
  return RoleData{std::string(community), std::string(community),
                  static_cast<int>(CommunityRole::kOwner), ""};
}

}  // namespace

std::string_view RoleName(CommunityRole role) {
  for (const RoleNameRow& row : kRoleNames) {
    if (row.role == role) return row.name;
  }
  return "guest";
}

std::optional<CommunityRole> RoleNamed(std::string_view name) {
  for (const RoleNameRow& row : kRoleNames) {
    if (row.name == name) return row.role;
  }
  return std::nullopt;
}

bool IsCommunityName(std::string_view name) {
  constexpr std::string_view kPrefix = "hive-";
  if (!name.starts_with(kPrefix)) return false;
  const std::string_view digits = name.substr(kPrefix.size());
  if (digits.size() < 5 || digits.size() > 7) return false;
  if (digits[0] < '1' || digits[0] > '3') return false;
  return std::all_of(digits.begin(), digits.end(), isDigit);
}

Result<CommunityData> GetCommunity(const Reader& r, std::string_view name) {
  if (!IsCommunityName(name)) return Fail(Error::NotFound());
  Result<std::string> account = r.GetRaw(keys::Account(name));
  if (!account) return Fail(account.error());
  Result<CommunityData> stored = getRecord<CommunityData>(r, keys::Community(name));
  if (stored || !stored.error().IsNotFound()) return stored;
  CommunityData fresh;
  fresh.name = std::string(name);
  return fresh;
}

Status SaveCommunity(Writer& w, const CommunityData& community) {
  return saveRecord(w, keys::Community(community.name), community);
}

Result<std::vector<std::string>> CommunityNames(const Reader& r) {
  const std::string prefix = keys::Account("hive-");
  std::vector<std::string> out;
  Status s = r.Scan(prefix, "", Direction::kForward, kNoLimit,
                    [&](std::string_view key, std::string_view) {
                      std::string_view name = key.substr(keys::kAccountPrefix.size());
                      if (IsCommunityName(name)) out.emplace_back(name);
                      return true;
                    });
  if (!s) return Fail(s.error());
  return out;
}

Result<SubscriptionData> GetSubscription(const Reader& r, std::string_view community,
                                         std::string_view account) {
  return getRecord<SubscriptionData>(r, keys::Subscriber(community, account));
}

Status SaveSubscription(Writer& w, const SubscriptionData& sub) {
  if (Status s = saveRecord(w, keys::Subscriber(sub.community, sub.account), sub); !s) return s;
  return saveRecord(w, keys::Subscription(sub.account, sub.community), sub);
}

Status DeleteSubscription(Writer& w, std::string_view community, std::string_view account) {
  if (Status s = w.DeleteRaw(keys::Subscriber(community, account)); !s) return s;
  return w.DeleteRaw(keys::Subscription(account, community));
}

Result<std::vector<SubscriptionData>> SubscribersOf(const Reader& r, std::string_view community) {
  const std::string prefix = std::string(keys::kSubscriberPrefix) + keys::OrderedText(community);
  return decodeAll<SubscriptionData>(r.ScanRange(prefix, "", Direction::kForward, kNoLimit));
}

Result<std::vector<SubscriptionData>> SubscriptionsOf(const Reader& r, std::string_view account) {
  const std::string prefix = std::string(keys::kSubscriptionPrefix) + keys::OrderedText(account);
  return decodeAll<SubscriptionData>(r.ScanRange(prefix, "", Direction::kForward, kNoLimit));
}

Result<RoleData> RoleIn(const Reader& r, std::string_view community, std::string_view account) {
  Result<RoleData> stored = getRecord<RoleData>(r, keys::Role(community, account));
  if (stored || !stored.error().IsNotFound()) return stored;
  if (community == account) return ownerRole(community);
  return RoleData{std::string(community), std::string(account),
                  static_cast<int>(CommunityRole::kGuest), ""};
}

Status SaveRole(Writer& w, const RoleData& role) {
  return saveRecord(w, keys::Role(role.community, role.account), role);
}

Result<std::vector<RoleData>> RolesIn(const Reader& r, std::string_view community) {
  const std::string prefix = std::string(keys::kRolePrefix) + keys::OrderedText(community);
  Result<std::vector<RoleData>> roles =
      decodeAll<RoleData>(r.ScanRange(prefix, "", Direction::kForward, kNoLimit));
  if (!roles) return roles;
  const bool owner_stored = std::any_of(roles->begin(), roles->end(),
                                        [&](const RoleData& x) { return x.account == community; });
  if (!owner_stored) {
    RoleData owner = ownerRole(community);
    auto at = std::lower_bound(
        roles->begin(), roles->end(), owner,
        [](const RoleData& a, const RoleData& b) { return a.account < b.account; });
    roles->insert(at, std::move(owner));
  }
  return roles;
}

Result<ModerationData> ModerationOf(const Reader& r, std::string_view community,
                                    std::string_view author, std::string_view permlink) {
  Result<ModerationData> stored =
      getRecord<ModerationData>(r, keys::Moderation(community, author, permlink));
  if (stored || !stored.error().IsNotFound()) return stored;
  ModerationData fresh;
  fresh.community = std::string(community);
  fresh.author = std::string(author);
  fresh.permlink = std::string(permlink);
  return fresh;
}

Status SaveModeration(Writer& w, const ModerationData& moderation) {
  return saveRecord(w,
                    keys::Moderation(moderation.community, moderation.author, moderation.permlink),
                    moderation);
}

Result<std::vector<ModerationData>> ModerationsIn(const Reader& r, std::string_view community) {
  const std::string prefix = std::string(keys::kModerationPrefix) + keys::OrderedText(community);
  return decodeAll<ModerationData>(r.ScanRange(prefix, "", Direction::kForward, kNoLimit));
}

namespace {

std::string noticesPrefix(std::string_view dst) {
  return std::string(keys::kCommunityNoticePrefix) + keys::OrderedText(dst);
}

}  // namespace

Status AddCommunityNotice(Writer& w, CommunityNoticeData notice) {
  const std::string prefix = noticesPrefix(notice.dst);
  Result<std::vector<KeyValue>> last = w.ScanRange(prefix, "", Direction::kBackward, 1);
  if (!last) return Fail(last.error());
  notice.number = last->empty() ? 0 : keys::ReadBE64(last->front().key.substr(prefix.size())) + 1;
  std::string key = prefix;
  keys::AppendBE64(key, notice.number);
  return saveRecord(w, key, notice);
}

Result<std::vector<CommunityNoticeData>> CommunityNoticesTo(const Reader& r, std::string_view dst) {
  return decodeAll<CommunityNoticeData>(
      r.ScanRange(noticesPrefix(dst), "", Direction::kForward, kNoLimit));
}

Result<LastReadData> GetLastRead(const Reader& r, std::string_view account) {
  return getRecord<LastReadData>(r, keys::LastRead(account));
}

Status SaveLastRead(Writer& w, const LastReadData& mark) {
  return saveRecord(w, keys::LastRead(mark.account), mark);
}

}  // namespace quillfin::state
