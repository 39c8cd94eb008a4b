// Encoded account views remembered with the stored record text and the head
// time each was built from. An account view is a pure function of the
// record's stored text, the head time (its manabars are taken at it) and the
// API form, so a view found for the same name, form, text and time is
// byte-for-byte the view that building it anew would give; a record that
// changed in any way (a transfer, a vote, a key update) has another text and
// misses, as does every view once the head has moved on.
//
// Thread safety: none; each thread keeps its own cache (see ForThisThread),
// so lookups take no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "rpc/api_form.h"

namespace quillfin::rpc {

class AccountViewCache {
 public:
  // At most this many views are kept; remembering one more forgets another.
  static constexpr size_t kMaxEntries = 256;

  // This thread's cache.
  static AccountViewCache& ForThisThread();

  // The view of `name` in `form` remembered from exactly `record_text` at
  // head time `at`, or null. The text is shared, not copied, and stays valid while it is held.
  // The same record text as the one remembered (the same pointer) is known
  // equal without comparing it.
  [[nodiscard]] std::shared_ptr<const std::string> Find(
      std::string_view name, ApiForm form, const std::shared_ptr<const std::string>& record_text,
      int64_t at);

  // Remembers `view` as the view of `name` in `form` built from
  // `record_text` at head time `at`, replacing what was remembered for that
  // name and form.
  void Remember(std::string_view name, ApiForm form, std::shared_ptr<const std::string> record_text,
                int64_t at, std::shared_ptr<const std::string> view);

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::shared_ptr<const std::string> record_text;
    int64_t at = 0;
    std::shared_ptr<const std::string> view;
  };
  static std::string keyOf(std::string_view name, ApiForm form);

  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace quillfin::rpc
