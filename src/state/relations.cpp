// The store's votes, delegations and their returns, follows and reblogs: records kept beside
// the accounts and posts they relate.
#include <algorithm>

#include "state/keys.h"
#include "state/record_codec.h"
#include "state/state.h"

namespace quillfin::state {
namespace {

// An empty `kind` matches every record, even one whose `what` is empty.
bool holds(const std::vector<std::string>& what, std::string_view kind) {
  return kind.empty() || std::find(what.begin(), what.end(), kind) != what.end();
}

// Up to `limit` follow records reached from the entries under `prefix`
// (beginning at `start`) that hold `what`. Entries are the records
// themselves, or index entries whose value is the record key.
Result<std::vector<FollowData>> collectFollows(const Reader& r, const std::string& prefix,
                                               const std::string& start, std::string_view what,
                                               size_t limit, bool through_index) {
  std::vector<FollowData> out;
  // The callback tests the size only after adding, so without this a limit of 0 would still return
  // one record.
  if (limit == 0) return out;
  Status inner = Ok();
  // The scan itself has no limit because `limit` counts matches, not entries: with limit 2 and
  // "blog", the entries blog, ignore, blog are all visited before it stops.
  Status s = r.Scan(prefix, start, Direction::kForward, kNoLimit,
                    [&](std::string_view k, std::string_view v) {
                      Result<FollowData> f = Fail("");
                      if (through_index) {
                        f = getRecord<FollowData>(r, std::string(v));
                        // An index entry whose record is gone is skipped. Any other error ends the
                        // walk and is carried out in `inner`, since the callback can only return
                        // whether to go on.
                        if (!f && !f.error().IsNotFound()) {
                          inner = Fail(f.error());
                          return false;
                        }
                      } else {
                        // A record that does not decode is logged by decode and left out here, and
                        // the walk continues.
                        f = decode<FollowData>(k, v);
                      }
                      if (f && holds(f->what, what)) out.push_back(std::move(*f));
                      return out.size() < limit;
                    });
  if (!s) return Fail(s.error());
  if (!inner) return Fail(inner.error());
  return out;
}

}  // namespace

// Votes come in voter order, the voter being the last part of the key. The names in a post's own
// active_votes are not included.
Result<std::vector<VoteData>> Reader::VotesOn(std::string_view author,
                                              std::string_view permlink) const {
  return decodeAll<VoteData>(
      ScanRange(keys::VotesPrefix(author, permlink), "", Direction::kForward, kNoLimit));
}

Result<VoteData> Reader::GetVote(std::string_view author, std::string_view permlink,
                                 std::string_view voter) const {
  return getRecord<VoteData>(*this, keys::Vote(author, permlink, voter));
}

Result<std::vector<VoteData>> Reader::VotesFrom(std::string_view author, std::string_view permlink,
                                                std::string_view voter, size_t limit) const {
  // The prefix covers all votes, so the listing runs on into the following posts once this post's
  // votes end. `limit` applies before decoding, so a bad record can make the result shorter than
  // `limit` although more votes follow.
  return decodeAll<VoteData>(ScanRange(keys::kVotePrefix, keys::Vote(author, permlink, voter),
                                       Direction::kForward, limit));
}

Result<DelegationData> Reader::GetDelegation(std::string_view delegator,
                                             std::string_view delegatee) const {
  return getRecord<DelegationData>(*this, keys::Delegation(delegator, delegatee));
}

Result<std::vector<DelegationData>> Reader::DelegationsOf(std::string_view delegator,
                                                          std::string_view from,
                                                          size_t limit) const {
  // Stays within one delegator. An empty `from` encodes as 0x00 0x01, which sorts before every
  // non-empty name, so the listing then starts at the first delegatee.
  return decodeAll<DelegationData>(ScanRange(keys::DelegationsPrefix(delegator),
                                             keys::Delegation(delegator, from), Direction::kForward,
                                             limit));
}

Result<std::vector<DelegationData>> Reader::DelegationsFrom(std::string_view delegator,
                                                            std::string_view delegatee,
                                                            size_t limit) const {
  // Unlike DelegationsOf, this continues into the next delegators' records.
  return decodeAll<DelegationData>(ScanRange(
      keys::kDelegationPrefix, keys::Delegation(delegator, delegatee), Direction::kForward, limit));
}

Result<DelegationReturnData> Reader::GetDelegationReturn(std::string_view due,
                                                         std::string_view delegator) const {
  return getRecord<DelegationReturnData>(*this, keys::DelegationReturn(due, delegator));
}

Result<std::vector<DelegationReturnData>> Reader::DelegationReturnsDueBy(std::string_view due,
                                                                         size_t limit) const {
  std::vector<DelegationReturnData> out;
  if (limit == 0) return out;
  Status inner = Ok();
  Status s = Scan(keys::kDelegationReturnPrefix, "", Direction::kForward, kNoLimit,
                  [&](std::string_view k, std::string_view v) {
                    Result<DelegationReturnData> d = decode<DelegationReturnData>(k, v);
                    if (!d) {
                      inner = Fail(d.error());
                      return false;
                    }
                    if (d->due > due) return false;
                    out.push_back(std::move(*d));
                    return out.size() < limit;
                  });
  if (!s) return Fail(s.error());
  if (!inner) return Fail(inner.error());
  return out;
}

Result<std::vector<DelegationReturnData>> Reader::DelegationReturnsOf(std::string_view delegator,
                                                                      std::string_view from,
                                                                      size_t limit,
                                                                      bool only_delegator) const {
  const std::string prefix = only_delegator ? keys::DelegationReturnsByPrefix(delegator)
                                            : std::string(keys::kDelegationReturnByPrefix);
  Result<std::vector<KeyValue>> entries =
      ScanRange(prefix, keys::DelegationReturnBy(delegator, from), Direction::kForward, limit);
  if (!entries) return Fail(entries.error());
  std::vector<DelegationReturnData> out;
  out.reserve(entries->size());
  for (const KeyValue& e : *entries) {
    std::string_view rest = std::string_view(e.key).substr(keys::kDelegationReturnByPrefix.size());
    std::optional<std::string> who = keys::TakeOrderedText(rest);
    std::optional<std::string> due = who ? keys::TakeOrderedText(rest) : std::nullopt;
    if (!due) return Fail("malformed delegation return entry " + keys::Printable(e.key));
    Result<DelegationReturnData> d = GetDelegationReturn(*due, *who);
    if (!d) return Fail(d.error().Wrap("delegation return entry " + keys::Printable(e.key)));
    out.push_back(std::move(*d));
  }
  return out;
}

Result<std::vector<DelegationReturnData>> Reader::DelegationReturnsFrom(std::string_view due,
                                                                        std::string_view delegator,
                                                                        size_t limit) const {
  return decodeAll<DelegationReturnData>(ScanRange(keys::kDelegationReturnPrefix,
                                                   keys::DelegationReturn(due, delegator),
                                                   Direction::kForward, limit));
}

Result<FollowData> Reader::GetFollow(std::string_view follower, std::string_view following) const {
  return getRecord<FollowData>(*this, keys::Follow(follower, following));
}

Result<std::vector<FollowData>> Reader::FollowingOf(std::string_view follower,
                                                    std::string_view from, std::string_view what,
                                                    size_t limit) const {
  return collectFollows(*this, keys::FollowingPrefix(follower), keys::Follow(follower, from), what,
                        limit, /*through_index=*/false);
}

Result<std::vector<FollowData>> Reader::FollowersOf(std::string_view following,
                                                    std::string_view from, std::string_view what,
                                                    size_t limit) const {
  // The index entries and the records they name are read through the same pinned reader, so that a
  // write between the two reads cannot make them disagree.
  std::unique_ptr<const Reader> r = Pin();
  return collectFollows(*r, keys::FollowersPrefix(following), keys::FollowerEntry(following, from),
                        what, limit, /*through_index=*/true);
}

Result<std::vector<ReblogData>> Reader::ReblogsOf(std::string_view account) const {
  return decodeAll<ReblogData>(
      ScanRange(keys::ReblogsPrefix(account), "", Direction::kForward, kNoLimit));
}

Result<std::vector<std::string>> Reader::RebloggedBy(std::string_view author,
                                                     std::string_view permlink) const {
  std::unique_ptr<const Reader> r = Pin();
  Result<std::vector<KeyValue>> entries =
      r->ScanRange(keys::RebloggedByPrefix(author, permlink), "", Direction::kForward, kNoLimit);
  if (!entries) return Fail(entries.error());
  std::vector<std::string> names;
  for (const KeyValue& e : *entries) {
    Result<ReblogData> reblog = getRecord<ReblogData>(*r, e.value);
    if (reblog) {
      // The name is taken from the record, not cut from the index key. A missing record is
      // skipped, but one that fails to decode fails the whole call, unlike in the decodeAll
      // listings.
      names.push_back(std::move(reblog->account));
    } else if (!reblog.error().IsNotFound()) {
      return Fail(reblog.error());
    }
  }
  return names;
}

Status Writer::UnregisterKey(std::string_view public_key, std::string_view account) {
  return Apply([&](Txn& txn) -> Status {
    const std::string key = keys::PublicKey(public_key);
    Result<std::string> owner = txn.GetRaw(key);
    // A key that is not registered counts as success, so repeating the call is harmless.
    if (!owner) return owner.error().IsNotFound() ? Ok() : Fail(owner.error());
    // The stored value is the bare account name, not JSON, so it compares directly. A key
    // registered to another account is left in place.
    if (*owner != account) return Ok();
    return txn.eraseEntry(key);
  });
}

Status Writer::SaveVote(const VoteData& vote) {
  // The key comes from the vote's own fields, so a second vote by the same voter on the same post
  // replaces the first.
  return saveRecord(*this, keys::Vote(vote.author, vote.permlink, vote.voter), vote);
}

Status Writer::SaveDelegation(const DelegationData& d) {
  return saveRecord(*this, keys::Delegation(d.delegator, d.delegatee), d);
}

Status Writer::SaveDelegationReturn(const DelegationReturnData& d) {
  if (Status s = saveRecord(*this, keys::DelegationReturn(d.due, d.delegator), d); !s) return s;
  return PutRaw(keys::DelegationReturnBy(d.delegator, d.due), "");
}

Status Writer::SaveFollow(const FollowData& f) {
  return saveRecord(*this, keys::Follow(f.follower, f.following), f);
}

Status Writer::SaveReblog(const ReblogData& r) {
  return saveRecord(*this, keys::Reblog(r.account, r.author, r.permlink), r);
}

Status Writer::DeleteDelegation(std::string_view delegator, std::string_view delegatee) {
  return DeleteRaw(keys::Delegation(delegator, delegatee));
}

Status Writer::DeleteDelegationReturn(std::string_view due, std::string_view delegator) {
  if (Status s = DeleteRaw(keys::DelegationReturnBy(delegator, due)); !s) return s;
  return DeleteRaw(keys::DelegationReturn(due, delegator));
}

Status Writer::DeleteFollow(std::string_view follower, std::string_view following) {
  return DeleteRaw(keys::Follow(follower, following));
}

Status Writer::DeleteReblog(std::string_view account, std::string_view author,
                            std::string_view permlink) {
  return DeleteRaw(keys::Reblog(account, author, permlink));
}

Status Writer::DeleteContent(std::string_view author, std::string_view permlink) {
  return Apply([&](Txn& txn) -> Status {
    // Votes have keys of their own and do not go away with the post record; left behind, they
    // would be listed for a later post with the same author and permlink. They are collected
    // before the first erase, so nothing is removed during the walk.
    Result<std::vector<KeyValue>> votes =
        txn.ScanRange(keys::VotesPrefix(author, permlink), "", Direction::kForward, kNoLimit);
    if (!votes) return Fail(votes.error());
    for (const KeyValue& v : *votes) {
      if (Status s = txn.eraseEntry(v.key); !s) return s;
    }
    return txn.eraseEntry(keys::Post(author, permlink));
  });
}

}  // namespace quillfin::state
