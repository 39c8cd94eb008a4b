// The community layer's custom_json operations: "community" (subscribe,
// unsubscribe, setRole, setUserTitle, mutePost, unmutePost, pinPost,
// unpinPost, flagPost, updateProps) and "notify" (setLastRead). The chain
// takes every custom_json; these are what the community layer makes of
// them, so an operation its rules refuse is stored and listed but changes
// nothing (never a refusal of the transaction).
//
// An operation counts only when required_auths is empty and exactly one
// account signs for posting (the actor), and its json is [action, {params}]
// whose params hold exactly the action's keys:
//   subscribe, unsubscribe         {community}
//   setRole                        {community, account, role}
//   setUserTitle                   {community, account, title}
//   mutePost, unmutePost, flagPost {community, account, permlink, notes}
//   pinPost, unpinPost             {community, account, permlink}
//   updateProps                    {community, props}
//   setLastRead (id "notify")      {date}
// The community must be a stored community account (state/social_records.h).
// Roles: mods and up set roles below their own (never the owner's, nor of
// one at or above their rank), titles, mute, unmute, pin and unpin posts of
// the community; admins and up update the properties; anyone not muted
// flags a post, once. No more than 100 accounts hold mod or above.
// Subscribing twice, unsubscribing when not subscribed, muting a muted post
// and the like change nothing. Properties: title 3..20 characters not
// starting with '@' or '#', about up to 120, lang two letters, is_nsfw a
// bool, description and flag_text up to 1000, settings an object, type_id
// 1..3; an unknown key or a value out of these bounds leaves them all as
// they were. Each operation that changes something leaves the community
// layer's notification (state::CommunityNoticeData): set_role and set_title
// to the account, mute_post, unmute_post, pin_post and unpin_post to the
// post's author (scoring 35 when that account subscribes, 15 otherwise),
// set_props and flag_post to every mod and up but the actor (35).
// setLastRead keeps the earlier of its date and now (now when
// the date does not read).
//
// Thread safety: as safe as the store view given.
#pragma once

#include "base/result.h"
#include "chain/mutators.h"
#include "crypto/operation_bodies.h"
#include "state/state.h"

namespace quillfin::chain {

// Whether `op` is one of the operations above (by its id), whatever its
// content.
bool IsCommunityLayerJson(const crypto::CustomJsonBody& op);

// Applies `op` as the community layer does; fails only with a store error.
[[nodiscard]] Status mutateCommunityLayerJson(state::Writer& st, const crypto::CustomJsonBody& op,
                                              MutationLog& log);

}  // namespace quillfin::chain
