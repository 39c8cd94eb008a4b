// The store's key layout, built in one place.
//
// Records (their JSON never changes):
//   "acc:" + name                 -> AccountData JSON
//   "post:" + T(author) + T(permlink)              -> PostData JSON
//   "tx:" + transaction id        -> TransactionData JSON
//   "key:" + public key text      -> the account name's bytes (not JSON)
//   "props"                       -> DynamicProperties JSON
//   "vote:" + T(author) + T(permlink) + T(voter)   -> VoteData JSON
//   "dlg:" + T(delegator) + T(delegatee)           -> DelegationData JSON
//   "dret:" + T(due) + T(delegator)                -> DelegationReturnData JSON
//   "swd:" + T(from) + be32 request_id             -> SavingsWithdrawData JSON
//   "sdue:" + T(complete) + T(from) + be32 request_id -> "" (the withdrawals by due time)
//   "vop:" + be32 block + be32 number              -> VirtualOpData JSON
//   "sto:" + T(to) + T(complete) + T(from) + be32 request_id -> "" (the withdrawals by recipient)
//   "dretby:" + T(delegator) + T(due)              -> "" (the delegation returns by delegator)
//   "pdown:" + T(next_vesting_withdrawal) + T(account) -> "" (power-downs by next installment)
//   "wdr:" + T(from) + T(to)                       -> WithdrawRouteData JSON
//   "wdrto:" + T(to) + be64 id                     -> the route's from name (routes by destination)
//   "follow:" + T(follower) + T(following)         -> FollowData JSON
//   "reblog:" + T(account) + T(author) + T(permlink) -> ReblogData JSON
//   "wit:" + owner                                 -> WitnessData JSON
//   "wvote:" + T(account) + T(witness)             -> WitnessVoteData JSON
//   "cvr:", "ccv:", "esc:", "rtr:" and their time entries -> conversions, escrows and
//                                   recurrent transfers (laid out in state/money_requests.h)
//   "comm:", "csub:", "asub:", "crole:", "cpost:", "nread:", "cntc:" -> the community layer's
//                                                     records (state/social_records.h)
//   "order:", "odue:", "fill:", "mbkt:", "seq:order", "seq:mbkt" -> the market (state/market.h)
//   "proposal:" + be64 id                          -> ProposalData JSON
//   "pvote:" + T(voter) + be64 id                  -> ProposalVoteData JSON
//   "proposal-next", "proposal-pay"                -> see state/proposals.h
//   "recreq:", "ownhist:", "chrec:", "decline:" and their due entries, "seq:"
//                                                  -> see state/recovery.h
//   "proxy:" + T(proxy) + T(account)               -> "" (see state/witnesses.h)
//
// Index entries, all under "idx:" and written in the same atomic write as
// the record they describe:
//   "idx:version"                          -> the layout version of the entries
//   "idx:count:acc", "idx:count:post"      -> number of records, 8 bytes big-endian
//   "idx:blk:" + be32 block + be32 position + id           -> ""   (transactions of a block)
//   "idx:hist:" + T(account) + be64 sequence               -> HistoryRef (see indexes.h), or ""
//                           for the highest number when its transaction moved or went
//   "idx:txhist:" + transaction id  -> be64 sequence of each of its history entries, in the
//                                      order of its placements' texts (see HistoryPlacer)
//   "idx:vophist:" + be32 block + be32 number -> the same for the virtual operation under
//                                      "vop:" + be32 block + be32 number
//   "idx:new:" + P                                         -> post record key
//   "idx:reply:" + T(parent author) + T(parent permlink) + P -> post record key
//   "idx:author:" + T(author) + P                          -> post record key
//   "idx:areply:" + T(author) + P   (replies only)         -> post record key
//   "idx:aroot:" + T(author) + P    (top-level posts only) -> post record key
//   "idx:cat:" + T(category) + P    (non-empty category)   -> post record key
//   "idx:tag:" + T(tag) + P         (category and parent permlink, non-empty) -> post record key
//   "idx:followed:" + T(following) + T(follower)           -> follow record key
//   "idx:reblogged:" + T(author) + T(permlink) + T(account) -> reblog record key
// where P = T(created) + T(author) + T(permlink), so that key order is the
// order of (created, author, permlink) and a backward walk lists posts
// newest first with ties by author, then permlink, descending. T(text) is
// an order-keeping encoding: every 0x00 byte becomes 0x00 0xFF and the text
// ends with 0x00 0x01, so one text is never a prefix-confusion of another.
// Every key made of more than one text joins them this way: "alice:x"/"y"
// and "alice"/"x:y" are two keys. (Stores of index layout 4 and before kept
// posts under "post:" + author + ":" + permlink, where those two met; they
// are moved at open, see ensureIndexes in indexes.cpp.)
//
// Thread safety: plain functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillfin::state::keys {

inline constexpr std::string_view kAccountPrefix = "acc:";
inline constexpr std::string_view kPostPrefix = "post:";
inline constexpr std::string_view kTransactionPrefix = "tx:";
inline constexpr std::string_view kPublicKeyPrefix = "key:";
inline constexpr std::string_view kProps = "props";

std::string Account(std::string_view name);
std::string Post(std::string_view author, std::string_view permlink);
std::string Transaction(std::string_view id);
std::string PublicKey(std::string_view public_key);

inline constexpr std::string_view kVotePrefix = "vote:";
inline constexpr std::string_view kDelegationPrefix = "dlg:";
inline constexpr std::string_view kDelegationReturnPrefix = "dret:";
inline constexpr std::string_view kFollowPrefix = "follow:";
inline constexpr std::string_view kReblogPrefix = "reblog:";
// The votes on one post, by voter.
std::string VotesPrefix(std::string_view author, std::string_view permlink);
std::string Vote(std::string_view author, std::string_view permlink, std::string_view voter);
// The delegations of one delegator, by delegatee.
std::string DelegationsPrefix(std::string_view delegator);
std::string Delegation(std::string_view delegator, std::string_view delegatee);
// The delegation returns, by due time (a time text, so that key order is
// time order), then delegator.
std::string DelegationReturn(std::string_view due, std::string_view delegator);
inline constexpr std::string_view kSavingsWithdrawPrefix = "swd:";
inline constexpr std::string_view kSavingsDuePrefix = "sdue:";
inline constexpr std::string_view kVirtualOpPrefix = "vop:";
// The pending savings withdrawals of one account, by request id.
std::string SavingsWithdrawsPrefix(std::string_view from);
std::string SavingsWithdraw(std::string_view from, uint32_t request_id);
// The same withdrawals by the time they are paid (then account, request id).
std::string SavingsDue(std::string_view complete, std::string_view from, uint32_t request_id);
// The pending savings withdrawals to one account, by the time they are
// paid, then account and request id.
inline constexpr std::string_view kSavingsToPrefix = "sto:";
std::string SavingsToPrefix(std::string_view to);
std::string SavingsTo(std::string_view to, std::string_view complete, std::string_view from,
                      uint32_t request_id);
// The delegation returns of one delegator, by due time.
inline constexpr std::string_view kDelegationReturnByPrefix = "dretby:";
std::string DelegationReturnsByPrefix(std::string_view delegator);
std::string DelegationReturnBy(std::string_view delegator, std::string_view due);
// Power-downs by the time of their next installment, then account.
inline constexpr std::string_view kPowerDownDuePrefix = "pdown:";
std::string PowerDownDue(std::string_view due, std::string_view account);
// Withdraw vesting routes of one account, by destination name; the same
// routes by destination, then id.
inline constexpr std::string_view kWithdrawRoutePrefix = "wdr:";
inline constexpr std::string_view kRouteDestinationPrefix = "wdrto:";
std::string WithdrawRoutesPrefix(std::string_view from);
std::string WithdrawRoute(std::string_view from, std::string_view to);
std::string RouteDestinationsPrefix(std::string_view to);
std::string RouteDestination(std::string_view to, uint64_t id);
// The virtual operations of one block, in the order they happened.
std::string VirtualOpsPrefix(uint32_t block);
std::string VirtualOp(uint32_t block, uint32_t number);
// The content reward fund, and the producer rewards of each head move by its
// first block.
inline constexpr std::string_view kRewardFund = "rfund";
inline constexpr std::string_view kProducerRewardPrefix = "prew:";
std::string ProducerRewards(uint32_t first);
// The accounts one follower follows or ignores, by name.
std::string FollowingPrefix(std::string_view follower);
std::string Follow(std::string_view follower, std::string_view following);
// The reblogs of one account, by post.
std::string ReblogsPrefix(std::string_view account);
std::string Reblog(std::string_view account, std::string_view author, std::string_view permlink);

inline constexpr std::string_view kWitnessPrefix = "wit:";
inline constexpr std::string_view kWitnessVotePrefix = "wvote:";
std::string Witness(std::string_view owner);
std::string WitnessVote(std::string_view account, std::string_view witness);

// The community layer's records (see state/social_records.h).
inline constexpr std::string_view kCommunityPrefix = "comm:";
inline constexpr std::string_view kSubscriberPrefix = "csub:";
inline constexpr std::string_view kSubscriptionPrefix = "asub:";
inline constexpr std::string_view kRolePrefix = "crole:";
inline constexpr std::string_view kModerationPrefix = "cpost:";
inline constexpr std::string_view kLastReadPrefix = "nread:";
inline constexpr std::string_view kCommunityNoticePrefix = "cntc:";
std::string Community(std::string_view name);
std::string Subscriber(std::string_view community, std::string_view account);
std::string Subscription(std::string_view account, std::string_view community);
std::string Role(std::string_view community, std::string_view account);
std::string Moderation(std::string_view community, std::string_view author,
                       std::string_view permlink);
std::string LastRead(std::string_view account);
inline constexpr std::string_view kProposalPrefix = "proposal:";
inline constexpr std::string_view kProposalVotePrefix = "pvote:";
inline constexpr std::string_view kNextProposal = "proposal-next";
inline constexpr std::string_view kProposalPaySchedule = "proposal-pay";
std::string Proposal(uint64_t id);
std::string ProposalVote(std::string_view voter, uint64_t id);

inline constexpr std::string_view kRecoveryRequestPrefix = "recreq:";
inline constexpr std::string_view kRecoveryDuePrefix = "recdue:";
inline constexpr std::string_view kOwnerHistoryPrefix = "ownhist:";
inline constexpr std::string_view kOwnerHistoryDuePrefix = "ownhistdue:";
inline constexpr std::string_view kChangeRecoveryPrefix = "chrec:";
inline constexpr std::string_view kChangeRecoveryDuePrefix = "chrecdue:";
inline constexpr std::string_view kDeclineVotingPrefix = "decline:";
inline constexpr std::string_view kDeclineVotingDuePrefix = "declinedue:";
inline constexpr std::string_view kSequencePrefix = "seq:";
inline constexpr std::string_view kProxyPrefix = "proxy:";
std::string ProxyEntry(std::string_view proxy, std::string_view account);
// prefix + T(account): one record per account.
std::string ByAccount(std::string_view prefix, std::string_view account);
// prefix + T(time) + T(account) + `tail`: records by due time.
std::string ByDueTime(std::string_view prefix, std::string_view time, std::string_view account,
                      std::string_view tail = "");

inline constexpr std::string_view kIndexPrefix = "idx:";
inline constexpr std::string_view kIndexVersion = "idx:version";
inline constexpr std::string_view kAccountCount = "idx:count:acc";
inline constexpr std::string_view kPostCount = "idx:count:post";

inline constexpr std::string_view kBlockIndex = "idx:blk:";
std::string BlockEntry(uint32_t block, uint32_t position, std::string_view id);
// The first key of block `block`'s entries.
std::string BlockStart(uint32_t block);
// The transaction id of a block entry key, or nullopt for a malformed key;
// `block` and `position` are set from it.
std::optional<std::string> ParseBlockEntry(std::string_view key, uint32_t& block,
                                           uint32_t& position);

inline constexpr std::string_view kHistoryIndex = "idx:hist:";
std::string HistoryPrefix(std::string_view account);
std::string HistoryEntry(std::string_view account, uint64_t sequence);
// The sequence number at the end of a history entry key (its last 8 bytes).
uint64_t HistorySequence(std::string_view key);
// Where the history entries of transaction `id` are.
std::string TransactionHistory(std::string_view id);
// Where the history entries of the virtual operation under VirtualOp(block,
// number) are.
std::string VirtualOpHistory(uint32_t block, uint32_t number);

inline constexpr std::string_view kNewestPosts = "idx:new:";
std::string RepliesPrefix(std::string_view parent_author, std::string_view parent_permlink);
std::string AuthorPrefix(std::string_view author);
std::string AuthorRepliesPrefix(std::string_view author);
std::string AuthorTopLevelPrefix(std::string_view author);
std::string CategoryPrefix(std::string_view category);
std::string TagPrefix(std::string_view tag);
inline constexpr std::string_view kAuthorIndex = "idx:author:";
// The posts not yet paid, by creation time (their cashout is a fixed time
// after it): kCashoutIndex + P.
inline constexpr std::string_view kCashoutIndex = "idx:cash:";
// The followers of one account, by follower.
std::string FollowersPrefix(std::string_view following);
std::string FollowerEntry(std::string_view following, std::string_view follower);
// The accounts that reblogged one post, by account.
std::string RebloggedByPrefix(std::string_view author, std::string_view permlink);
std::string RebloggedByEntry(std::string_view author, std::string_view permlink,
                             std::string_view account);
// P above: the order part of a post index key.
std::string PostOrder(std::string_view created, std::string_view author, std::string_view permlink);

// T above: `text` in the order-keeping encoding.
std::string OrderedText(std::string_view text);
// Decodes one OrderedText from the front of `in` and removes it; nullopt
// when `in` does not start with a complete one.
std::optional<std::string> TakeOrderedText(std::string_view& in);
// The size of the OrderedText at the front of `in`, without decoding it;
// nullopt when `in` does not start with a complete one.
std::optional<size_t> OrderedTextSize(std::string_view in);

// `key` for a log line: every byte outside printable ASCII (the 0x00 0x01
// ending each OrderedText among them) written as \xNN.
std::string Printable(std::string_view key);

// Big-endian fixed-width numbers, so that key order is numeric order.
void AppendBE32(std::string& out, uint32_t v);
void AppendBE64(std::string& out, uint64_t v);
uint32_t ReadBE32(std::string_view in);  // reads the first 4 bytes
uint64_t ReadBE64(std::string_view in);  // reads the first 8 bytes

// The smallest key greater than every key starting with `prefix`, or
// nullopt when there is none (the prefix is all 0xFF bytes).
std::optional<std::string> PrefixEnd(std::string_view prefix);

}  // namespace quillfin::state::keys
