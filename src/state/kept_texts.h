// Stored texts of records read recently, kept in memory for the readers of
// the State, so that reading one again touches neither the store nor a copy
// of the text.
//
// A kept text is always what the store holds under its key once every write
// that has been answered is counted: the writer thread reports each write
// after the store took it (Written), and that replaces or drops the texts
// kept under the keys it wrote before its callers are answered. A reader
// that misses reads the store itself and offers what it read (Keep); the
// offer is refused when a write was reported since the reader took its
// mark, since the text may then be older than that write.
//
// Thread safety: every member may be called from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "state/record_cache.h"

namespace quillfin::state {

class KeptTexts {
 public:
  // Keeps at most `capacity` texts; beyond that an arbitrary one is dropped.
  explicit KeptTexts(size_t capacity) : capacity_(capacity) {}

  // The text kept under `key`, or null.
  [[nodiscard]] std::shared_ptr<const std::string> Find(std::string_view key) const;

  // A mark to take before reading a text from the store, for Keep.
  [[nodiscard]] uint64_t Mark() const;
  // Keeps `text`, read from the store under `key` after `mark` was taken,
  // unless a write was reported since.
  void Keep(std::string_view key, std::shared_ptr<const std::string> text, uint64_t mark);

  // One key of a write the store took: its new value, or nullopt when it
  // was removed. The views need only last for the call of Written.
  struct Write {
    std::string_view key;
    std::optional<std::string_view> value;
  };
  // Reports a write the store took: the texts kept under its keys become
  // their new values (or are dropped), and every mark taken before refuses.
  void Written(const std::vector<Write>& writes);

 private:
  const size_t capacity_;
  mutable std::shared_mutex mu_;
  uint64_t writes_ = 0;  // writes reported; guarded by mu_
  std::unordered_map<std::string, std::shared_ptr<const std::string>, TextHash, std::equal_to<>>
      texts_;  // guarded by mu_
};

}  // namespace quillfin::state
