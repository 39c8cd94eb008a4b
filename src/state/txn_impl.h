// What a Txn is made of, shared by the Txn's own operations (state.cpp) and
// the engine that runs groups on it (engine.cpp): the group's batch, the
// typed copies of hot records kept across groups, and the Txn's view of the
// store (its batch, then the batches of the groups not written yet, then
// the store). Private to src/state.
//
// Thread safety: a Txn::Impl belongs to the runner thread; the engine keeps
// the TypedCopies under its writer lock; a GroupBatch is written by its own
// group alone and then only read (by later groups and by the writer).
#pragma once

#include <rocksdb/db.h>
#include <rocksdb/utilities/write_batch_with_index.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "json/write.h"
#include "state/keys.h"
#include "state/record_cache.h"
#include "state/rocks.h"
#include "state/state.h"

namespace quillfin::state {

// How many typed copies the engine keeps of each kind. Accounts and
// history ends beyond these are read from the store again when needed.
inline constexpr size_t kCachedAccounts = 4096;
inline constexpr size_t kCachedHistoryTails = 65536;
// How many account keys with no record the engine remembers across groups.
inline constexpr size_t kCachedAbsentAccounts = 4096;

struct TypedCopies {
  RecordCache<AccountData> accounts{kCachedAccounts};   // by record key
  RecordCache<DynamicProperties> head{1};               // under keys::kProps
  RecordCache<HistoryTail> tails{kCachedHistoryTails};  // by account name
  // Account keys under which no record was found (texts such as amounts,
  // which operations repeat from group to group), kept apart from the
  // typed copies so that they never crowd accounts out. A group that writes
  // such a key takes it out when it publishes.
  std::unordered_set<std::string, TextHash, std::equal_to<>> absent_accounts;

  void Clear() {
    accounts.Clear();
    head.Clear();
    tails.Clear();
    absent_accounts.clear();
  }
};

// The batch of one group of updates. Every write gets its own index entry
// (overwrite_key=false), which saves each write a second search of the
// index for an earlier write of its key; reads take a key's latest write
// (Txn::Impl::Get, the merging iterators, which skip to the latest write of
// each key, and sortedWrites when the batch is written).
//
// It also keeps the keys of the account and transaction records it has
// writes of (the records point reads ask for most, mostly finding none), so
// that such a read skips searching the index of a batch without the key.
// The keys are written through Write and Erase; a write rolled back to a
// save point leaves its key here, which only costs that read its search.
class GroupBatch : public rocksdb::WriteBatchWithIndex {
 public:
  GroupBatch() : rocksdb::WriteBatchWithIndex(rocksdb::BytewiseComparator(), 0, false) {}

  rocksdb::Status Write(std::string_view key, std::string_view value) {
    note(key);
    return Put(slice(key), slice(value));
  }
  rocksdb::Status Erase(std::string_view key) {
    note(key);
    return Delete(slice(key));
  }
  // False when the batch holds no write of `key`; true when it may.
  bool MayHold(std::string_view key) const { return !tracked(key) || keys_.contains(key); }
  // Every account and transaction key the batch may hold a write of.
  const std::unordered_set<std::string, TextHash, std::equal_to<>>& TrackedKeys() const {
    return keys_;
  }
  // The batch's latest write of `key`: OK with its value, NotFound for a
  // removal; nullopt when the batch holds no write of the key. The index
  // lists every write of a key, oldest first, so the last one at or before
  // the key is the latest.
  std::optional<rocksdb::Status> Latest(std::string_view key, std::string* value) {
    if (!MayHold(key)) return std::nullopt;
    std::unique_ptr<rocksdb::WBWIIterator> it(NewIterator());
    it->SeekForPrev(slice(key));
    if (!it->Valid() || it->Entry().key != slice(key)) {
      if (!it->status().ok()) return it->status();
      return std::nullopt;
    }
    const rocksdb::WriteEntry e = it->Entry();
    if (e.type == rocksdb::kPutRecord) {
      value->assign(e.value.data(), e.value.size());
      return rocksdb::Status::OK();
    }
    if (e.type == rocksdb::kDeleteRecord) return rocksdb::Status::NotFound();
    return rocksdb::Status::NotSupported("unexpected kind of write in a batch");
  }

 private:
  static bool tracked(std::string_view key) {
    return key.starts_with(keys::kAccountPrefix) || key.starts_with(keys::kTransactionPrefix);
  }
  void note(std::string_view key) {
    if (tracked(key)) keys_.emplace(key);
  }
  std::unordered_set<std::string, TextHash, std::equal_to<>> keys_;
};

struct Txn::Impl {
  Impl(rocksdb::DB* database, TypedCopies* caches, const HistoryPlacer& placer,
       std::vector<std::shared_ptr<GroupBatch>> unwritten)
      : db(database),
        place(&placer),
        copies(caches),
        below(std::move(unwritten)),
        accounts(caches ? &caches->accounts : nullptr),
        head(caches ? &caches->head : nullptr),
        tails(caches ? &caches->tails : nullptr),
        absent_accounts(caches ? &caches->absent_accounts : nullptr) {}

  void SetSavePoint() {
    batch->SetSavePoint();
    accounts.SetSavePoint();
    head.SetSavePoint();
    tails.SetSavePoint();
  }
  rocksdb::Status PopSavePoint() {
    rocksdb::Status s = batch->PopSavePoint();
    if (s.ok()) {
      accounts.PopSavePoint();
      head.PopSavePoint();
      tails.PopSavePoint();
    }
    return s;
  }
  rocksdb::Status RollbackToSavePoint() {
    // A rolled back removal may have been what made a name have no account.
    no_account.clear();
    accounts.RollbackToSavePoint();
    head.RollbackToSavePoint();
    tails.RollbackToSavePoint();
    return batch->RollbackToSavePoint();
  }
  // The changes become the committed copies (and the group's batch what
  // the next groups read through).
  void Publish() {
    accounts.Publish();
    head.Publish();
    tails.Publish();
    if (!absent_accounts) return;
    for (const std::string& key : no_account) {
      if (absent_accounts->size() >= kCachedAbsentAccounts) absent_accounts->clear();
      absent_accounts->insert(key);
    }
    // Any account key the group wrote (or wrote and rolled back) may hold a
    // record now.
    for (const std::string& key : batch->TrackedKeys()) {
      if (key.starts_with(keys::kAccountPrefix)) absent_accounts->erase(key);
    }
  }

  // Writes the text of a deferred account (see Txn::SaveAccount) into the
  // batch as its copy stands now; nothing when these updates left the key
  // unknown or without a record. The key stays deferred: a later save or
  // the end of the group writes it again.
  rocksdb::Status WriteDeferredAccount(const std::string& key) {
    const std::optional<KnownRecord<AccountData>>* change = accounts.Changed(key);
    if (!change || !*change || !**change) return rocksdb::Status::OK();
    // Deferred only when json::ReadsBackAsWritten vouched for it: the text
    // reads back as this very copy, so it is not decoded again here.
    Result<std::string> text = json::Encode(***change);
    if (!text) {
      return rocksdb::Status::Corruption("record does not read back: " + text.error().message());
    }
    return batch->Write(key, *text);
  }
  // Brings the batch up to date for a raw read or write of `key`.
  rocksdb::Status WriteDeferredBefore(std::string_view key) {
    if (deferred.empty() || !key.starts_with(keys::kAccountPrefix)) return rocksdb::Status::OK();
    auto found = deferred.find(key);
    return found == deferred.end() ? rocksdb::Status::OK() : WriteDeferredAccount(*found);
  }
  // The same for a scan of the keys under `prefix`.
  rocksdb::Status WriteDeferredBeforeScan(std::string_view prefix) {
    if (deferred.empty() ||
        !(prefix.starts_with(keys::kAccountPrefix) || keys::kAccountPrefix.starts_with(prefix))) {
      return rocksdb::Status::OK();
    }
    for (const std::string& key : deferred) {
      if (rocksdb::Status s = WriteDeferredAccount(key); !s.ok()) return s;
    }
    return rocksdb::Status::OK();
  }

  // Reads the value of `key` as this transaction sees it: its own writes,
  // then those of the groups being written (newest first), then the store.
  rocksdb::Status Get(std::string_view key, std::string* value) const {
    if (std::optional<rocksdb::Status> own = batch->Latest(key, value)) return *own;
    for (auto b = below.rbegin(); b != below.rend(); ++b) {
      if (std::optional<rocksdb::Status> found = (*b)->Latest(key, value)) return *found;
    }
    return db->Get(rocksdb::ReadOptions(), slice(key), value);
  }
  // An iterator over the store as this transaction sees it (see Get).
  rocksdb::Iterator* NewIterator(const rocksdb::ReadOptions& ro) const {
    return batch->NewIteratorWithBase(NewIteratorBelow(ro));
  }
  // The same without this transaction's own writes.
  rocksdb::Iterator* NewIteratorBelow(const rocksdb::ReadOptions& ro) const {
    rocksdb::Iterator* it = db->NewIterator(ro);
    for (const std::shared_ptr<GroupBatch>& b : below) it = b->NewIteratorWithBase(it);
    return it;
  }

  rocksdb::DB* db;
  const HistoryPlacer* place;  // the store's (see Txn::placer)
  // The engine's committed copies (null: none are kept).
  TypedCopies* copies;
  // The batches of the groups before this one that are not written yet,
  // oldest first: read below this one, above the store, the newest on top.
  // Only read (never written), by this transaction, while the writer reads
  // them too.
  std::vector<std::shared_ptr<GroupBatch>> below;
  std::shared_ptr<GroupBatch> batch = std::make_shared<GroupBatch>();
  // Keys of accounts saved without their text written yet.
  std::set<std::string, std::less<>> deferred;
  // Account keys that accountStored found no record under in this group
  // (texts such as amounts, which many of a group's operations repeat); a
  // write of the key takes it out.
  std::unordered_set<std::string, TextHash, std::equal_to<>> no_account;
  // The store's history entries, for readHistoryTail.
  std::unique_ptr<rocksdb::Iterator> history_base;
  PendingRecords<AccountData> accounts;
  PendingRecords<DynamicProperties> head;
  PendingRecords<HistoryTail> tails;
  // The State's account keys with no record, as of the groups published
  // before this one (null: none are known).
  std::unordered_set<std::string, TextHash, std::equal_to<>>* absent_accounts;
};

}  // namespace quillfin::state
