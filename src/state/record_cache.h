// Typed copies of hot records kept in memory beside the store, so that the
// writer does not decode and re-read what it wrote a moment ago.
//
// The store stays the truth: every record is still written as text into the
// same atomic batch as before, and a cache entry only ever repeats what the
// committed store holds. A RecordCache holds what is known of committed
// records; a PendingRecords holds what one group of updates changed on top
// of it, is rolled back with the updates' save points, and is published into
// the RecordCache only once the group's batch has been written. A key that
// is neither here nor there is unknown and is read from the store.
//
// Thread safety: none of its own; the State keeps both under its writer lock.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillfin::state {

// What is known of one record: its value, or null when no record is stored.
template <class T>
using KnownRecord = std::shared_ptr<const T>;

// Hashing that lets a std::string_view look up a std::string key.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

template <class T>
class RecordCache {
 public:
  // Keeps at most `capacity` records; beyond that an arbitrary one is
  // forgotten (it is read from the store again when next asked for).
  explicit RecordCache(size_t capacity) : capacity_(capacity) {}

  // The known state of `key`, or nullptr when it is unknown.
  const KnownRecord<T>* Find(std::string_view key) const {
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
  }
  void Remember(const std::string& key, KnownRecord<T> known) {
    auto found = entries_.find(key);
    if (found != entries_.end()) {
      found->second = std::move(known);
      return;
    }
    if (entries_.size() >= capacity_ && !entries_.empty()) entries_.erase(entries_.begin());
    entries_.emplace(key, std::move(known));
  }
  void Forget(const std::string& key) { entries_.erase(key); }
  void Clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }

 private:
  size_t capacity_;
  std::unordered_map<std::string, KnownRecord<T>, TextHash, std::equal_to<>> entries_;
};

template <class T>
class PendingRecords {
 public:
  explicit PendingRecords(RecordCache<T>* committed) : committed_(committed) {}

  // The known state of `key` as the pending updates see it, or nullptr when
  // it is unknown.
  const KnownRecord<T>* Find(std::string_view key) const {
    auto found = changes_.find(key);
    if (found != changes_.end()) return found->second ? &*found->second : nullptr;
    return committed_ ? committed_->Find(key) : nullptr;
  }
  // What these updates changed `key` to, or nullptr when they left it as
  // committed (a change back to unknown is an empty optional).
  const std::optional<KnownRecord<T>>* Changed(std::string_view key) const {
    auto found = changes_.find(key);
    return found == changes_.end() ? nullptr : &found->second;
  }
  // `key` holds `known` from now on.
  void Remember(std::string_view key, KnownRecord<T> known) { set(key, std::move(known)); }
  // `key` is unknown from now on (written in a way the cache does not follow).
  void Forget(std::string_view key) { set(key, std::nullopt); }

  // Save points, as the batch's: a rollback restores what was known at the
  // matching SetSavePoint.
  void SetSavePoint() { marks_.push_back(undo_.size()); }
  void PopSavePoint() {
    if (!marks_.empty()) marks_.pop_back();
    if (marks_.empty()) undo_.clear();
  }
  void RollbackToSavePoint() {
    if (marks_.empty()) return;
    const size_t mark = marks_.back();
    marks_.pop_back();
    while (undo_.size() > mark) {
      auto& [key, before] = undo_.back();
      if (before) {
        changes_.insert_or_assign(key, std::move(*before));
      } else {
        changes_.erase(key);
      }
      undo_.pop_back();
    }
  }

  // Publishes every change into the committed cache (call once the batch
  // is written) and starts empty.
  void Publish() {
    if (committed_) {
      for (auto& [key, change] : changes_) {
        if (change) {
          committed_->Remember(key, std::move(*change));
        } else {
          committed_->Forget(key);
        }
      }
    }
    changes_.clear();
    undo_.clear();
    marks_.clear();
  }

 private:
  // nullopt: unknown (hides what the committed cache holds).
  using Change = std::optional<KnownRecord<T>>;

  void set(std::string_view key, Change change) {
    auto found = changes_.find(key);
    if (found == changes_.end()) {
      std::string owned(key);
      if (!marks_.empty()) undo_.emplace_back(owned, std::nullopt);
      changes_.emplace(std::move(owned), std::move(change));
      return;
    }
    if (!marks_.empty()) undo_.emplace_back(found->first, found->second);
    found->second = std::move(change);
  }

  RecordCache<T>* committed_;
  std::unordered_map<std::string, Change, TextHash, std::equal_to<>> changes_;
  // Per change made under a save point: the key and its change before
  // (nullopt: the key had none).
  std::vector<std::pair<std::string, std::optional<Change>>> undo_;
  std::vector<size_t> marks_;
};

}  // namespace quillfin::state
