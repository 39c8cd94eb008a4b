#include "state/snapshots.h"

#include <fmt/format.h>
#include <rocksdb/db.h>
#include <rocksdb/utilities/write_batch_with_index.h>

#include <charconv>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "state/indexes.h"
#include "state/rocks.h"
#include "state/txn_impl.h"

namespace quillfin::state {
namespace {

using restoredKey = Snapshots::restoredKey;

// A tag that tells this process's snapshot ids from any earlier one's.
std::string processTag() {
  std::random_device random;
  return fmt::format("{:08x}", static_cast<uint32_t>(random()));
}

// The number of a snapshot id of the process tagged `tag`, or nullopt.
std::optional<uint64_t> numberOf(std::string_view id, std::string_view tag) {
  if (id.size() <= tag.size() + 1 || !id.starts_with(tag) || id[tag.size()] != '-') {
    return std::nullopt;
  }
  std::string_view digits = id.substr(tag.size() + 1);
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Every key `batch` writes, into `keys`.
void collectKeys(rocksdb::WriteBatchWithIndex& batch, std::set<std::string, std::less<>>& keys) {
  std::unique_ptr<rocksdb::WBWIIterator> it(batch.NewIterator());
  for (it->SeekToFirst(); it->Valid(); it->Next()) keys.emplace(view(it->Entry().key));
}

}  // namespace

Snapshots::Snapshots(State& state, rocksdb::DB* db)
    : state_(state), db_(db), tag_(processTag()), start_(hold()) {}

Snapshots::~Snapshots() = default;

Snapshots::Held Snapshots::hold() const {
  rocksdb::DB* db = db_;
  return Held(db->GetSnapshot(), [db](const rocksdb::Snapshot* s) { db->ReleaseSnapshot(s); });
}

Result<std::string> Snapshots::Take() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!start_) return Fail("database is closed");
  const uint64_t n = ++taken_count_;
  snapshots_[n] = taken{hold(), writes_};
  return fmt::format("{}-{}", tag_, n);
}

size_t Snapshots::Count() const {
  std::lock_guard<std::mutex> lock(mu_);
  return snapshots_.size();
}

void Snapshots::Written(rocksdb::WriteBatchWithIndex& batch) {
  std::lock_guard<std::mutex> lock(mu_);
  ++writes_;
  if (snapshots_.empty()) return;
  std::unique_ptr<rocksdb::WBWIIterator> it(batch.NewIterator());
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    const std::string_view key = view(it->Entry().key);
    if (auto found = written_.find(key); found != written_.end()) {
      found->second = writes_;
    } else {
      written_.emplace(key, writes_);
    }
  }
}

Result<Snapshots::Outcome> Snapshots::Revert(std::string_view id) {
  std::optional<uint64_t> n = numberOf(id, tag_);
  taken target;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto found = n ? snapshots_.find(*n) : snapshots_.end();
    if (found == snapshots_.end()) return Outcome::kUnknownId;
    target = found->second;
  }
  if (Status s = restore(target.snapshot.get(), target.write_mark); !s) return Fail(s.error());
  std::lock_guard<std::mutex> lock(mu_);
  snapshots_.erase(snapshots_.upper_bound(*n), snapshots_.end());
  if (snapshots_.empty()) written_.clear();
  return Outcome::kReverted;
}

void Snapshots::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  start_.reset();
  snapshots_.clear();
  written_.clear();
}

Status Snapshots::Reset() {
  Held start;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!start_) return Fail("database is closed");
    start = start_;
  }
  if (Status s = restore(start.get(), std::nullopt); !s) return s;
  std::lock_guard<std::mutex> lock(mu_);
  snapshots_.clear();
  written_.clear();
  return Ok();
}

namespace {

// One side of a comparison of every key: its entries in key order.
class sortedSide {
 public:
  virtual ~sortedSide() = default;
  virtual bool valid() const = 0;
  virtual std::string_view key() const = 0;
  virtual std::string_view value() const = 0;
  virtual void next() = 0;
};

class iteratorSide : public sortedSide {
 public:
  explicit iteratorSide(rocksdb::Iterator* it) : it_(it) { it_->SeekToFirst(); }
  bool valid() const override { return it_->Valid(); }
  std::string_view key() const override { return view(it_->key()); }
  std::string_view value() const override { return view(it_->value()); }
  void next() override { it_->Next(); }

 private:
  rocksdb::Iterator* it_;
};

class entriesSide : public sortedSide {
 public:
  explicit entriesSide(const std::vector<KeyValue>& entries) : entries_(entries) {}
  bool valid() const override { return at_ < entries_.size(); }
  std::string_view key() const override { return entries_[at_].key; }
  std::string_view value() const override { return entries_[at_].value; }
  void next() override { ++at_; }

 private:
  const std::vector<KeyValue>& entries_;
  size_t at_ = 0;
};

// The keys where `now` differs from `wanted`, with what `wanted` holds.
void compareAll(sortedSide& wanted, sortedSide& now, std::vector<restoredKey>& changed) {
  while (wanted.valid() || now.valid()) {
    const int order = !wanted.valid() ? 1 : !now.valid() ? -1 : wanted.key().compare(now.key());
    if (order < 0) {
      changed.push_back({std::string(wanted.key()), std::string(wanted.value())});
      wanted.next();
    } else if (order > 0) {
      changed.push_back({std::string(now.key()), std::nullopt});
      now.next();
    } else {
      if (wanted.value() != now.value()) {
        changed.push_back({std::string(wanted.key()), std::string(wanted.value())});
      }
      wanted.next();
      now.next();
    }
  }
}

}  // namespace

Status Snapshots::writeRestored(Txn& txn, const std::vector<restoredKey>& changed) {
  // Raw writes of every key, index entries and counts included: what they
  // held then is consistent as it stands.
  for (const restoredKey& r : changed) {
    Status s = r.value ? txn.put(r.key, *r.value) : txn.erase(r.key);
    if (!s) return s;
    txn.forgetCopyOf(r.key);
  }
  // Whatever typed copy the engine kept may describe a record as it was
  // before: they are read again from the store.
  if (!changed.empty() && txn.impl_->copies) txn.impl_->copies->Clear();
  return Ok();
}

Status Snapshots::restore(const rocksdb::Snapshot* snap, std::optional<uint64_t> since) {
  return state_.Update([&](Txn& txn) -> Status {
    // The accounts this group saved without their texts are written first,
    // so that what the update sees is what it compares.
    if (Status s = txn.writeDeferredAccounts(); !s) return s;
    Txn::Impl& impl = *txn.impl_;
    rocksdb::ReadOptions then;
    then.snapshot = snap;
    then.total_order_seek = true;
    std::vector<restoredKey> changed;
    if (since) {
      std::set<std::string, std::less<>> keys;
      {
        std::lock_guard<std::mutex> lock(mu_);
        for (const auto& [key, mark] : written_) {
          if (mark > *since) keys.insert(key);
        }
      }
      // The updates run and not written yet are not noted: their batches say.
      for (const std::shared_ptr<GroupBatch>& below : impl.below) collectKeys(*below, keys);
      collectKeys(*impl.batch, keys);
      for (const std::string& key : keys) {
        std::string was;
        rocksdb::Status s = db_->Get(then, slice(key), &was);
        if (!s.ok() && !s.IsNotFound()) return Fail(storeError(s));
        std::string is;
        rocksdb::Status now = impl.Get(key, &is);
        if (!now.ok() && !now.IsNotFound()) return Fail(storeError(now));
        if (s.ok() == now.ok() && (!s.ok() || was == is)) continue;
        changed.push_back(
            {key, s.ok() ? std::optional<std::string>(std::move(was)) : std::nullopt});
      }
    } else {
      rocksdb::ReadOptions current;
      current.total_order_seek = true;
      std::unique_ptr<rocksdb::Iterator> a(db_->NewIterator(then));
      std::unique_ptr<rocksdb::Iterator> b(impl.NewIterator(current));
      iteratorSide wanted(a.get()), now(b.get());
      compareAll(wanted, now, changed);
      if (!a->status().ok()) return Fail(storeError(a->status()));
      if (!b->status().ok()) return Fail(storeError(b->status()));
    }
    return writeRestored(txn, changed);
  });
}

Status Snapshots::Replace(const std::vector<KeyValue>& entries) {
  LayoutUpgrade upgraded;
  Status replaced = state_.Update([&](Txn& txn) -> Status {
    if (Status s = txn.writeDeferredAccounts(); !s) return s;
    rocksdb::ReadOptions current;
    current.total_order_seek = true;
    std::unique_ptr<rocksdb::Iterator> b(txn.impl_->NewIterator(current));
    entriesSide wanted(entries);
    iteratorSide now(b.get());
    std::vector<restoredKey> changed;
    compareAll(wanted, now, changed);
    if (!b->status().ok()) return Fail(storeError(b->status()));
    if (Status s = writeRestored(txn, changed); !s) return s;
    // Entries written by an older version of ours are brought to this
    // layout in the same write, so that no reader sees them otherwise.
    return UpgradeLayoutIn(txn, upgraded);
  });
  if (replaced) LogLayoutUpgrade(upgraded);
  return replaced;
}

void Snapshots::MarkStart() {
  std::lock_guard<std::mutex> lock(mu_);
  if (start_) start_ = hold();
}

}  // namespace quillfin::state
