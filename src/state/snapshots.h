// Snapshots of the whole store, for tests: taking one is cheap, and
// reverting to it makes every key of the store hold what it held then
// (records, index entries, counts, the chain head), through one update of
// the store's ordinary update path, so that the typed copies, kept texts
// and head text of the State follow as they follow any write, and a revert
// never interleaves with a broadcast or a block.
//
// A snapshot is a RocksDB snapshot of the store as its readers saw it when
// it was taken (every update answered before is in it). While any taken
// snapshot lives, the keys of every batch written are noted with the
// number of the write, so that a revert compares only the keys written
// since its snapshot (and those of the updates not written yet) rather
// than the whole store. The start of the process (after opening and
// seeding) is kept as a snapshot of its own, which Reset returns to by
// comparing every key.
//
// Ids are "<process tag>-<n>" texts: the tag is drawn at random when the
// store opens, so an id from before a restart (snapshots live only as long
// as the process) is never mistaken for a later one.
//
// Thread safety: every member may be called from any thread; Written only
// from the store's writer thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "state/record_cache.h"
#include "state/state.h"

namespace rocksdb {
class DB;
class Snapshot;
class WriteBatchWithIndex;
}  // namespace rocksdb

namespace quillfin::state {

class Snapshots {
 public:
  // Over the open `db` of `state`, both outliving this; the store as it is
  // now is the start that Reset returns to.
  Snapshots(State& state, rocksdb::DB* db);
  ~Snapshots();
  Snapshots(const Snapshots&) = delete;
  Snapshots& operator=(const Snapshots&) = delete;

  // Takes a snapshot of the store as it is now; answers its id. Fails with
  // "database is closed" after Close.
  [[nodiscard]] Result<std::string> Take();

  // What a revert found.
  enum class Outcome { kReverted, kUnknownId };
  // Makes the store hold what it held when snapshot `id` was taken, in one
  // update; drops every snapshot taken after it (the snapshot itself stays,
  // so a suite may revert to it again). kUnknownId, changing nothing, when
  // no snapshot has that id (never taken, taken before the process started,
  // or dropped); the update's error when it fails (nothing is dropped then).
  [[nodiscard]] Result<Outcome> Revert(std::string_view id);

  // Makes the store hold what it held when the process started and drops
  // every snapshot.
  [[nodiscard]] Status Reset();

  // Makes the store hold exactly `entries` (every key and value, in key
  // order, each key once: what a state file holds), in one update. Entries
  // of an older layout of ours are brought to this one in that update
  // (UpgradeLayoutIn). The snapshots stay as they are.
  [[nodiscard]] Status Replace(const std::vector<KeyValue>& entries);

  // The store as it is now becomes the start Reset returns to (a node
  // started from a state file).
  void MarkStart();

  // How many snapshots are taken and not dropped.
  [[nodiscard]] size_t Count() const;

  // Called by the State's writer hook with each written batch.
  void Written(rocksdb::WriteBatchWithIndex& batch);

  // Lets every snapshot go (the store closes: RocksDB closes only without
  // any); later calls fail as the closed store does.
  void Close();

  // One key to restore: the value it is to hold (nullopt: none).
  struct restoredKey {
    std::string key;
    std::optional<std::string> value;
  };

 private:
  // Writes the restored keys into `txn` and drops the typed copies.
  [[nodiscard]] static Status writeRestored(Txn& txn, const std::vector<restoredKey>& changed);
  // A RocksDB snapshot, released when the last holder lets it go (a revert
  // may still use one that a revert to an earlier one has just dropped).
  using Held = std::shared_ptr<const rocksdb::Snapshot>;
  struct taken {
    Held snapshot;
    uint64_t write_mark = 0;  // writes_ when it was taken
  };
  [[nodiscard]] Held hold() const;
  // Restores `snap` in one update; `since` (when given) bounds the keys
  // compared to those written after that mark (and those of the updates not
  // written yet), else every key is compared.
  [[nodiscard]] Status restore(const rocksdb::Snapshot* snap, std::optional<uint64_t> since);

  State& state_;
  rocksdb::DB* const db_;
  const std::string tag_;
  mutable std::mutex mu_;
  Held start_;                           // guarded by mu_; null once closed
  uint64_t taken_count_ = 0;             // guarded by mu_
  std::map<uint64_t, taken> snapshots_;  // by number; guarded by mu_
  uint64_t writes_ = 0;                  // batches written; guarded by mu_
  // While snapshots_ is not empty: each key written since the oldest was
  // taken, with the number of its last write; guarded by mu_.
  std::unordered_map<std::string, uint64_t, TextHash, std::equal_to<>> written_;
};

}  // namespace quillfin::state
