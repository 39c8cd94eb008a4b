// The community layer's objects: the stable numeric id of posts, account
// profiles, community descriptions, and the parameter readers of the bridge
// methods. The post view itself is BridgePost (rpc/post_views.h).
//
// Thread safety: plain functions. stablePostID, bridgeCommunity
// and the readers touch no shared state; bridgeProfile reads the store, each
// read in its own transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "state/records.h"
#include "state/state.h"

namespace quillfin::rpc {

// The name a community is shown under when none was asked for.
inline constexpr char kDefaultCommunityName[] = "hive-123456";

// A 32-bit id that stays the same for the same pair across restarts and
// stores: the first four bytes, big-endian, of SHA-256 over the bytes of
// `author` + "/" + `permlink`. Never fails; empty texts are hashed as they are.
uint32_t stablePostID(std::string_view author, std::string_view permlink);

struct LimitAndTag {
  int64_t limit = 20;  // 1 or more: the method refuses more than 100
  std::string tag;     // possibly empty
};

// The limit and tag of {"limit", "tag"} or [{"limit", "tag"}, ...] (the
// array's first object overrides what it sets). The limit defaults to 20
// (also for 0 or less); a larger one than 100 is kept, for the method to
// refuse. Never fails.
LimitAndTag bridgeLimitAndTag(const json::Value& params);

// The account asked for in {"account"}, [{"account"}, ...] or [name, ...];
// empty when no form names one.
std::string bridgeProfileAccount(const json::Value& params);

// The accounts asked for in {"accounts": [...]}, [{"accounts": [...]}, ...]
// or [[names...], ...]; empty when no form gives any.
std::vector<std::string> bridgeProfileAccounts(const json::Value& params);

// The community asked for in {"name"|"community"} or [{"name"|"community"}]
// ("name" wins when both are set); possibly empty.
std::string bridgeCommunityName(const json::Value& params);

// The profile of `account`, known or not: its stored creation time (the
// current time when the account is missing or unreadable), the profile of
// its posting metadata (else of its metadata), its number of posts and
// replies (0 when the posts cannot be listed), its displayed reputation,
// its followers and followed accounts, and, for an `observer`, a context
// {followed, muted} saying whether the observer follows or mutes it.
json::Value bridgeProfile(const state::State& st, const std::string& account,
                          const std::string& observer);

}  // namespace quillfin::rpc
