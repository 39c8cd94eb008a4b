// State: the one object through which the program reaches its key-value
// store (RocksDB, in memory or in a directory).
//
// Records and index entries live under the keys of state/keys.h. Every
// write of a record rewrites the record's index entries in the same atomic
// write, so the indexes never disagree with the records, whichever way the
// record was written (typed save, raw put, inside or outside Update). A
// store written before the indexes existed gets them built at open.
//
// Every typed read runs on one consistent snapshot and returns independent
// copies. A missing key fails with Error::NotFound() ("Key not found").
// The ranged readers walk only what their answer needs. A record that cannot
// be decoded is logged at error level with its key; a single-record read
// then fails with the decoding error, and every reader that walks many
// records (ranged and whole-kind alike) leaves it out of its answer rather
// than failing it.
//
// Read-modify-write sequences go through Update(): the function given to it
// reads through a Txn that sees its own writes, and everything it writes is
// committed together when it succeeds and discarded when it fails. Updates
// (and single saves, which are updates of their own) are serialized against
// each other, so no update is ever lost; reads never wait for them.
//
// Thread safety: all operations of a State may be called from any number of
// threads; a Txn is only used by the fns of its group, on the store's runner
// thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "state/indexes.h"
#include "state/records.h"

namespace rocksdb {
class DB;
class Env;
class FileSystem;
class WriteBatchWithIndex;
}  // namespace rocksdb

namespace quillfin::state {

// The head block number of the seeded chain.
inline constexpr uint32_t kSeedHeadBlockNumber = 100000000;

class Engine;
class KeptTexts;
class Snapshots;
class Txn;

enum class Direction { kForward, kBackward };

struct KeyValue {
  std::string key;
  std::string value;
};

// Called once per entry of a scan; returns false to stop the scan.
using ScanVisitor = std::function<bool(std::string_view key, std::string_view value)>;

inline constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

// Where a newest-first post walk resumes: strictly after the post with this
// `created`, author and permlink (a post that need not exist).
struct PostCursor {
  std::string created;
  std::string author;
  std::string permlink;
};

// Which of an author's posts PostsByAuthor walks.
enum class AuthorPosts { kAll, kTopLevel, kReplies };

// One operation of an account's history: an operation of a transaction
// (`tx` set) or a virtual operation (`vop` set).
struct HistoryEntry {
  uint64_t sequence = 0;   // the account's own number for it, from 0
  uint32_t op_in_trx = 0;  // position of the operation in its transaction (0 for a virtual one)
  std::string op_name;     // as its placement names it (HistoryPlacement)
  std::shared_ptr<const TransactionData> tx;
  std::shared_ptr<const VirtualOpData> vop;
  uint32_t vop_number = 0;  // a virtual operation's number in its block, from 0

  uint32_t block() const { return tx ? tx->block_num : vop->block; }
  const json::Value& op() const { return tx ? (*tx->operations)[op_in_trx] : vop->op; }
};

// A power-down whose next installment is due at `due`.
struct PowerDownDueEntry {
  std::string due;  // a time text
  std::string account;
};

// Decides from an operation's name whether a history walk keeps it.
using OperationFilter = std::function<bool(std::string_view op_name)>;

// The typed read operations, shared by the State and by a Txn.
class Reader {
 public:
  virtual ~Reader() = default;

  [[nodiscard]] virtual Result<AccountData> GetAccount(std::string_view name) const;
  // The stored text of `name`'s account record, what GetAccount decodes
  // (DecodeAccount of it gives the same record), or NotFound. Equal texts
  // are equal records.
  [[nodiscard]] Result<std::string> GetAccountText(std::string_view name) const;
  // The account record of `name` in its stored `text`; an unreadable one is
  // logged with its key and fails with the decoding error.
  [[nodiscard]] static Result<AccountData> DecodeAccount(std::string_view name,
                                                         std::string_view text);
  // One name per key that has an entry, in the order of `keys` (repeats kept).
  [[nodiscard]] Result<std::vector<std::string>> GetKeyReferences(
      const std::vector<std::string>& keys) const;
  [[nodiscard]] Result<PostData> GetContent(std::string_view author,
                                            std::string_view permlink) const;
  // The chain head; empty vesting texts read as their defaults.
  [[nodiscard]] virtual Result<DynamicProperties> GetDynamicProperties() const;
  // The stored text of the chain head, what GetDynamicProperties decodes
  // (DecodeDynamicProperties of it gives the same head), or NotFound.
  [[nodiscard]] Result<std::string> GetDynamicPropertiesText() const;
  [[nodiscard]] static Result<DynamicProperties> DecodeDynamicProperties(std::string_view text);
  [[nodiscard]] Result<TransactionData> GetTransaction(std::string_view id) const;

  // ---- Ranged readers (what the request handlers use) ----

  // Number of readable account records, and of readable post records.
  [[nodiscard]] Result<uint64_t> CountAccounts() const;
  [[nodiscard]] Result<uint64_t> CountPosts() const;
  // Number of distinct authors of the stored posts.
  [[nodiscard]] Result<uint64_t> CountAuthors() const;

  // Up to `limit` readable accounts with name >= lower_bound, by name
  // ascending (byte-wise); unreadable records are skipped and do not count
  // toward the limit. AccountNamesFrom answers their names.
  [[nodiscard]] Result<std::vector<AccountData>> AccountsFrom(std::string_view lower_bound,
                                                              size_t limit) const;
  [[nodiscard]] Result<std::vector<std::string>> AccountNamesFrom(std::string_view lower_bound,
                                                                  size_t limit) const;

  // The transactions placed in blocks first..last (inclusive), by block,
  // then position in the block, then transaction id, ascending. Empty when
  // last < first.
  [[nodiscard]] Result<std::vector<TransactionData>> BlockTransactions(uint32_t first,
                                                                       uint32_t last) const;

  // The sequence number `account`'s next history entry gets: one past the
  // highest handed out (the number of entries, unless transactions listed in
  // the history were stored again at another place since).
  [[nodiscard]] Result<uint64_t> HistoryLength(std::string_view account) const;
  // Up to `limit` history entries of `account` with sequence <= start that
  // `keep` accepts (all when keep is empty): the newest such, answered
  // oldest first. An operation is in an account's history when the store's
  // placer places it under the account's name (see HistoryPlacer in
  // indexes.h; a text not placed `always` counts only while an account of
  // that name is stored).
  // Entries are numbered from 0 in the order their transactions were stored,
  // and a number never changes: a transaction stored again at another place
  // is listed once, under new numbers at the end, and its old numbers are
  // left unused. Virtual operations are listed as the placer places them,
  // numbered in the order they were stored (after their block's
  // transactions).
  [[nodiscard]] Result<std::vector<HistoryEntry>> AccountHistory(std::string_view account,
                                                                 uint64_t start, size_t limit,
                                                                 const OperationFilter& keep) const;

  // Posts newest first (`created` descending; ties by author, then permlink,
  // descending), at most `limit`, resuming after `after` when given.
  [[nodiscard]] Result<std::vector<PostData>> NewestPosts(
      size_t limit, const std::optional<PostCursor>& after = std::nullopt) const;
  // The same order, restricted to: replies to one post; posts by one author
  // (all, only top-level ones, or only replies); posts whose category is
  // `category`; posts whose category or parent permlink is `tag`.
  [[nodiscard]] Result<std::vector<PostData>> RepliesOf(std::string_view parent_author,
                                                        std::string_view parent_permlink,
                                                        size_t limit) const;
  [[nodiscard]] Result<std::vector<PostData>> PostsByAuthor(
      std::string_view author, size_t limit, AuthorPosts which = AuthorPosts::kAll) const;
  [[nodiscard]] Result<std::vector<PostData>> PostsInCategory(std::string_view category,
                                                              size_t limit) const;
  [[nodiscard]] Result<std::vector<PostData>> PostsTagged(std::string_view tag, size_t limit) const;
  // Every post newest first, one at a time, until `visit` returns false.
  [[nodiscard]] Status VisitNewestPosts(const std::function<bool(PostData&)>& visit) const;

  // ---- Votes, delegations, follows and reblogs ----

  // The votes on one post, by voter ascending (byte-wise).
  [[nodiscard]] Result<std::vector<VoteData>> VotesOn(std::string_view author,
                                                      std::string_view permlink) const;
  // `voter`'s vote on one post, or NotFound.
  [[nodiscard]] Result<VoteData> GetVote(std::string_view author, std::string_view permlink,
                                         std::string_view voter) const;
  // Up to `limit` votes over every post, by author, permlink, then voter
  // ascending (byte-wise), from `voter`'s on author/permlink (or the next
  // one after where it would be) onwards.
  [[nodiscard]] Result<std::vector<VoteData>> VotesFrom(std::string_view author,
                                                        std::string_view permlink,
                                                        std::string_view voter, size_t limit) const;
  // One delegation, or NotFound.
  [[nodiscard]] Result<DelegationData> GetDelegation(std::string_view delegator,
                                                     std::string_view delegatee) const;
  // Up to `limit` delegations of `delegator` to delegatees >= `from`, by
  // delegatee ascending.
  [[nodiscard]] Result<std::vector<DelegationData>> DelegationsOf(std::string_view delegator,
                                                                  std::string_view from,
                                                                  size_t limit) const;
  // Up to `limit` delegations of every delegator, from (delegator,
  // delegatee) on, by delegator and then delegatee ascending.
  [[nodiscard]] Result<std::vector<DelegationData>> DelegationsFrom(std::string_view delegator,
                                                                    std::string_view delegatee,
                                                                    size_t limit) const;
  // One delegation return (what a delegation owes back at `due`), or NotFound.
  [[nodiscard]] Result<DelegationReturnData> GetDelegationReturn(std::string_view due,
                                                                 std::string_view delegator) const;
  // Up to `limit` delegation returns due at or before `due` (a time text),
  // by due time, then delegator, ascending.
  [[nodiscard]] Result<std::vector<DelegationReturnData>> DelegationReturnsDueBy(
      std::string_view due, size_t limit) const;
  // One pending savings withdrawal, or NotFound.
  [[nodiscard]] Result<SavingsWithdrawData> GetSavingsWithdraw(std::string_view from,
                                                               uint32_t request_id) const;
  // The pending savings withdrawals of `from`, by request id.
  [[nodiscard]] Result<std::vector<SavingsWithdrawData>> SavingsWithdrawsOf(
      std::string_view from) const;
  // Up to `limit` pending savings withdrawals paid at or before `complete`
  // (a time text), by that time, then account and request id.
  [[nodiscard]] Result<std::vector<SavingsWithdrawData>> SavingsWithdrawsDueBy(
      std::string_view complete, size_t limit) const;
  // Up to `limit` delegation returns by delegator, then due time, from
  // (delegator, from) on (`from` a time text); with `only_delegator`, just
  // the returns of `delegator`.
  [[nodiscard]] Result<std::vector<DelegationReturnData>> DelegationReturnsOf(
      std::string_view delegator, std::string_view from, size_t limit,
      bool only_delegator = true) const;
  // Up to `limit` delegation returns of every delegator from (due,
  // delegator) on, by due time, then delegator.
  [[nodiscard]] Result<std::vector<DelegationReturnData>> DelegationReturnsFrom(
      std::string_view due, std::string_view delegator, size_t limit) const;
  // Up to `limit` pending savings withdrawals of every account from (from,
  // request_id) on, by account, then request id.
  [[nodiscard]] Result<std::vector<SavingsWithdrawData>> SavingsWithdrawsFrom(std::string_view from,
                                                                              uint32_t request_id,
                                                                              size_t limit) const;
  // Up to `limit` of them from (complete, from, request_id) on, by the time
  // they are paid, then account and request id.
  [[nodiscard]] Result<std::vector<SavingsWithdrawData>> SavingsWithdrawsByTime(
      std::string_view complete, std::string_view from, uint32_t request_id, size_t limit) const;
  // The pending savings withdrawals to `to`, by the time they are paid.
  [[nodiscard]] Result<std::vector<SavingsWithdrawData>> SavingsWithdrawsTo(
      std::string_view to) const;
  // The virtual operations of blocks first..last, by block and order: the
  // stored ones, and after them each block's producer_reward from the
  // producer reward spans (last in its block, so that a stored operation's
  // place in its block is its stored number). A range of n blocks with producers holds at
  // least n operations: ask for the blocks needed, or for at most `limit`
  // operations (the first ones).
  [[nodiscard]] Result<std::vector<VirtualOpData>> VirtualOps(uint32_t first, uint32_t last,
                                                              size_t limit = kNoLimit) const;
  // Only the stored ones (no producer_reward), as VirtualOps orders them.
  [[nodiscard]] Result<std::vector<VirtualOpData>> StoredVirtualOps(uint32_t first, uint32_t last,
                                                                    size_t limit = kNoLimit) const;
  // The content reward fund, or NotFound when none is stored.
  [[nodiscard]] Result<RewardFundData> GetRewardFund() const;
  // The producer reward spans holding any block of first..last, ascending.
  [[nodiscard]] Result<std::vector<ProducerRewardSpan>> ProducerRewardSpans(uint32_t first,
                                                                            uint32_t last) const;
  // Up to `limit` posts not paid yet created at or before `created` (a time
  // text), by creation time, then author and permlink, ascending.
  [[nodiscard]] Result<std::vector<PostData>> PostsUnpaidCreatedBy(std::string_view created,
                                                                   size_t limit) const;
  // Up to `limit` power-down entries due at or before `due` (a time text),
  // by due time, then account. An entry names when an installment was
  // scheduled; whether it is still the account's is the account's to say.
  [[nodiscard]] Result<std::vector<PowerDownDueEntry>> PowerDownsDueBy(std::string_view due,
                                                                       size_t limit) const;
  // One withdraw vesting route, or NotFound.
  [[nodiscard]] Result<WithdrawRouteData> GetWithdrawRoute(std::string_view from,
                                                           std::string_view to) const;
  // The routes leaving `from`, by destination name.
  [[nodiscard]] Result<std::vector<WithdrawRouteData>> WithdrawRoutesOf(
      std::string_view from) const;
  // Up to `limit` routes of every account from (from, to) on, by from and
  // then to ascending.
  [[nodiscard]] Result<std::vector<WithdrawRouteData>> WithdrawRoutesFrom(std::string_view from,
                                                                          std::string_view to,
                                                                          size_t limit) const;
  // Up to `limit` routes by destination, then id, from (to, id) on; with
  // `only_to`, just the routes reaching `to`.
  [[nodiscard]] Result<std::vector<WithdrawRouteData>> WithdrawRoutesTo(std::string_view to,
                                                                        uint64_t id, size_t limit,
                                                                        bool only_to) const;
  // One follow record, or NotFound.
  [[nodiscard]] Result<FollowData> GetFollow(std::string_view follower,
                                             std::string_view following) const;
  // Up to `limit` follow records of `follower` whose `what` holds `what`
  // (every record when `what` is empty), for followed names >= `from`, by
  // name ascending.
  [[nodiscard]] Result<std::vector<FollowData>> FollowingOf(std::string_view follower,
                                                            std::string_view from,
                                                            std::string_view what,
                                                            size_t limit) const;
  // The same for the records naming `following`, by follower ascending.
  [[nodiscard]] Result<std::vector<FollowData>> FollowersOf(std::string_view following,
                                                            std::string_view from,
                                                            std::string_view what,
                                                            size_t limit) const;
  // The reblogs of `account`, by author and permlink ascending.
  [[nodiscard]] Result<std::vector<ReblogData>> ReblogsOf(std::string_view account) const;
  // The accounts that reblogged a post, by name ascending.
  [[nodiscard]] Result<std::vector<std::string>> RebloggedBy(std::string_view author,
                                                             std::string_view permlink) const;

  // ---- Whole-kind listings (reference readers for tests and tools) ----

  // All accounts, by name ascending.
  [[nodiscard]] Result<std::vector<AccountData>> ListAccounts() const;
  // All posts, newest `created` first; ties by author, then permlink, descending.
  [[nodiscard]] Result<std::vector<PostData>> ListContent() const;
  // All transactions by block_num, then transaction_num, ascending.
  [[nodiscard]] Result<std::vector<TransactionData>> ListTransactions() const;

  // ---- Raw access ----

  // The value under `key`, or NotFound.
  [[nodiscard]] virtual Result<std::string> GetRaw(std::string_view key) const = 0;
  // Visits the entries whose keys start with `prefix`, in key order
  // (kForward) or reverse key order (kBackward), beginning at `start`:
  // forward, the first key >= start; backward, the last key <= start. An
  // empty `start` begins at the prefix's first (forward) or last (backward)
  // key. Stops after `limit` entries or when `visit` returns false.
  [[nodiscard]] virtual Status Scan(std::string_view prefix, std::string_view start,
                                    Direction direction, size_t limit,
                                    const ScanVisitor& visit) const = 0;
  // The same scan, collected.
  [[nodiscard]] Result<std::vector<KeyValue>> ScanRange(std::string_view prefix,
                                                        std::string_view start, Direction direction,
                                                        size_t limit) const;
  // Every value whose key starts with `prefix`, in key order.
  [[nodiscard]] Result<std::vector<std::string>> ScanRaw(std::string_view prefix) const;

 protected:
  // A reader over one consistent state, for the readers that read more
  // than one key: a snapshot of the State; a Txn reads itself.
  [[nodiscard]] virtual std::unique_ptr<const Reader> Pin() const = 0;
};

// The typed write operations, shared by the State and by a Txn. A typed save
// writes nothing unless the record's text decodes back into a record; it
// fails with "record does not read back: <cause>" otherwise.
class Writer : public Reader {
 public:
  [[nodiscard]] virtual Status SaveAccount(const AccountData& account);
  // The same, taking the record (a Txn keeps it as its typed copy rather
  // than copying it).
  [[nodiscard]] virtual Status SaveAccount(AccountData&& account);
  [[nodiscard]] Status SaveContent(const PostData& post);
  [[nodiscard]] virtual Status SaveTransaction(const TransactionData& tx);
  [[nodiscard]] virtual Status SaveDynamicProperties(const DynamicProperties& props);
  [[nodiscard]] Status RegisterKey(std::string_view public_key, std::string_view account);
  // Removes the key's reference when it names `account`; a reference to
  // another account, or none, is left as it is.
  [[nodiscard]] Status UnregisterKey(std::string_view public_key, std::string_view account);
  [[nodiscard]] Status SaveVote(const VoteData& vote);
  [[nodiscard]] Status SaveDelegation(const DelegationData& delegation);
  [[nodiscard]] Status SaveDelegationReturn(const DelegationReturnData& due);
  // A savings withdrawal with its due entry; one stored under the same
  // (from, request_id) is replaced, due entry and all.
  [[nodiscard]] Status SaveSavingsWithdraw(const SavingsWithdrawData& withdraw);
  // Appends `op` to the virtual operations of its block.
  [[nodiscard]] Status AppendVirtualOp(const VirtualOpData& op);
  // A virtual operation an operation of the transaction being applied
  // leaves (a fill, an approval): in a Txn it is held until that
  // transaction is stored (SaveTransaction of a prepared record), then
  // appended after it, naming the transaction (trx_id, trx_in_block) and
  // placed after its operations (op_in_trx), so that histories list it
  // after the operation that made it, as a Hive node does. What no stored
  // transaction claims is appended as it is when the update's function
  // returns. Outside a Txn it is appended at once.
  [[nodiscard]] virtual Status HoldVirtualOp(VirtualOpData op);
  [[nodiscard]] Status SaveRewardFund(const RewardFundData& fund);
  // Stores a span under its first block (replacing one stored there).
  [[nodiscard]] Status SaveProducerRewardSpan(const ProducerRewardSpan& span);
  // A power-down entry (see PowerDownsDueBy) and its removal.
  [[nodiscard]] Status SavePowerDownDue(std::string_view due, std::string_view account);
  [[nodiscard]] Status DeletePowerDownDue(std::string_view due, std::string_view account);
  // A withdraw vesting route with its destination entry; one stored under
  // the same (from, to) is replaced.
  [[nodiscard]] Status SaveWithdrawRoute(const WithdrawRouteData& route);
  [[nodiscard]] Status DeleteWithdrawRoute(std::string_view from, std::string_view to);
  [[nodiscard]] Status SaveFollow(const FollowData& follow);
  [[nodiscard]] Status SaveReblog(const ReblogData& reblog);
  // Removals; a record that is not stored is no error.
  [[nodiscard]] Status DeleteDelegation(std::string_view delegator, std::string_view delegatee);
  [[nodiscard]] Status DeleteDelegationReturn(std::string_view due, std::string_view delegator);
  [[nodiscard]] Status DeleteSavingsWithdraw(std::string_view from, uint32_t request_id);
  [[nodiscard]] Status DeleteFollow(std::string_view follower, std::string_view following);
  [[nodiscard]] Status DeleteReblog(std::string_view account, std::string_view author,
                                    std::string_view permlink);
  // Removes a post with its index entries and the votes on it.
  [[nodiscard]] Status DeleteContent(std::string_view author, std::string_view permlink);
  // Removes the record under `key` with its index entries; a missing key is
  // no error.
  [[nodiscard]] Status DeleteRaw(std::string_view key);
  // Writes `value` under `key` as it is; when the key is a record's, the
  // record's index entries follow it (a value that cannot be decoded gets
  // none).
  [[nodiscard]] Status PutRaw(std::string_view key, std::string_view value);

 protected:
  // Runs `fn` as one atomic write: the State through Update, a Txn on itself.
  [[nodiscard]] virtual Status Apply(const std::function<Status(Txn&)>& fn) = 0;
};

// A transaction record made ready before an update, so that the update
// only fills in its block number: its text, checked to read back, and where
// its operations go in account histories. Made by State::PrepareTransaction.
class PreparedTransaction {
 private:
  friend class State;
  friend class Txn;
  PreparedTransaction() = default;
  // `tx` with any block number, its operations placed by `place`.
  [[nodiscard]] static Result<PreparedTransaction> Prepare(TransactionData tx,
                                                           const HistoryPlacer& place);

  TransactionData record_;   // as the text reads back
  bool split_ = false;       // the text is cut at the block number
  std::string text_before_;  // the text up to the block number
  std::string text_after_;   // the text after it
  std::vector<HistoryPlacement> placements_;
};

// A read-write transaction inside State::Update.
//
// The chain head, accounts and the ends of account histories are read and
// written through typed copies kept under the writer lock (the State's
// committed copies, and this transaction's changes on top of them), so that
// a record written by one update of a group is not decoded again by the
// next. Each record is still written as text into the batch; a copy always
// equals what its text decodes to.
class Txn : public Writer {
 public:
  ~Txn() override;
  [[nodiscard]] Result<std::string> GetRaw(std::string_view key) const override;
  [[nodiscard]] Status Scan(std::string_view prefix, std::string_view start, Direction direction,
                            size_t limit, const ScanVisitor& visit) const override;
  [[nodiscard]] Result<AccountData> GetAccount(std::string_view name) const override;
  [[nodiscard]] Result<DynamicProperties> GetDynamicProperties() const override;
  [[nodiscard]] Status SaveAccount(const AccountData& account) override;
  [[nodiscard]] Status SaveAccount(AccountData&& account) override;
  [[nodiscard]] Status SaveTransaction(const TransactionData& tx) override;
  // Saves a prepared record with its block number, as SaveTransaction of
  // the record would.
  [[nodiscard]] Status SaveTransaction(const PreparedTransaction& tx, uint32_t block_num);
  [[nodiscard]] Status SaveDynamicProperties(const DynamicProperties& props) override;
  [[nodiscard]] Status HoldVirtualOp(VirtualOpData op) override;

 protected:
  [[nodiscard]] std::unique_ptr<const Reader> Pin() const override;
  [[nodiscard]] Status Apply(const std::function<Status(Txn&)>& fn) override;

 private:
  friend class Engine;
  friend class Snapshots;
  friend class State;
  friend class Writer;
  friend struct IndexWriter;
  struct Impl;
  explicit Txn(std::unique_ptr<Impl> impl);

  // Appends the held virtual operations (HoldVirtualOp), naming `tx` when
  // one is given, and forgets them.
  [[nodiscard]] Status appendHeldVirtualOps(const TransactionData* tx);
  // Forgets the held virtual operations (an update that failed).
  void dropHeldVirtualOps() { held_vops_.clear(); }
  std::vector<VirtualOpData> held_vops_;

  // Batch primitives beneath the record writes.
  [[nodiscard]] Status put(std::string_view key, std::string_view value);
  [[nodiscard]] Status erase(std::string_view key);
  // Writes a record (or any other key) with its index entries.
  [[nodiscard]] Status writeEntry(std::string_view key, std::string_view value);
  // Removes a record (or any other key) with its index entries.
  [[nodiscard]] Status eraseEntry(std::string_view key);
  // Writes a transaction record whose text decodes to `tx`.
  [[nodiscard]] Status writeTransaction(std::string_view key, std::string_view text,
                                        const TransactionData& tx);
  // Writes the text of every account saved without it (the end of a
  // group); fails, writing nothing more, when one cannot be encoded.
  [[nodiscard]] Status writeDeferredAccounts();
  // Writes the deferred text of the account under `key`, if any, so that a
  // raw read or write of the key meets it.
  [[nodiscard]] Status writeDeferredBefore(std::string_view key);
  // Moves the account counter by `delta` (-1, 0 or 1).
  [[nodiscard]] Status countAccounts(int delta);

  // The end of `account`'s history as this transaction knows it: nullptr
  // when unknown; else a pointer to null (no history) or to the tail.
  [[nodiscard]] const std::shared_ptr<const HistoryTail>* knownTail(std::string_view account) const;
  // The highest entry of `account`'s history as stored (nullopt: none).
  [[nodiscard]] Result<std::optional<HistoryTail>> readHistoryTail(std::string_view account) const;
  void rememberTail(std::string_view account, std::shared_ptr<const HistoryTail> tail);
  // Whether an account record (readable or not) is stored under `name`.
  [[nodiscard]] Result<bool> accountStored(std::string_view name) const;
  // Forgets the typed copy of the record under `key`, if it is of a kind
  // that has them.
  void forgetCopyOf(std::string_view key);
  // The placer of the store this transaction writes.
  [[nodiscard]] const HistoryPlacer& placer() const;
  // Forgets what is known of the history that the entry under `key` belongs to.
  void forgetTailOf(std::string_view key);

  std::unique_ptr<Impl> impl_;
};

// How a fresh store is seeded (what an existing store already holds is
// kept as it is).
// A chosen start (state/genesis.h reads it from a file): accounts with
// their funds and keys, and the chain head.
struct GenesisAccount {
  std::string name;
  Amount balance = Amount::Hive(0);
  Amount hbd_balance = Amount::Hbd(0);
  Amount vesting_shares = Amount::Vests(0);
  Amount savings_balance = Amount::Hive(0);
  Amount savings_hbd_balance = Amount::Hbd(0);
  std::string json_metadata;
  // Public keys by role; empty: key pairs are made as for the seeded
  // accounts (SeedOptions::keys_seed), and the record keeps their private
  // keys. Owner and memo left out are the active key.
  std::string owner_key, active_key, posting_key, memo_key;
};
struct Genesis {
  uint32_t head_block_number = kSeedHeadBlockNumber;
  std::string time;  // empty: the clock's now
  std::vector<GenesisAccount> accounts;
};

struct SeedOptions {
  // The accounts and head a fresh store starts with instead of alice, bob
  // and the usual head.
  std::optional<Genesis> genesis;
  // Empty: each seeded account gets key pairs drawn at random. Otherwise
  // its active and posting keys are derived from the text, as Hive wallets
  // derive keys from a password (keycodec::DerivedKeyPair of name + role +
  // text, role "active" or "posting"), so the same text gives the same keys
  // on every start.
  std::string keys_seed;
};

class State : public Writer {
 public:
  // Opens the store: in memory when `path` is empty, else the directory at
  // `path`. A directory store is its owner's alone, as it holds private
  // keys: created with mode 0700 when missing, an existing one that others
  // could read set to 0700 and its files to their owner's bits (each with a
  // warning in the log), and every file written afterwards made 0600 (the
  // process's umask becomes 077). An existing directory must be empty or a
  // store of ours (it
  // holds the ".quillfin-store" marker, or it is a store written before the
  // marker existed: RocksDB files holding the chain head); anything else is
  // refused and left untouched. With `reset` and a path, the directory is
  // wiped first, under the same condition. Then brings a store of an older
  // key layout up to this one (posts move to their keys of this layout;
  // see kIndexLayoutVersion), builds the index entries when the store has
  // none of this layout (logging one info line for each of these that had
  // records to do), and seeds what is missing (the chain head, alice and
  // bob). Every transaction the store writes, moves, removes or indexes is
  // placed in account histories by `place` (see HistoryPlacer); an empty
  // one places none.
  // Fails with "failed to reset database path: ...", "failed to open
  // database: ...", "failed to build indexes: ..." or "failed to seed
  // defaults: ...".
  [[nodiscard]] static Result<std::unique_ptr<State>> NewState(const std::string& path, bool reset,
                                                               HistoryPlacer place);
  // The same, with every file of a directory store read and written through
  // `file_system` (for tests that inject faults such as a full disk); the
  // default file system when it is null.
  [[nodiscard]] static Result<std::unique_ptr<State>> NewState(
      const std::string& path, bool reset, HistoryPlacer place,
      std::shared_ptr<rocksdb::FileSystem> file_system);
  // The same, seeding a fresh store as `seeding` says.
  [[nodiscard]] static Result<std::unique_ptr<State>> NewState(
      const std::string& path, bool reset, HistoryPlacer place,
      std::shared_ptr<rocksdb::FileSystem> file_system, const SeedOptions& seeding);

  ~State() override;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Closes the store; further operations fail. Safe to call twice.
  [[nodiscard]] Status Close();

  // Runs `fn` as one atomic read-modify-write transaction (see the header
  // comment). Returns fn's error (nothing written) or the commit's error.
  //
  // Updates are run by the store's own runner thread, in arrival order,
  // as groups: each group is every update queued while the one before ran,
  // on one Txn, each from a save point (a failing fn's writes are rolled
  // back, and the fns after it do not see them). The writer thread then
  // writes what succeeded in one batch, while the runner goes on with the
  // next groups (a few at most ahead of the writer), reading through the
  // batches not written yet; groups are written in the order they ran. So
  // `fn` runs on another thread than the caller's, which waits meanwhile;
  // a fn sees every write of the fns before it, written, being written or
  // in its group, and a caller is answered only once its group is written
  // (or has failed). When the group's write fails, every fn of the group
  // that succeeded gets the commit's error and nothing is written; every
  // group that ran on top of it then fails the same way, since what it
  // read was never stored. An fn must not call Update itself.
  //
  // A commit that the store cannot write fails with "store write failed:
  // no space left on device" when the disk is full and "store write failed:
  // <kind of error>" otherwise, never with file paths; the store's own text
  // is logged at error level once when writes start failing, and once at
  // info level when they work again. Reads go on working. RocksDB resumes
  // from a full disk by itself once there is room again (it checks every 5
  // seconds and wants room for a write buffer, 64 MiB), and a commit after
  // any other write failure first asks it to resume. Some failures (a
  // failed append to the write-ahead log, for one) it does not resume from:
  // writes then keep failing until the store is opened again, which is
  // logged once at error level. Nothing committed before is lost: a store
  // opened again holds it and takes writes.
  [[nodiscard]] Status Update(const std::function<Status(Txn&)>& fn);
  // The same without waiting: queues `fn` and returns; `done` is called
  // once with what Update would return, on the store's answering thread
  // (the same for every update, in the order they were written), or at
  // once, on this one, when the store is closed; so it should only hand the
  // result on. After Close, `done` gets "database is closed".
  void UpdateLater(std::function<Status(Txn&)> fn, std::function<void(const Status&)> done);

  [[nodiscard]] Result<std::string> GetRaw(std::string_view key) const override;
  [[nodiscard]] Status Scan(std::string_view prefix, std::string_view start, Direction direction,
                            size_t limit, const ScanVisitor& visit) const override;

  // The stored text of the chain head (what GetDynamicPropertiesText
  // answers), or NotFound, kept in memory so that reading it touches
  // neither the store nor a copy of the text. It is the head of the last
  // group whose write succeeded: a head that a failed write held is never
  // seen, and a caller answered after its update (Update, UpdateLater) sees
  // the head that update wrote or a later one. Only for a moment after a
  // write, before its callers are answered, may the store itself hold a
  // newer head than this. Equal pointers are equal texts.
  [[nodiscard]] Result<std::shared_ptr<const std::string>> HeadText() const;
  // The stored text of `name`'s account record (what GetAccountText
  // answers), or NotFound. The texts of accounts read recently are kept in
  // memory, under the same terms as the head's (see HeadText); any other
  // is read from the store, and then kept.
  [[nodiscard]] Result<std::shared_ptr<const std::string>> AccountText(std::string_view name) const;

  // `tx` (with any block number: the update's replaces it) made ready for
  // Txn::SaveTransaction: its text, checked to read back, and its
  // operations placed by the store's placer, here rather than on the
  // store's threads. Fails as a typed save would: "record does not read
  // back: <cause>".
  [[nodiscard]] Result<PreparedTransaction> PrepareTransaction(TransactionData tx) const;
  // The snapshots of this store (state/snapshots.h); the store as it was
  // once opened and seeded is their start.
  [[nodiscard]] Snapshots& snapshots() const { return *snapshots_; }

  // The names of the accounts this store was opened to seed: the genesis's
  // accounts when it was given one, else SeededAccountNames(); in order.
  [[nodiscard]] const std::vector<std::string>& SeededNames() const { return seeded_names_; }

  // Bytes the store holds: the sizes of all keys and values.
  [[nodiscard]] Result<uint64_t> StoredBytes() const;

 protected:
  [[nodiscard]] std::unique_ptr<const Reader> Pin() const override;
  [[nodiscard]] Status Apply(const std::function<Status(Txn&)>& fn) override;

 private:
  State();
  Status seedDefaults(const SeedOptions& seeding);
  Status ensureIndexes();
  // After `batch` is written (on the engine's writer thread, before its
  // callers are answered): the head it wrote (or removed), if any, becomes
  // HeadText's, and the accounts it wrote replace their kept texts.
  void publishWrites(rocksdb::WriteBatchWithIndex& batch);

  HistoryPlacer place_;  // set before the engine starts, then only read
  std::unique_ptr<rocksdb::Env> mem_env_;
  std::unique_ptr<rocksdb::Env> fs_env_;  // wraps a file system given to NewState
  std::unique_ptr<rocksdb::DB> db_;
  // Runs and writes the updates (state/engine.h); null until the store is
  // open.
  std::unique_ptr<Engine> engine_;
  // The head's text as written (null: there is none); read by any thread,
  // set at open and then by the writer thread alone (publishWrites).
  std::atomic<std::shared_ptr<const std::string>> head_text_;
  // Account texts read recently, by record key (see AccountText).
  std::unique_ptr<KeptTexts> kept_accounts_;
  // Set once the store is open and seeded; its writer hook is fed from then.
  std::unique_ptr<Snapshots> snapshots_;
  std::vector<std::string> seeded_names_;  // set at open, then only read
  std::mutex close_mu_;                    // one Close at a time
};

// The 40-character id of block `n`: n as 8 lower-case hex digits followed by
// the first 16 bytes of SHA-256("quillfin-block-<n>") in hex.
std::string BlockID(uint32_t n);

// Seeded defaults shared with the handlers.
inline constexpr uint32_t kSeedHeadBlock = kSeedHeadBlockNumber;
// The accounts a fresh store is funded with, each with key pairs made for it
// whose private keys its record keeps (until an update replaces the key).
std::vector<std::string_view> SeededAccountNames();

}  // namespace quillfin::state
