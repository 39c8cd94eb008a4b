#include "rpc/account_view_cache.h"

#include <utility>

namespace quillfin::rpc {

AccountViewCache& AccountViewCache::ForThisThread() {
  thread_local AccountViewCache cache;
  return cache;
}

std::string AccountViewCache::keyOf(std::string_view name, ApiForm form) {
  // The form is the key's last byte, so equal keys have equal names and
  // forms, whatever bytes a name holds.
  std::string key(name);
  key.push_back('\0');
  key.push_back(form == ApiForm::kLegacy ? 'L' : 'A');
  return key;
}

std::shared_ptr<const std::string> AccountViewCache::Find(
    std::string_view name, ApiForm form, const std::shared_ptr<const std::string>& record_text,
    int64_t at) {
  auto it = entries_.find(keyOf(name, form));
  if (it == entries_.end()) return nullptr;
  Entry& entry = it->second;
  if (entry.at != at) return nullptr;
  if (entry.record_text != record_text) {
    if (*entry.record_text != *record_text) return nullptr;
    entry.record_text = record_text;  // the same text, read again
  }
  return entry.view;
}

void AccountViewCache::Remember(std::string_view name, ApiForm form,
                                std::shared_ptr<const std::string> record_text, int64_t at,
                                std::shared_ptr<const std::string> view) {
  std::string key = keyOf(name, form);
  auto it = entries_.find(key);
  if (it == entries_.end() && entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
  entries_.insert_or_assign(std::move(key), Entry{std::move(record_text), at, std::move(view)});
}

}  // namespace quillfin::rpc
